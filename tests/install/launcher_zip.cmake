# SPDX-License-Identifier: MIT
# cmake -DBUILD_DIR= -DWORK_DIR= -DORVANE_EXE= -DVERSION= -P launcher_zip.cmake
# cpack makes a zip of the launcher for distributors: Orvane.exe as built and
# the text that tells them where install.tar.gz goes, and nothing of the
# test program.
include(${CMAKE_CURRENT_LIST_DIR}/InstallTestKit.cmake)
fresh_directory("${WORK_DIR}")
run_step("cpack -G ZIP" ${CMAKE_COMMAND} -E chdir ${BUILD_DIR}
    cpack -G ZIP -B ${WORK_DIR}/out -D CPACK_CMAKE_GENERATOR=Ninja)
set(top "Orvane-${VERSION}-win64")
set(zip "${WORK_DIR}/out/${top}.zip")
expect_files("" "${zip}")
finish()

capture_step("listing the zip" listing ${CMAKE_COMMAND} -E tar tf ${zip})
string(REGEX MATCHALL "[^\n]*[^/\n]\n" entries "${listing}")
string(REPLACE "\n" "" entries "${entries}")
list(SORT entries)
if(NOT entries STREQUAL "${top}/Orvane.exe;${top}/README.txt")
    check_failed("zip entries: ${entries}")
endif()

file(MAKE_DIRECTORY "${WORK_DIR}/unpacked")
run_step("unpacking the zip" ${CMAKE_COMMAND} -E chdir ${WORK_DIR}/unpacked
    ${CMAKE_COMMAND} -E tar xf ${zip})
run_step("comparing Orvane.exe with the build's"
    ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/unpacked/${top}/Orvane.exe ${ORVANE_EXE})
file(READ "${WORK_DIR}/unpacked/${top}/README.txt" readme)
foreach(needle "install.tar.gz" "same folder as Orvane.exe" "Orvane.exe install"
        "Orvane.exe run" "Orvane.exe config --default-user")
    string(FIND "${readme}" "${needle}" at)
    if(at EQUAL -1)
        check_failed("README.txt does not say \"${needle}\"")
    endif()
endforeach()
finish()
