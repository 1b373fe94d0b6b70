# SPDX-License-Identifier: MIT
# cmake -DSOURCE_DIR= -DWORK_DIR= -DRSVG_CONVERT= -DVERSION= -DCOPYRIGHT= -DCOMPANY=
#       -P identity_rules.cmake
# Each rule of the launcher identity stops the configure with one line that
# names the variable and the rule; the built-in identity passes them all.
cmake_minimum_required(VERSION 3.25)
set(PROJECT_SOURCE_DIR ${SOURCE_DIR})
set(PROJECT_COPYRIGHT "${COPYRIGHT}")
include(${SOURCE_DIR}/cmake/LauncherIdentity.cmake)
include(${SOURCE_DIR}/tests/testkit/RuleCases.cmake)
string(ASCII 9 tab)
string(ASCII 27 escape)
string(ASCII 194 133 next_line)  # U+0085, a C1 control
string(ASCII 255 not_utf8)
string(REPEAT "T" 257 name_257)
# Variable, bad value, what the line says; first the built-in identity.
set(cases
    "||taken as the built-in identity"
    "REGISTRATION_NAME||ORVANE_REGISTRATION_NAME must be non-empty and hold only letters, digits"
    "REGISTRATION_NAME|Tarvolin 15|ORVANE_REGISTRATION_NAME must be non-empty and hold only letters, digits"
    "REGISTRATION_NAME|Tarvolin/15|ORVANE_REGISTRATION_NAME must be non-empty and hold only letters, digits"
    "REGISTRATION_NAME|Tarvölin|ORVANE_REGISTRATION_NAME must be non-empty and hold only letters, digits"
    "REGISTRATION_NAME|${name_257}|ORVANE_REGISTRATION_NAME must be non-empty and hold only letters, digits"
    "REGISTRATION_NAME|Legacy|ORVANE_REGISTRATION_NAME must be non-empty and hold only letters, digits"
    "REGISTRATION_NAME|lEgAcY|ORVANE_REGISTRATION_NAME must be non-empty and hold only letters, digits"
    "FIRST_BOOT_COMMAND|usr/lib/tool firstboot|ORVANE_FIRST_BOOT_COMMAND must start with an absolute path"
    "FIRST_BOOT_COMMAND||ORVANE_FIRST_BOOT_COMMAND must start with an absolute path"
    "CONSOLE_TITLE|Tarvolin${tab}15|ORVANE_CONSOLE_TITLE must hold no control characters"
    "CONSOLE_TITLE|Tarvolin${escape}c|ORVANE_CONSOLE_TITLE must hold no control characters"
    "CONSOLE_TITLE|Tarvolin${next_line}15|ORVANE_CONSOLE_TITLE must hold no control characters"
    "CONSOLE_TITLE|Tarvolin ${not_utf8}|ORVANE_CONSOLE_TITLE must be UTF-8 text"
    "COMPANY|Forvik ${not_utf8}|ORVANE_COMPANY must be UTF-8 text"
    "VERSION||ORVANE_VERSION must be one to four dot-separated numbers, each up to 65535"
    "VERSION|1.2.3.4.5|ORVANE_VERSION must be one to four dot-separated numbers, each up to 65535"
    "VERSION|1.0-beta|ORVANE_VERSION must be one to four dot-separated numbers, each up to 65535"
    "VERSION|1..2|ORVANE_VERSION must be one to four dot-separated numbers, each up to 65535"
    "VERSION|1.65536|ORVANE_VERSION must be one to four dot-separated numbers, each up to 65535"
    "VERSION|100000000000000000000|ORVANE_VERSION must be one to four dot-separated numbers, each up to 65535"
    "ICON|${WORK_DIR}/absent.svg|ORVANE_ICON must name an SVG file that rsvg-convert reads"
    "ICON|${SOURCE_DIR}/LICENSE|ORVANE_ICON must name an SVG file that rsvg-convert reads"
    "ICON|${SOURCE_DIR}/launcher|ORVANE_ICON must name an SVG file that rsvg-convert reads")

# Each case changes one variable of the built-in identity.
foreach(variable REGISTRATION_NAME CONSOLE_TITLE FIRST_BOOT_COMMAND ICON)
    set(ORVANE_${variable} "${LAUNCHER_DEFAULT_${variable}}")
endforeach()
set(ORVANE_VERSION ${VERSION})
set(ORVANE_COMPANY "${COMPANY}")
if(DEFINED CASE)
    case_fields(cases ${CASE} variable value)
    if(NOT variable STREQUAL "")
        set(ORVANE_${variable} "${value}")
    endif()
    set(CMAKE_CURRENT_BINARY_DIR ${WORK_DIR}/${CASE})
    write_launcher_identity(${WORK_DIR}/${CASE})
    if(EXISTS ${WORK_DIR}/${CASE}/identity.h)
        message(STATUS "taken as the built-in identity")
    endif()
    return()
endif()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run_case_table(${CMAKE_CURRENT_LIST_FILE} ${cases}
    DEFINES -DSOURCE_DIR=${SOURCE_DIR} -DWORK_DIR=${WORK_DIR} -DRSVG_CONVERT=${RSVG_CONVERT}
        -DVERSION=${VERSION} -DCOPYRIGHT=${COPYRIGHT} -DCOMPANY=${COMPANY})
report_case_failures()
