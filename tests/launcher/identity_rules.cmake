# SPDX-License-Identifier: MIT
# cmake -DSOURCE_DIR= -DWORK_DIR= -DRSVG_CONVERT= -DVERSION= -DCOPYRIGHT= -DCOMPANY=
#       -P identity_rules.cmake
# Each rule of the launcher identity stops the configure with one line that
# names the variable and the rule; the built-in identity passes them all.
# Each case is a run of this script with CASE set to its number.
cmake_minimum_required(VERSION 3.25)
set(PROJECT_SOURCE_DIR ${SOURCE_DIR})
set(PROJECT_COPYRIGHT "${COPYRIGHT}")
include(${SOURCE_DIR}/cmake/LauncherIdentity.cmake)
string(ASCII 9 tab)
string(ASCII 27 escape)
string(ASCII 194 133 next_line)  # U+0085, a C1 control
string(ASCII 255 not_utf8)
string(REPEAT "T" 257 name_257)
# Variable, bad value, what the line says.
set(cases
    "REGISTRATION_NAME||must be non-empty and hold only letters, digits"
    "REGISTRATION_NAME|Tarvolin 15|must be non-empty and hold only letters, digits"
    "REGISTRATION_NAME|Tarvolin/15|must be non-empty and hold only letters, digits"
    "REGISTRATION_NAME|Tarvölin|must be non-empty and hold only letters, digits"
    "REGISTRATION_NAME|${name_257}|must be non-empty and hold only letters, digits"
    "REGISTRATION_NAME|Legacy|must be non-empty and hold only letters, digits"
    "REGISTRATION_NAME|lEgAcY|must be non-empty and hold only letters, digits"
    "FIRST_BOOT_COMMAND|usr/lib/tool firstboot|must start with an absolute path"
    "FIRST_BOOT_COMMAND||must start with an absolute path"
    "CONSOLE_TITLE|Tarvolin${tab}15|must hold no control characters"
    "CONSOLE_TITLE|Tarvolin${escape}c|must hold no control characters"
    "CONSOLE_TITLE|Tarvolin${next_line}15|must hold no control characters"
    "CONSOLE_TITLE|Tarvolin ${not_utf8}|must be UTF-8 text"
    "COMPANY|Forvik ${not_utf8}|must be UTF-8 text"
    "VERSION||must be one to four dot-separated numbers, each up to 65535"
    "VERSION|1.2.3.4.5|must be one to four dot-separated numbers, each up to 65535"
    "VERSION|1.0-beta|must be one to four dot-separated numbers, each up to 65535"
    "VERSION|1..2|must be one to four dot-separated numbers, each up to 65535"
    "VERSION|1.65536|must be one to four dot-separated numbers, each up to 65535"
    "VERSION|100000000000000000000|must be one to four dot-separated numbers, each up to 65535"
    "ICON|${WORK_DIR}/absent.svg|must name an SVG file that rsvg-convert reads"
    "ICON|${SOURCE_DIR}/LICENSE|must name an SVG file that rsvg-convert reads"
    "ICON|${SOURCE_DIR}/launcher|must name an SVG file that rsvg-convert reads")

# Each case changes one variable of the built-in identity.
foreach(variable REGISTRATION_NAME CONSOLE_TITLE FIRST_BOOT_COMMAND ICON)
    set(ORVANE_${variable} "${LAUNCHER_DEFAULT_${variable}}")
endforeach()
set(ORVANE_VERSION ${VERSION})
set(ORVANE_COMPANY "${COMPANY}")
if(DEFINED CASE)
    if(NOT CASE STREQUAL "built-in")
        list(GET cases ${CASE} row)
        string(REPLACE "|" ";" row "${row}")
        list(GET row 0 variable)
        list(GET row 1 ORVANE_${variable})
    endif()
    set(CMAKE_CURRENT_BINARY_DIR ${WORK_DIR}/${CASE})
    write_launcher_identity(${WORK_DIR}/${CASE})
    return()
endif()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(failures "")
function(run_case case status_var err_var)
    execute_process(COMMAND ${CMAKE_COMMAND} -DCASE=${case} -DSOURCE_DIR=${SOURCE_DIR}
        -DWORK_DIR=${WORK_DIR} -DRSVG_CONVERT=${RSVG_CONVERT} -DVERSION=${VERSION}
        -DCOPYRIGHT=${COPYRIGHT} -DCOMPANY=${COMPANY} -P ${CMAKE_CURRENT_LIST_FILE}
        RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
    set(${status_var} ${status} PARENT_SCOPE)
    set(${err_var} "${err}" PARENT_SCOPE)
endfunction()

run_case(built-in status err)
if(NOT status EQUAL 0 OR NOT EXISTS ${WORK_DIR}/built-in/identity.h)
    list(APPEND failures "the built-in identity: status ${status}, ${err}")
endif()
list(LENGTH cases count)
math(EXPR last "${count} - 1")
foreach(case RANGE ${last})
    list(GET cases ${case} row)
    string(REPLACE "|" ";" row "${row}")
    list(GET row 0 variable)
    list(GET row 2 rule)
    run_case(${case} status err)
    # CMake indents the message by two blanks, and the call stack by more.
    string(REGEX MATCHALL "\n   [^ \n][^\n]*" lines "\n${err}")
    if(status EQUAL 0 OR NOT lines MATCHES "^\n   ORVANE_${variable} ${rule}[^;]*$")
        list(APPEND failures "case ${case} (ORVANE_${variable}): status ${status}, ${err}")
    endif()
endforeach()
if(failures)
    list(JOIN failures "\n" failures)
    message(FATAL_ERROR "${failures}")
endif()
