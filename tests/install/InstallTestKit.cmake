# Shared steps of the installation tests, which run as "cmake -P" scripts.

# fresh_directory(DIR): DIR exists and is empty.
function(fresh_directory dir)
    file(REMOVE_RECURSE "${dir}")
    file(MAKE_DIRECTORY "${dir}")
endfunction()

# run_step(DESCRIPTION COMMAND...): runs COMMAND and stops the test, showing
# its output, unless it succeeds.
function(run_step what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status
        OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${what} failed (${status}):\n${out}${err}")
    endif()
endfunction()

# capture_step(DESCRIPTION OUTPUT_VAR COMMAND...): like run_step, and leaves
# the command's standard output in OUTPUT_VAR.
function(capture_step what var)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status
        OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${what} failed (${status}):\n${out}${err}")
    endif()
    set(${var} "${out}" PARENT_SCOPE)
endfunction()

# expect_run(PROGRAM ENV vars... ARGS words... STATUS n [STDERR text])
# Runs PROGRAM with exactly the environment variables given (the locale ones
# unset unless given) and checks its status, that standard output stays
# empty, and standard error byte for byte (empty when STDERR is omitted).
# Failures are counted in the caller's variable "failures".
function(expect_run program)
    cmake_parse_arguments(ARG "" "STATUS;STDERR" "ENV;ARGS" ${ARGN})
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env
            --unset=LANGUAGE --unset=LANG --unset=LC_ALL --unset=LC_MESSAGES --unset=LC_CTYPE
            ${ARG_ENV} ${program} ${ARG_ARGS}
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(problems "")
    if(NOT status STREQUAL "${ARG_STATUS}")
        string(APPEND problems "  status ${status}, expected ${ARG_STATUS}\n")
    endif()
    if(NOT out STREQUAL "")
        string(APPEND problems "  standard output: ${out}\n")
    endif()
    if(NOT err STREQUAL "${ARG_STDERR}")
        string(APPEND problems "  standard error: [${err}]\n  expected:       [${ARG_STDERR}]\n")
    endif()
    if(problems)
        string(REPLACE ";" " " shown "${ARG_ENV} ${program} ${ARG_ARGS}")
        message(SEND_ERROR "${shown}\n${problems}")
        math(EXPR n "${failures} + 1")
        set(failures ${n} PARENT_SCOPE)
    endif()
endfunction()

# expect_files(ROOT paths...): every path exists under ROOT.
function(expect_files root)
    foreach(path IN LISTS ARGN)
        if(NOT EXISTS "${root}${path}")
            message(SEND_ERROR "not installed: ${path} (looked in ${root})")
            math(EXPR n "${failures} + 1")
            set(failures ${n} PARENT_SCOPE)
        endif()
    endforeach()
endfunction()

# finish(): ends the test, failed when any check failed.
macro(finish)
    if(failures GREATER 0)
        message(FATAL_ERROR "${failures} check(s) failed")
    endif()
endmacro()
set(failures 0)
