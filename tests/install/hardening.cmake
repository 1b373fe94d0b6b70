# SPDX-License-Identifier: MIT
# cmake -DDEB= -DRELEASE_PROGRAM= -DWORK_DIR= -DHARDENING_CHECK= -DOBJDUMP= -P hardening.cmake
# The packaged program carries Debian's standard hardening, as
# hardening-check sees it: PIE, the stack protector, fortified functions and
# read-only relocations; immediate binding is left out on purpose.  The
# other two checks cannot say yes for this program: stack clash protection
# shows only in functions with a variable-size frame, which it has none of,
# and the control-flow marking of the whole program needs every linked
# object to carry it, which Debian 12's C start files do not; so for that
# one the program's own functions must begin with endbr64.
include(${CMAKE_CURRENT_LIST_DIR}/InstallTestKit.cmake)
fresh_directory("${WORK_DIR}")
run_step("dpkg-deb --extract" dpkg-deb --extract ${DEB} ${WORK_DIR})
set(program "${WORK_DIR}/usr/bin/test")
execute_process(COMMAND ${HARDENING_CHECK} ${program} OUTPUT_VARIABLE report ERROR_VARIABLE err)
message(STATUS "hardening-check:\n${report}${err}")
foreach(expected
        "Position Independent Executable: yes"
        "Stack protected: yes"
        "Fortify Source functions: yes"
        "Read-only relocations: yes"
        "Immediate binding: no"
        "Stack clash protection: (yes|unknown, no -fstack-clash-protection instructions found)")
    if(NOT report MATCHES "\n ${expected}")
        check_failed("hardening-check does not say \"${expected}\"")
    endif()
endforeach()
# The landing pad at the start of main, in the release tree's program that
# the package holds stripped, with the same code.
capture_step("objdump --disassemble=main" code ${OBJDUMP} --disassemble=main ${RELEASE_PROGRAM})
if(NOT code MATCHES "<main>:\n *[0-9a-f]+:[\t ]+f3 0f 1e fa[\t ]+endbr64")
    check_failed("main does not start with endbr64: built without -fcf-protection?\n${code}")
endif()
capture_step("the packaged code" packaged ${OBJDUMP} --full-contents --section=.text ${program})
capture_step("the release tree's code" built ${OBJDUMP} --full-contents --section=.text ${RELEASE_PROGRAM})
string(REGEX REPLACE "^.*Contents of section" "" packaged "${packaged}")
string(REGEX REPLACE "^.*Contents of section" "" built "${built}")
if(NOT packaged STREQUAL built)
    check_failed("the packaged program's code is not the release tree's ${RELEASE_PROGRAM}")
endif()
finish()
