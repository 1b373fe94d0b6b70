# SPDX-License-Identifier: MIT
# The launcher's identity: what a distribution's vendor sets for each release
# (README.md lists the variables).  write_launcher_identity() checks the
# ORVANE_* values in the caller's scope and writes the header that the
# launcher's sources and resources include.
#
# The values are UTF-8; the launcher's texts are UTF-16.  iconv converts each
# value, and the header spells every code unit that is not plain printable
# ASCII as a \xHHHH escape, which the compiler (for L"" and u"") and windres
# (for L"") both read as that one code unit.  The header is ASCII, so neither
# tool's idea of the input character set matters, and an ASCII value is
# written as it stands.
find_program(ICONV_PROGRAM iconv REQUIRED)

# The built-in identity, that of Tarvolin 15 SP4: the defaults of the
# ORVANE_* cache variables, with the project's version and the holder named
# in LICENSE.
set(LAUNCHER_DEFAULT_REGISTRATION_NAME Tarvolin-15-SP4)
set(LAUNCHER_DEFAULT_CONSOLE_TITLE "Tarvolin 15 SP4")
set(LAUNCHER_DEFAULT_FIRST_BOOT_COMMAND "/usr/lib/Forvik2/startup/Forvik2.call firstboot firstboot")
set(LAUNCHER_DEFAULT_ICON ${PROJECT_SOURCE_DIR}/launcher/icon/orvane_icon.svg)

# Sets VAR to the body of a wide string literal holding VALUE (the text of
# ORVANE_NAME), and VAR_UNITS to its UTF-16 code units, as numbers.  Stops the
# configure when VALUE is not UTF-8.
function(_launcher_wide_literal var name value)
    set(work ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/launcher_identity)
    file(MAKE_DIRECTORY ${work})
    file(WRITE ${work}/${name}.utf8 "${value}")
    execute_process(COMMAND ${ICONV_PROGRAM} -f UTF-8 -t UTF-16BE ${work}/${name}.utf8
        OUTPUT_FILE ${work}/${name}.utf16 RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR " ORVANE_${name} must be UTF-8 text")
    endif()
    file(READ ${work}/${name}.utf16 hex HEX)
    string(REGEX MATCHALL "...." hex_units "${hex}")
    set(body "")
    set(units "")
    set(after_escape FALSE)
    foreach(hex_unit IN LISTS hex_units)
        math(EXPR unit "0x${hex_unit}")
        list(APPEND units ${unit})
        set(char "")
        if(unit GREATER_EQUAL 0x20 AND unit LESS_EQUAL 0x7e)
            string(ASCII ${unit} char)
        endif()
        # An escape takes every hex digit that follows it, so a hex digit
        # right after one is escaped too.
        if(char STREQUAL "" OR char STREQUAL "\"" OR char STREQUAL "\\"
                OR (after_escape AND char MATCHES "[0-9A-Fa-f]"))
            string(APPEND body "\\x${hex_unit}")
            set(after_escape TRUE)
        else()
            string(APPEND body "${char}")
            set(after_escape FALSE)
        endif()
    endforeach()
    set(${var} "${body}" PARENT_SCOPE)
    set(${var}_UNITS "${units}" PARENT_SCOPE)
endfunction()

