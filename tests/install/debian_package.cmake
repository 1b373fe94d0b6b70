# SPDX-License-Identifier: MIT
# cmake -DBUILD_DIR= -DWORK_DIR= -DPREFIX= -DBINDIR= -DLOCALEDIR= -DMANDIR= -DLANGUAGES=a,b... -DVERSION= -P debian_package.cmake
# cpack makes a Debian package of the test program with its name, version,
# description and the library dependencies that dpkg-shlibdeps found; it
# installs with dpkg into a private directory (its own --instdir and
# --admindir, so the machine's package database is never touched), its
# program runs, and it removes cleanly.
include(${CMAKE_CURRENT_LIST_DIR}/InstallTestKit.cmake)
fresh_directory("${WORK_DIR}")
# The tree is already built when tests run: no rebuild from inside a test
# (a generator without a preinstall step makes cpack install straight away).
run_step("cpack -G DEB" ${CMAKE_COMMAND} -E chdir ${BUILD_DIR}
    cpack -G DEB -B ${WORK_DIR}/out -D CPACK_CMAKE_GENERATOR=Ninja)
capture_step("dpkg --print-architecture" arch dpkg --print-architecture)
string(STRIP "${arch}" arch)
set(deb "${WORK_DIR}/out/quillbox_${VERSION}_${arch}.deb")
expect_files("" "${deb}")
finish()

function(expect_field field pattern)
    capture_step("dpkg-deb --field" value dpkg-deb --field ${deb} ${field})
    if(NOT value MATCHES "${pattern}")
        check_failed("${field}: [${value}] does not match ${pattern}")
    endif()
endfunction()
expect_field(Package "^quillbox\n$")
expect_field(Version "^${VERSION}\n$")
expect_field(Architecture "^${arch}\n$")
expect_field(Depends "^libc6 \\(>= [0-9.]+\\)\n$")
expect_field(Description "^evaluate a conditional expression and answer by exit status\n .*catalogues for .*Ukrainian")

capture_step("dpkg-deb --contents" listing dpkg-deb --contents ${deb})
string(REGEX MATCHALL "\\./[^\n]*[^/\n]\n" files "${listing}")
string(REGEX REPLACE "\\./([^\n]*)\n" "/\\1" files "${files}")
list(SORT files)
catalogue_paths(catalogues "${LOCALEDIR}" "${LANGUAGES}")
set(expected
    "${PREFIX}/${BINDIR}/test"
    ${catalogues}
    "${PREFIX}/${MANDIR}/man1/test.1"
    "${PREFIX}/${MANDIR}/de/man1/test.1"
    "${PREFIX}/${MANDIR}/fr/man1/test.1")
list(SORT expected)
if(NOT files STREQUAL expected)
    check_failed("package files:\n  ${files}\nexpected:\n  ${expected}")
endif()

set(root "${WORK_DIR}/root")
set(admin "${WORK_DIR}/admin")
file(MAKE_DIRECTORY "${root}" "${admin}/info" "${admin}/updates" "${admin}/triggers")
file(TOUCH "${admin}/status" "${admin}/available")
# libc6 is not in the private database, so its dependency is forced.
set(dpkg dpkg --instdir=${root} --admindir=${admin} --log=${WORK_DIR}/dpkg.log
    --force-not-root --force-depends --no-triggers)
run_step("dpkg --install" ${dpkg} --install ${deb})
capture_step("dpkg --listfiles" owned ${dpkg} --listfiles quillbox)
foreach(path IN LISTS expected)
    string(FIND "${owned}" "${path}\n" at)
    if(at EQUAL -1)
        check_failed("dpkg does not list ${path} as installed:\n${owned}")
    endif()
endforeach()

set(program "${root}${PREFIX}/${BINDIR}/test")
expect_run("${program}" ENV LC_ALL=C ARGS -f "${program}" -a -x "${program}" STATUS 0)
expect_run("${program}" ENV LC_ALL=C ARGS 5 -eq 05 STATUS 0)
expect_run("${program}" ENV LC_ALL=C ARGS -z x STATUS 1)
expect_run("${program}" ENV LC_ALL=C ARGS -q x STATUS 2
    STDERR "${program}: '-q': unary operator expected\n")

run_step("dpkg --remove" ${dpkg} --remove quillbox)
file(GLOB_RECURSE left "${root}/*")
if(left)
    check_failed("files left after removal: ${left}")
endif()
finish()
