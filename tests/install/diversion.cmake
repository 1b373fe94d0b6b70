# SPDX-License-Identifier: MIT
# cmake -DDEB= -DFILES= -DWORK_DIR= -P diversion.cmake
# The Debian package installs over a system that has a test program and
# manual pages of its own, in a private dpkg root (its own --instdir and
# --admindir, so the machine's package database is never touched): a small
# essential package made here owns every path of FILES under bin/ or
# share/man/.  Unpacked, the package's files take those paths and the
# system's are at NAME.distrib as well; removed or purged, or when the
# installation fails half-way, the system's files are back and no diversion
# is left.  dpkg and the package's scripts warn of nothing on the way.
include(${CMAKE_CURRENT_LIST_DIR}/InstallTestKit.cmake)
fresh_directory("${WORK_DIR}")
set(root "${WORK_DIR}/root")
set(admin "${WORK_DIR}/admin")
file(MAKE_DIRECTORY "${root}" "${admin}/info" "${admin}/updates" "${admin}/triggers")
file(TOUCH "${admin}/status" "${admin}/available")
# libc6 is not in the private database, so its dependency is forced.
set(dpkg dpkg --instdir=${root} --admindir=${admin} --log=${WORK_DIR}/dpkg.log
    --force-script-chrootless --force-not-root --force-depends --no-triggers)
# The package of a cross build is for another architecture than this dpkg's,
# which the private database takes as a foreign one, as a multiarch system
# would; forcing it would make dpkg warn at every step.
execute_process(COMMAND dpkg-deb --field ${DEB} Architecture
    OUTPUT_VARIABLE package_arch OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND dpkg --print-architecture
    OUTPUT_VARIABLE native_arch OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT package_arch STREQUAL native_arch)
    run_step("adding ${package_arch} to the private database" ${dpkg} --add-architecture ${package_arch})
endif()

file(STRINGS "${FILES}" files)
set(owned "")
set(others "")
foreach(path IN LISTS files)
    if(path MATCHES "/bin/|/share/man/")
        list(APPEND owned "${path}")
    else()
        list(APPEND others "${path}")
    endif()
endforeach()
run_step("dpkg-deb --extract" dpkg-deb --extract ${DEB} ${WORK_DIR}/ours)

# make_package(NAME FIELDS PATHS...): NAME.deb, with the control FIELDS
# (lines), which owns PATHS, each holding a line that names the package and
# the path.
function(make_package name fields)
    set(tree "${WORK_DIR}/${name}")
    file(WRITE "${tree}/DEBIAN/control" "Package: ${name}\nVersion: 1\nArchitecture: all\n${fields}"
        "Maintainer: Nobody <nobody@example.invalid>\nDescription: files of the system\n")
    foreach(path IN LISTS ARGN)
        file(WRITE "${tree}${path}" "${name} ${path}\n")
    endforeach()
    run_step("making ${name}.deb" dpkg-deb --root-owner-group --build ${tree} ${WORK_DIR}/${name}.deb)
endfunction()
# Essential, as Debian's own test program is: dpkg-divert warns about
# renaming the files of such a package.
make_package(system "Essential: yes\n" ${owned})
list(GET others 0 blocked)
make_package(blocker "" ${blocked})

# test.1.gz moves to test.distrib.1.gz, test to test.distrib.
function(diverted_name path var)
    string(REGEX REPLACE "^(.*/[^/.]+)" "\\1.distrib" moved "${path}")
    set(${var} "${moved}" PARENT_SCOPE)
endfunction()

