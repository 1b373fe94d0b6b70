# SPDX-License-Identifier: MIT
# Shared steps of the installation tests, which run as "cmake -P" scripts.

# fresh_directory(DIR): DIR exists and is empty.
function(fresh_directory dir)
    file(REMOVE_RECURSE "${dir}")
    file(MAKE_DIRECTORY "${dir}")
endfunction()

# The options that configure a tree with the compilers C_COMPILER and
# CXX_COMPILER, and the toolchain file TOOLCHAIN of a cross build for the
# Debian architecture TOOLCHAIN_ARCH.
set(compiler_options -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
if(TOOLCHAIN)
    list(APPEND compiler_options -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DDEB_HOST_ARCH=${TOOLCHAIN_ARCH})
endif()

# capture_step(DESCRIPTION OUTPUT_VAR COMMAND...): runs COMMAND and stops the
# test, showing its output, unless it succeeds; leaves the command's standard
# output in OUTPUT_VAR.
function(capture_step what var)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status
        OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${what} failed (${status}):\n${out}${err}")
    endif()
    set(${var} "${out}" PARENT_SCOPE)
endfunction()

# run_step(DESCRIPTION COMMAND...): capture_step without the output.
function(run_step what)
    capture_step("${what}" ignored ${ARGN})
endfunction()

# check_failed(TEXT): reports a failed check; the test goes on to its other
# checks and fails at finish().  Counted in a global property, so that it
# works from any function depth.
set_property(GLOBAL PROPERTY failed_checks 0)
function(check_failed text)
    message(SEND_ERROR "${text}")
    get_property(n GLOBAL PROPERTY failed_checks)
    math(EXPR n "${n} + 1")
    set_property(GLOBAL PROPERTY failed_checks ${n})
endfunction()

# expect_run(PROGRAM ENV vars... ARGS words... STATUS n [STDERR text] [CHARSET name])
# Runs PROGRAM with exactly the environment variables given (the locale ones
# unset unless given) and checks its status, that standard output stays
# empty, and standard error byte for byte (empty when STDERR is omitted).
# With CHARSET, standard error must be valid in that character set, and is
# compared after iconv has converted it to UTF-8.
function(expect_run program)
    cmake_parse_arguments(ARG "" "STATUS;STDERR;CHARSET" "ENV;ARGS" ${ARGN})
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env
            --unset=LANGUAGE --unset=LANG --unset=LC_ALL --unset=LC_MESSAGES --unset=LC_CTYPE
            ${ARG_ENV} ${program} ${ARG_ARGS}
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(problems "")
    if(ARG_CHARSET)
        execute_process(COMMAND printf %s "${err}" COMMAND iconv -f ${ARG_CHARSET} -t UTF-8
            RESULTS_VARIABLE converted OUTPUT_VARIABLE err ERROR_VARIABLE why)
        if(NOT converted STREQUAL "0;0")
            string(APPEND problems "  standard error is not valid ${ARG_CHARSET}: ${why}\n")
        endif()
    endif()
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
        check_failed("${shown}\n${problems}")
    endif()
endfunction()

# expect_files(ROOT paths...): every path exists under ROOT.
function(expect_files root)
    foreach(path IN LISTS ARGN)
        if(NOT EXISTS "${root}${path}")
            check_failed("not installed: ${path} (looked in ${root})")
        endif()
    endforeach()
endfunction()

# expect_same_list(WHAT HAVE EXPECTED): the lists HAVE and EXPECTED are
# the same, each sorted here; else both are shown, one item a line.
function(expect_same_list what have expected)
    list(SORT have)
    list(SORT expected)
    if(NOT have STREQUAL expected)
        string(REPLACE ";" "\n  " have "${have}")
        string(REPLACE ";" "\n  " expected "${expected}")
        check_failed("${what}:\n  ${have}\nexpected:\n  ${expected}")
    endif()
endfunction()

# catalogue_paths(VAR LOCALEDIR LANGUAGES): VAR lists the catalogue file of
# each language of the comma-separated LANGUAGES under LOCALEDIR.
function(catalogue_paths var localedir languages)
    string(REPLACE "," ";" paths "${languages}")
    list(TRANSFORM paths PREPEND "${localedir}/")
    list(TRANSFORM paths APPEND "/LC_MESSAGES/quillbox.mo")
    set(${var} ${paths} PARENT_SCOPE)
endfunction()

# finish(): ends the test, failed when any check failed.
function(finish)
    get_property(n GLOBAL PROPERTY failed_checks)
    if(n GREATER 0)
        message(FATAL_ERROR "${n} check(s) failed")
    endif()
endfunction()
