# SPDX-License-Identifier: MIT
# cmake -DSOURCE_DIR= -DWORK_DIR= -P signing_password.cmake
# The bytes that a signing tool is given on its standard input, as od reads
# them there: the password, from the first line of its file less one CR or
# from its environment variable, and a line feed.  What the two tools would
# read differently is refused with one line.  The variable leaves the
# environment when it is taken, and the tool's environment holds neither
# it nor the password.
cmake_minimum_required(VERSION 3.25)
include(${SOURCE_DIR}/tests/testkit/RuleCases.cmake)
string(REPEAT "x" 1023 longest)
string(REPEAT "78 " 1023 longest_bytes)
# Name, where the password is (file, env, or unset: a variable that is not
# set), what printf writes there, and the bytes of the tool's input or the
# line.
set(cases
    "plain|file|pw\\n|taken as 70 77 0a"
    "no_line_end|file|pw|taken as 70 77 0a"
    "crlf_and_second_line|file|pw\\r\\nsecond\\n|taken as 70 77 0a"
    "empty|file|\\n|taken as 0a"
    "odd_bytes|file|p\\073w \\\\\\042$x'\\351\\r\\n|taken as 70 3b 77 20 5c 22 24 78 27 e9 0a"
    "longest|file|${longest}\\r\\n|taken as ${longest_bytes}0a"
    "too_long|file|${longest}x\\n|the password from ${WORK_DIR}/too_long is longer than 1023 bytes"
    "too_long_after_a_cr|file|${longest}\\rx\\n|the password from ${WORK_DIR}/too_long_after_a_cr is longer than 1023 bytes"
    "too_long_no_line_end|file|${longest}${longest}|the password from ${WORK_DIR}/too_long_no_line_end is longer than 1023 bytes"
    "nul|file|p\\000w\\n|the password from ${WORK_DIR}/nul holds a NUL byte"
    "byte_order_mark|file|\\357\\273\\277pw\\n|the password from ${WORK_DIR}/byte_order_mark starts with a byte-order mark"
    "second_cr|file|pw\\r\\r\\n|the password from ${WORK_DIR}/second_cr ends in a CR"
    "absent|none||the password is to come from ${WORK_DIR}/absent, which is not a file"
    "env|env|p\\073w \\\\\\042$x'\\351|taken as 70 3b 77 20 5c 22 24 78 27 e9 0a"
    "env_longest|env|${longest}|taken as ${longest_bytes}0a"
    "env_too_long|env|${longest}x|the password from the environment variable ORVANE_TEST_PASSWORD is longer than 1023 bytes"
    "env_line_feed|env|pw\\nsecond|the password from the environment variable ORVANE_TEST_PASSWORD holds a line feed"
    "env_cr|env|pw\\r|the password from the environment variable ORVANE_TEST_PASSWORD ends in a CR"
    "env_not_set|unset||the password is to come from the environment variable ORVANE_TEST_PASSWORD, which is not set")

if(DEFINED CASE)
    case_fields(cases ${CASE} name where content)
    set(password_file ${WORK_DIR}/${name})
    set(CPACK_QUILLBOX_SIGN_PASSWORD_FILE "")
    set(CPACK_QUILLBOX_SIGN_PASSWORD_ENV "")
    unset(ENV{ORVANE_TEST_PASSWORD})
    if(where STREQUAL "file" OR where STREQUAL "none")
        set(CPACK_QUILLBOX_SIGN_PASSWORD_FILE ${password_file})
    else()
        set(CPACK_QUILLBOX_SIGN_PASSWORD_ENV ORVANE_TEST_PASSWORD)
    endif()
    if(NOT where STREQUAL "none")
        execute_process(COMMAND printf "${content}" OUTPUT_FILE ${password_file})
    endif()
    if(where STREQUAL "env")
        # Byte for byte: file(READ) as text would drop a CR at the end.
        file(READ ${password_file} hex HEX)
        string(REGEX MATCHALL ".." hex "${hex}")
        set(value "")
        foreach(byte IN LISTS hex)
            math(EXPR code "0x${byte}")
            string(ASCII ${code} character)
            string(APPEND value "${character}")
        endforeach()
        set(ENV{ORVANE_TEST_PASSWORD} "${value}")
    endif()
    include(${SOURCE_DIR}/packaging/SigningPassword.cmake)
    signing_password_take()
    if(DEFINED ENV{ORVANE_TEST_PASSWORD})
        message(FATAL_ERROR "taken, ORVANE_TEST_PASSWORD is still in the environment")
    endif()
    signing_password_load(problem)
    if(problem)
        message(FATAL_ERROR " ${problem}")
    endif()
    run_with_signing_password(status environment err env)
    if(NOT status EQUAL 0 OR environment MATCHES "(^|\n)(QUILLBOX_SIGNING_PASSWORD|ORVANE_TEST_PASSWORD)=")
        message(FATAL_ERROR "the tool's environment holds the password (${status}):\n${environment}${err}")
    endif()
    run_with_signing_password(status bytes err od -An -v -tx1)
    string(REGEX REPLACE "[ \n]+" " " bytes "${bytes}")
    string(STRIP "${bytes}" bytes)
    message(STATUS "taken as ${bytes}")
    return()
endif()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run_case_table(${CMAKE_CURRENT_LIST_FILE} ${cases}
    DEFINES -DSOURCE_DIR=${SOURCE_DIR} -DWORK_DIR=${WORK_DIR})
report_case_failures()
