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

# run_case_table(FAILURES_VAR SCRIPT EXPECTED... [DEFINES -Dname=value...]):
# runs SCRIPT once for each item of EXPECTED, with -DCASE=N (N counting
# from 0) and DEFINES, and appends to FAILURES_VAR a line for each run that
# did not say what its item expects (see said_problem).
function(run_case_table failures_var script)
    cmake_parse_arguments(ARG "" "" "EXPECTED;DEFINES" ${ARGN})
    set(failures "${${failures_var}}")
    set(case 0)
    foreach(expected IN LISTS ARG_EXPECTED)
        execute_process(COMMAND ${CMAKE_COMMAND} -DCASE=${case} ${ARG_DEFINES} -P ${script}
            RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
        said_problem(problem "${expected}" "${status}" "${out}" "${err}")
        if(problem)
            list(APPEND failures "case ${case}: ${problem}")
        endif()
        math(EXPR case "${case} + 1")
    endforeach()
    set(${failures_var} "${failures}" PARENT_SCOPE)
endfunction()
