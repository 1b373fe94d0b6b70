# SPDX-License-Identifier: MIT
# cmake -DSOURCE_DIR= -DVERSION= -DCHANGELOG= -DWORK_DIR= -P other_version.cmake
# tools/make-package-at-version.sh makes the package of the commit at a
# version above VERSION, as a release does, with no file edited by hand:
# the package, its changelog and its manual pages carry the new version,
# the committed changelog follows the new entry, and the work tree is left
# as it was.  It refuses what project() would not take as a version.
include(${CMAKE_CURRENT_LIST_DIR}/InstallTestKit.cmake)
fresh_directory("${WORK_DIR}")
set(script ${SOURCE_DIR}/tools/make-package-at-version.sh)

foreach(bad "1.0.0;x" "01.2" "1.2.3.4.5" "1..2" "" "1.0 -DX=1")
    execute_process(COMMAND bash ${script} "${bad}" ${WORK_DIR}/refused
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    file(GLOB made ${WORK_DIR}/refused/*)
    if(NOT status EQUAL 2 OR NOT out STREQUAL "" OR made)
        check_failed("version [${bad}]: status ${status}, output [${out}], expected status 2 and nothing made:\n${err}")
    endif()
endforeach()

string(REGEX REPLACE "^([0-9]+)\\..*" "\\1" major "${VERSION}")
math(EXPR next "${major} + 1")
set(raised ${next}.2.3)
capture_step("git status before" before git -C ${SOURCE_DIR} status --porcelain --ignored=no)
capture_step("make-package-at-version.sh ${raised}" printed
    ${CMAKE_COMMAND} -E env CMAKE_BUILD_PARALLEL_LEVEL=4
    bash ${script} ${raised} ${WORK_DIR}/packages)
capture_step("git status after" after git -C ${SOURCE_DIR} status --porcelain --ignored=no)
if(NOT before STREQUAL after)
    check_failed("the work tree changed:\nbefore:\n${before}after:\n${after}")
endif()
file(GLOB debs ${WORK_DIR}/packages/quillbox_${raised}_*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 1 OR NOT printed STREQUAL "${debs}\n")
    check_failed("expected one quillbox_${raised}_*.deb, printed: [${printed}], made: [${debs}]")
    finish()
endif()

capture_step("dpkg-deb --field" field dpkg-deb --field ${debs} Version)
if(NOT field STREQUAL "${raised}\n")
    check_failed("Version: [${field}], expected ${raised}")
endif()
set(unpacked ${WORK_DIR}/unpacked)
run_step("dpkg-deb --extract" dpkg-deb --extract ${debs} ${unpacked})
capture_step("the changelog" changelog gzip -dc ${unpacked}/usr/share/doc/quillbox/changelog.gz)
file(READ "${CHANGELOG}" committed)
string(FIND "${changelog}" "\n\n${committed}" at)
if(NOT changelog MATCHES "^quillbox \\(${raised}\\) unstable; urgency=medium\n\n  \\* [^\n]+\n\n -- [^\n]+>  [A-Z][a-z][a-z], [0-9]+ [A-Z][a-z][a-z] [0-9]+ [0-9:]+ \\+0000\n\n"
        OR at EQUAL -1)
    check_failed("the changelog does not start with an entry for ${raised} followed by packaging/changelog:\n${changelog}")
endif()
foreach(page man/man1 man/de/man1 man/fr/man1)
    capture_step("the page ${page}" text gzip -dc ${unpacked}/usr/share/${page}/test.1.gz)
    if(NOT text MATCHES "\n\\.TH TEST 1 [^\n]* \"quillbox ${raised}\" ")
        check_failed("${page}/test.1 does not name quillbox ${raised}")
    endif()
endforeach()
finish()
