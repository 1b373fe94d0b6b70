# SPDX-License-Identifier: MIT
# cmake -DMANPAGE=file -P manual_page.cmake
# The manual page renders without a warning from man or groff, and it
# describes every operator, grouping word and locale variable.
include(${CMAKE_CURRENT_LIST_DIR}/InstallTestKit.cmake)

foreach(renderer "man;--warnings;-E;UTF-8;-l" "groff;-t;-man;-ww;-z;-K;utf8")
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=80 ${renderer} ${MANPAGE}
        RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE warnings)
    if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
        check_failed("${renderer} ${MANPAGE}: status ${status}\n${warnings}")
    endif()
    list(GET renderer 0 name)
    if(name STREQUAL "man")
        set(rendered "${text}")
    endif()
endforeach()

# Each word must appear in the rendered page as a word of its own.
set(words
    NAME SYNOPSIS DESCRIPTION "EXIT STATUS" DIAGNOSTICS ENVIRONMENT EXAMPLES
    ! ( ) -a -o
    -b -c -d -e -f -g -G -h -k -L -n -N -O -p -r -s -S -t -u -w -x -z
    = == != -nt -ot -ef -eq -ne -lt -le -gt -ge -l
    LANG LC_ALL LC_MESSAGES LANGUAGE)
foreach(word IN LISTS words)
    string(REGEX REPLACE "([][()!=.*+?^$|\\\\-])" "\\\\\\1" pattern "${word}")
    if(NOT rendered MATCHES "(^|[ \n])${pattern}([ \n,.;:]|$)")
        check_failed("the manual page does not describe ${word}")
    endif()
endforeach()
finish()
