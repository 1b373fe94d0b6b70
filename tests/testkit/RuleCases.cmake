# SPDX-License-Identifier: MIT
# Tables of the cases of a configure's rules, for "cmake -P" tests.  A case
# is either taken, and then says so in one status line, or stopped with the
# one line of its rule; each is a run of its own, since a stop ends the run.

# said_problem(VAR EXPECTED STATUS OUT ERR): VAR is empty when a run that
# ended with STATUS, standard output OUT and standard error ERR said what
# EXPECTED says, else it says what went wrong.  EXPECTED "taken as WHAT":
# the run succeeded, and its output is the one line "-- taken as WHAT".
# Anything else: the run failed, and its messages are one line, which
# starts with EXPECTED.
function(said_problem var expected status out err)
    set(${var} "" PARENT_SCOPE)
    if(expected MATCHES "^taken as ")
        if(NOT status EQUAL 0 OR NOT out STREQUAL "-- ${expected}\n")
            set(${var} "status ${status}, expected \"${expected}\": ${out}${err}" PARENT_SCOPE)
        endif()
        return()
    endif()
    # CMake indents a message by two blanks, after the leading blank that
    # keeps it from breaking the line, and its call stack by two; a line's
    # own semicolons would split the list of lines.
    string(REPLACE ";" "," err "${err}")
    string(REGEX MATCHALL "\n   [^ \n][^\n]*" lines "\n${err}")
    string(FIND "${lines}" "\n   ${expected}" at)
    if(status EQUAL 0 OR NOT at EQUAL 0 OR lines MATCHES ";")
        set(${var} "status ${status}, expected the one line \"${expected}\": ${err}" PARENT_SCOPE)
    endif()
endfunction()

# case_fields(ROWS_VAR CASE NAMES...): sets each of NAMES, in order, to a
# field of row CASE (counting from 0) of the list ROWS_VAR, whose fields are
# separated by "|".
function(case_fields rows_var case)
    list(GET ${rows_var} ${case} row)
    string(REPLACE "|" ";" row "${row}")
    set(at 0)
    foreach(name IN LISTS ARGN)
        list(GET row ${at} field)
        set(${name} "${field}" PARENT_SCOPE)
        math(EXPR at "${at} + 1")
    endforeach()
endfunction()

# case_failed(TEXT): records a failed check; report_case_failures() ends
# the test with all of them.
function(case_failed text)
    set_property(GLOBAL APPEND PROPERTY case_failures "${text}")
endfunction()

function(report_case_failures)
    get_property(failures GLOBAL PROPERTY case_failures)
    if(failures)
        list(JOIN failures "\n" failures)
        message(FATAL_ERROR "${failures}")
    endif()
endfunction()

# run_case_table(SCRIPT ROWS... [DEFINES -Dname=value...]): runs SCRIPT
# once for each of ROWS, with -DCASE=N (N counting from 0) and DEFINES,
# and records a failure for each run that did not say what the row's last
# field expects (see said_problem).
function(run_case_table script)
    cmake_parse_arguments(ARG "" "" "DEFINES" ${ARGN})
    set(case 0)
    foreach(row IN LISTS ARG_UNPARSED_ARGUMENTS)
        string(REGEX REPLACE "^.*[|]" "" expected "${row}")
        execute_process(COMMAND ${CMAKE_COMMAND} -DCASE=${case} ${ARG_DEFINES} -P ${script}
            RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
        said_problem(problem "${expected}" "${status}" "${out}" "${err}")
        if(problem)
            case_failed("case ${case}: ${problem}")
        endif()
        math(EXPR case "${case} + 1")
    endforeach()
endfunction()
