# SPDX-License-Identifier: MIT
# cmake -DDEB= -DRELEASE_PROGRAM= -DWORK_DIR= -DHARDENING_CHECK= -DOBJDUMP= -DREADELF= -DPROCESSOR= -DARCH= -DRELEASE_OBJECTS= -P hardening.cmake
# The packaged program carries Debian's hardening, as hardening-check sees
# it: PIE, the stack protector, fortified functions and read-only
# relocations; immediate binding is left out on purpose.  The other two
# checks cannot say yes for this program: stack clash protection shows only
# in functions with a variable-size frame, which it has none of, and the
# control-flow marking of the whole program needs every linked object to
# carry it, which Debian 12's C start files do neither on x86 nor on arm64.
# So the control-flow protection that dpkg-buildflags asks for on the
# Debian architecture ARCH is checked where the program's own code shows
# it: on x86 (PROCESSOR) main begins with a landing pad, on arm64 its
# objects carry the BTI and PAC property note and main begins with a
# pointer signature or a BTI landing pad.
include(${CMAKE_CURRENT_LIST_DIR}/InstallTestKit.cmake)
fresh_directory("${WORK_DIR}")
run_step("dpkg-deb --extract" dpkg-deb --extract ${DEB} ${WORK_DIR})
set(program "${WORK_DIR}/usr/lib/quillbox/test")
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
# What a Debian package of this release would be built with.
capture_step("dpkg-buildflags" cxxflags ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${ARCH}
    DEB_BUILD_MAINT_OPTIONS=hardening=+all,-bindnow dpkg-buildflags --get CXXFLAGS)
message(STATUS "dpkg-buildflags for ${ARCH}: ${cxxflags}")
# In the release tree's program that the package holds stripped, with the
# same code.
if(cxxflags MATCHES "(^| )-fcf-protection" AND PROCESSOR MATCHES "^(x86_64|i[3-6]86)$")
    if(PROCESSOR STREQUAL "x86_64")
        set(pad "f3 0f 1e fa[\t ]+endbr64")
    else()
        set(pad "f3 0f 1e fb[\t ]+endbr32")
    endif()
    capture_step("objdump --disassemble=main" code ${OBJDUMP} --disassemble=main ${RELEASE_PROGRAM})
    if(NOT code MATCHES "<main>:\n *[0-9a-f]+:[\t ]+${pad}")
        check_failed("main does not start with a landing pad: built without -fcf-protection?\n${code}")
    endif()
elseif(cxxflags MATCHES "(^| )-mbranch-protection=standard" AND PROCESSOR STREQUAL "aarch64")
    file(GLOB_RECURSE objects "${RELEASE_OBJECTS}/*.o")
    if(NOT objects)
        check_failed("no objects of the program in ${RELEASE_OBJECTS}")
    endif()
    foreach(object IN LISTS objects)
        capture_step("readelf --notes" notes ${READELF} --notes ${object})
        if(NOT notes MATCHES "AArch64 feature: BTI, PAC")
            check_failed("${object} has no BTI and PAC property note: built without -mbranch-protection=standard?\n${notes}")
        endif()
    endforeach()
    capture_step("objdump --disassemble=main" code ${OBJDUMP} --disassemble=main ${RELEASE_PROGRAM})
    if(NOT code MATCHES "<main>:\n *[0-9a-f]+:[\t ]+d503(233f[\t ]+paciasp|245f[\t ]+bti[\t ]+c)")
        check_failed("main begins with neither paciasp nor bti c\n${code}")
    endif()
else()
    message(STATUS "dpkg-buildflags asks for no control-flow protection that can be checked on ${ARCH}")
endif()
capture_step("the packaged code" packaged ${OBJDUMP} --full-contents --section=.text ${program})
capture_step("the release tree's code" built ${OBJDUMP} --full-contents --section=.text ${RELEASE_PROGRAM})
string(REGEX REPLACE "^.*Contents of section" "" packaged "${packaged}")
string(REGEX REPLACE "^.*Contents of section" "" built "${built}")
if(NOT packaged STREQUAL built)
    check_failed("the packaged program's code is not the release tree's ${RELEASE_PROGRAM}")
endif()
finish()