# Checks ORVANE_REGISTRATION_NAME, ORVANE_CONSOLE_TITLE,
# ORVANE_FIRST_BOOT_COMMAND, ORVANE_VERSION, ORVANE_COMPANY and ORVANE_ICON of
# the caller's scope, stopping the configure in one line at the first bad one,
# and writes DIR/identity.h.
function(write_launcher_identity dir)
    # WSL registers no name over 256 characters, nor Legacy in any case.
    string(LENGTH "${ORVANE_REGISTRATION_NAME}" name_length)
    string(TOLOWER "${ORVANE_REGISTRATION_NAME}" lower_name)
    if(NOT ORVANE_REGISTRATION_NAME MATCHES "^[A-Za-z0-9._-]+$" OR name_length GREATER 256
            OR lower_name STREQUAL "legacy")
        message(FATAL_ERROR " ORVANE_REGISTRATION_NAME must be non-empty and hold only letters, digits, \".\", \"_\" and \"-\", at most 256 of them, and not be Legacy")
    endif()
    if(NOT ORVANE_FIRST_BOOT_COMMAND MATCHES "^/")
        message(FATAL_ERROR " ORVANE_FIRST_BOOT_COMMAND must start with an absolute path")
    endif()
    # Each number is a 16-bit field of the version resource.
    set(version_rule " ORVANE_VERSION must be one to four dot-separated numbers, each up to 65535")
    if(NOT ORVANE_VERSION MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
        message(FATAL_ERROR "${version_rule}")
    endif()
    string(REPLACE "." ";" numbers "${ORVANE_VERSION}")
    foreach(number IN LISTS numbers)
        string(LENGTH "${number}" digits)
        if(digits GREATER 5 OR number GREATER 65535)
            message(FATAL_ERROR "${version_rule}")
        endif()
    endforeach()
    list(LENGTH numbers count)
    while(count LESS 4)
        list(APPEND numbers 0)
        math(EXPR count "${count} + 1")
    endwhile()
    list(JOIN numbers ", " version_numbers)
    if(NOT EXISTS "${ORVANE_ICON}" OR IS_DIRECTORY "${ORVANE_ICON}")
        message(FATAL_ERROR " ORVANE_ICON must name an SVG file that rsvg-convert reads: ${ORVANE_ICON} is not a file")
    endif()
    execute_process(COMMAND ${RSVG_CONVERT} --width=16 --height=16 --format=png "${ORVANE_ICON}"
        OUTPUT_QUIET ERROR_VARIABLE why RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        string(STRIP "${why}" why)
        string(REPLACE "\n" " " why "${why}")
        message(FATAL_ERROR " ORVANE_ICON must name an SVG file that rsvg-convert reads: ${ORVANE_ICON}: ${why}")
    endif()

    _launcher_wide_literal(title CONSOLE_TITLE "${ORVANE_CONSOLE_TITLE}")
    foreach(unit IN LISTS title_UNITS)
        if(unit LESS 0x20 OR unit EQUAL 0x7f OR (unit GREATER_EQUAL 0x80 AND unit LESS 0xa0))
            message(FATAL_ERROR " ORVANE_CONSOLE_TITLE must hold no control characters")
        endif()
    endforeach()

    # The copyright line of LICENSE with the company as its holder.
    string(REGEX MATCH "^Copyright \\(c\\) [0-9, -]+ " copyright_years "${PROJECT_COPYRIGHT}")
    foreach(field REGISTRATION_NAME FIRST_BOOT_COMMAND VERSION COMPANY)
        _launcher_wide_literal(${field} ${field} "${ORVANE_${field}}")
    endforeach()
    _launcher_wide_literal(COPYRIGHT COMPANY "${copyright_years}${ORVANE_COMPANY}")
    _launcher_wide_literal(FILE_DESCRIPTION CONSOLE_TITLE
        "Orvane: installs and launches the ${ORVANE_CONSOLE_TITLE} distribution under WSL")
    set(CONSOLE_TITLE "${title}")
    configure_file(${PROJECT_SOURCE_DIR}/launcher/identity.h.in ${dir}/identity.h @ONLY)
endfunction()

# Writes FILE, an initial cache (cmake -C FILE) that configures another tree
# with this tree's identity, and the ORVANE_ cache variables named by ARGN
# without their prefix.
function(write_launcher_identity_cache file)
    set(text "")
    foreach(variable REGISTRATION_NAME CONSOLE_TITLE FIRST_BOOT_COMMAND VERSION COMPANY ICON ${ARGN})
        set(value "${ORVANE_${variable}}")
        # A bracket argument that the value cannot close.
        set(level "=")
        while(value MATCHES "]${level}]")
            string(APPEND level "=")
        endwhile()
        get_property(type CACHE ORVANE_${variable} PROPERTY TYPE)
        string(APPEND text "set(ORVANE_${variable} [${level}[${value}]${level}] CACHE ${type} \"\" FORCE)\n")
    endforeach()
    file(WRITE ${file} "${text}")
endfunction()
