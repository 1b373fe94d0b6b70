# SPDX-License-Identifier: MIT
# cmake -DDEB= -DARCH= -DFILES= -DVERSION= -DWORK_DIR= -DMANPAGE= -DLICENSE= -DCHANGELOG= -DGZIP=
#       -DBUILD_DIR= -DPREFIX= -DCONTACT= -DMAINTAINER= -P debian_package.cmake
# The Debian package made as README.md says holds exactly the files listed in
# FILES, under /usr; its control fields name it, its version and its
# dependencies and the distributor's MAINTAINER; its copyright file carries
# LICENSE in the machine-readable format and the distributor's CONTACT, its
# manual pages that CONTACT too, and its changelog the current version;
# every compressed file is compressed as Debian does.  A tree configured
# for another prefix refuses to make the package, in one line that says what
# to run.
include(${CMAKE_CURRENT_LIST_DIR}/InstallTestKit.cmake)
fresh_directory("${WORK_DIR}")
expect_files("" "${DEB}")
finish()

capture_step("dpkg-deb --contents" listing dpkg-deb --contents ${DEB})
string(REGEX MATCHALL "\\./[^\n]*[^/\n]\n" files "${listing}")
string(REGEX REPLACE "\\./([^\n]*)\n" "/\\1" files "${files}")
file(STRINGS "${FILES}" expected)
expect_same_list("package files" "${files}" "${expected}")

function(expect_field field pattern)
    capture_step("dpkg-deb --field" value dpkg-deb --field ${DEB} ${field})
    if(NOT value MATCHES "${pattern}")
        check_failed("${field}: [${value}] does not match ${pattern}")
    endif()
endfunction()
expect_field(Package "^quillbox\n$")
expect_field(Version "^${VERSION}\n$")
expect_field(Architecture "^${ARCH}\n$")
expect_field(Depends "^libc6 \\(>= [0-9.]+\\)\n$")
expect_field(Section "^utils\n$")
expect_field(Priority "^optional\n$")
capture_step("dpkg-deb --field" value dpkg-deb --field ${DEB} Maintainer)
if(NOT value STREQUAL "${MAINTAINER}\n")
    check_failed("Maintainer: [${value}], expected ${MAINTAINER}")
endif()
expect_field(Description "^evaluate a conditional expression and answer by exit status\n .* test\\.distrib")
set(control "${WORK_DIR}/control")
run_step("dpkg-deb --control" dpkg-deb --control ${DEB} ${control})
foreach(script preinst postrm)
    set(file "${control}/${script}")
    set(head "")
    set(executable "")
    if(EXISTS "${file}")
        file(READ "${file}" head LIMIT 10)
        capture_step("find -perm" executable find "${file}" -perm -u=x)
    endif()
    if(NOT head STREQUAL "#!/bin/sh\n" OR executable STREQUAL "")
        check_failed("no executable shell script ${script} in the control area")
    endif()
endforeach()

set(root "${WORK_DIR}/contents")
run_step("dpkg-deb --extract" dpkg-deb --extract ${DEB} ${root})

# gzip -9n: no name (FLG 0), no time (MTIME 0), best compression (XFL 2).
foreach(path IN LISTS expected)
    if(path MATCHES "\\.gz$")
        file(READ "${root}${path}" head LIMIT 10 HEX)
        if(NOT head MATCHES "^1f8b0800000000000203$")
            check_failed("${path} is not compressed with gzip -9n: header ${head}")
        endif()
    endif()
endforeach()

function(decompressed path var)
    capture_step("gzip -dc ${path}" text ${GZIP} -dc "${root}${path}")
    set(${var} "${text}" PARENT_SCOPE)
endfunction()
decompressed(/usr/share/doc/quillbox/changelog.gz changelog)
file(READ "${CHANGELOG}" committed)
if(NOT changelog STREQUAL committed OR NOT changelog MATCHES "^quillbox \\(${VERSION}\\) ")
    check_failed("the changelog is not packaging/changelog, or its latest entry is not ${VERSION}:\n${changelog}")
endif()
# The packaged page names the package's catalogue directory, program and
# contact; otherwise it is the page of this build.
decompressed(/usr/share/man/man1/test.1.gz page)
file(READ "${MANPAGE}" built)
set(prefix_lines "\n\\.I [^\n]*/LC_MESSAGES/quillbox\\.mo\n|\n\\.IR [^\n]*/bin/test ,\n|\n\\.IR \\\\%[^\n]* \\.\n")
string(REGEX REPLACE "${prefix_lines}" "\n" page_rest "${page}")
string(REGEX REPLACE "${prefix_lines}" "\n" built_rest "${built}")
if(NOT page MATCHES "\n\\.I /usr/share/locale/[^\n]*quillbox\\.mo\n"
        OR NOT page MATCHES "\n\\.IR /usr/bin/test ,\n" OR NOT page_rest STREQUAL built_rest)
    check_failed("the packaged manual page is not this build's page for /usr")
endif()
foreach(dir man1 de/man1 fr/man1)
    decompressed(/usr/share/man/${dir}/test.1.gz page)
    string(FIND "${page}" "\\%${CONTACT}" at)
    if(at EQUAL -1)
        check_failed("${dir}/test.1.gz does not name ${CONTACT} for reports")
    endif()
endforeach()

# The copyright file: the format's header, one paragraph for all files with
# LICENSE's copyright line, and the licence text that follows that line in
# LICENSE, each line indented by one blank and blank lines written " .".
file(READ "${root}/usr/share/doc/quillbox/copyright" copyright)
file(READ "${LICENSE}" licence)
string(REGEX MATCH "\nCopyright \\(c\\) ([^\n]*)\n(.*)$" _ "${licence}")
set(holder "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" licence_text)
string(REGEX MATCH "\nLicense: Expat\n(.*)$" _ "${copyright}")
string(REGEX REPLACE "(^|\n) \\.(\n|$)" "\\1\\2" unfolded "${CMAKE_MATCH_1}")
string(REGEX REPLACE "(^|\n) " "\\1" unfolded "${unfolded}")
string(STRIP "${unfolded}" unfolded)
if(NOT copyright MATCHES "^Format: https://www\\.debian\\.org/doc/packaging-manuals/copyright-format/1\\.0/\n"
        OR NOT copyright MATCHES "\nUpstream-Contact: ${CONTACT}\n"
        OR NOT copyright MATCHES "\n\nFiles: \\*\nCopyright: ${holder}\nLicense: Expat\n"
        OR NOT unfolded STREQUAL licence_text)
    check_failed("the copyright file does not carry LICENSE:\n${copyright}")
endif()

# A tree configured for another prefix stops before it packs anything.
if(NOT PREFIX STREQUAL "/usr")
    execute_process(COMMAND ${CMAKE_COMMAND} -E chdir ${BUILD_DIR} cpack -G DEB -B ${WORK_DIR}/refused
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    file(GLOB made "${WORK_DIR}/refused/*.deb")
    if(status EQUAL 0 OR made OR NOT err MATCHES
            "\n +The Debian package installs under /usr, [^\n]* -DCMAKE_INSTALL_PREFIX=/usr [^\n]*&& umask 022 && cpack -G DEB\n")
        check_failed("cpack -G DEB under ${PREFIX}: status ${status}, packages [${made}]\n${out}${err}")
    endif()
endif()
finish()
