# SPDX-License-Identifier: MIT
# cmake -DDEB= -DLINTIAN= -P lintian.cmake
# lintian finds no error and no warning in the Debian package.  Its
# information tags and the overridden ones are shown in the test's output.
include(${CMAKE_CURRENT_LIST_DIR}/InstallTestKit.cmake)
expect_files("" "${DEB}")
finish()
execute_process(COMMAND ${LINTIAN} --fail-on error,warning --display-info --show-overrides ${DEB}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "lintian: status ${status}\n${out}")
if(NOT status EQUAL 0 OR out MATCHES "(^|\n)[EW]: ")
    check_failed("lintian reports errors or warnings (status ${status}):\n${out}${err}")
endif()
finish()