function(expect_system_files when)
    foreach(path IN LISTS owned)
        diverted_name("${path}" moved)
        file(READ "${root}${path}" text)
        if(NOT text STREQUAL "system ${path}\n")
            check_failed("${when}: ${path} is not the system's: [${text}]")
        endif()
        if(EXISTS "${root}${moved}")
            check_failed("${when}: ${moved} is still there")
        endif()
    endforeach()
    # Only the blocking package's own file may be there.
    foreach(path IN LISTS others)
        if(EXISTS "${root}${path}")
            file(READ "${root}${path}" text)
            if(NOT text STREQUAL "blocker ${path}\n")
                check_failed("${when}: ${path} is still there")
            endif()
        endif()
    endforeach()
    capture_step("dpkg-divert --list" diversions dpkg-divert --admindir=${admin} --list)
    if(NOT diversions STREQUAL "")
        check_failed("${when}: diversions left:\n${diversions}")
    endif()
endfunction()

function(expect_package_files when)
    capture_step("dpkg-divert --list" diversions dpkg-divert --admindir=${admin} --list)
    foreach(path IN LISTS owned)
        diverted_name("${path}" moved)
        execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${root}${path}" "${WORK_DIR}/ours${path}"
            RESULT_VARIABLE differs)
        if(differs)
            check_failed("${when}: ${path} is not the package's")
        endif()
        file(READ "${root}${moved}" text)
        if(NOT text STREQUAL "system ${path}\n")
            check_failed("${when}: ${moved} does not hold the system's ${path}: [${text}]")
        endif()
        capture_step("dpkg-divert --listpackage" by dpkg-divert --admindir=${admin} --listpackage ${path})
        capture_step("dpkg-divert --truename" to dpkg-divert --admindir=${admin} --truename ${path})
        if(NOT by STREQUAL "quillbox\n" OR NOT to STREQUAL "${moved}\n")
            check_failed("${when}: no diversion of ${path} to ${moved}:\n${diversions}")
        endif()
    endforeach()
endfunction()

# dpkg_step(DESCRIPTION ARGS...): runs dpkg with ARGS, which must succeed
# without a warning from dpkg or from what it runs.
function(dpkg_step what)
    execute_process(COMMAND ${dpkg} ${ARGN} RESULT_VARIABLE status
        OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${what} failed (${status}):\n${out}")
    endif()
    if(out MATCHES "warning")
        check_failed("${what} warned:\n${out}")
    endif()
endfunction()

run_step("installing the system's files" ${dpkg} --install ${WORK_DIR}/system.deb)
run_step("installing a package that owns ${blocked}" ${dpkg} --install ${WORK_DIR}/blocker.deb)
execute_process(COMMAND ${dpkg} --install ${DEB} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0 OR NOT "${out}${err}" MATCHES "trying to overwrite '${blocked}'"
        OR "${out}${err}" MATCHES "warning")
    check_failed("the installation over ${blocked} did not fail as it should (${status}):\n${out}${err}")
endif()
expect_system_files("after a failed installation")
run_step("removing the blocking package" ${dpkg} --purge blocker)

# Unpacked but not configured, both the package's files and the system's
# are there.
dpkg_step("dpkg --unpack" --unpack ${DEB})
expect_package_files("unpacked")
dpkg_step("dpkg --configure" --configure quillbox)
dpkg_step("dpkg --install again" --install ${DEB})
expect_package_files("installed")
set(program "${root}/usr/bin/test")
expect_run("${program}" ENV LC_ALL=C ARGS -f "${program}" -a -x "${program}" STATUS 0)
expect_run("${program}" ENV LC_ALL=C ARGS 5 -eq 05 STATUS 0)
expect_run("${program}" ENV LC_ALL=C ARGS -z x STATUS 1)
expect_run("${program}" ENV LC_ALL=C ARGS -q x STATUS 2
    STDERR "${program}: '-q': unary operator expected\n")

dpkg_step("dpkg --remove" --remove quillbox)
expect_system_files("after remove")
dpkg_step("dpkg --purge after remove" --purge quillbox)
expect_system_files("after purge")
dpkg_step("dpkg --install once more" --install ${DEB})
expect_package_files("installed once more")
dpkg_step("dpkg --purge" --purge quillbox)
expect_system_files("after purging the installed package")
finish()
