# SPDX-License-Identifier: MIT
# cmake -DBUILD_DIR= -DWORK_DIR= -DPREFIX= -DMANDIR= -DLANGUAGES=de,fr -DPROGRAM= -DGZIP= -P manual_page.cmake
# The manual page and its translations, installed from the utility
# component into a staging DESTDIR, are the pages that man finds there for
# each language; each renders without a warning from man or groff and
# describes every operator, grouping word and locale variable.  Every
# example of the English page that shows how the program answers is run
# against the built program.
include(${CMAKE_CURRENT_LIST_DIR}/InstallTestKit.cmake)
fresh_directory("${WORK_DIR}")
set(root "${WORK_DIR}/root")
run_step("cmake --install of the utility component with DESTDIR"
    ${CMAKE_COMMAND} -E env DESTDIR=${root} ${CMAKE_COMMAND} --install ${BUILD_DIR} --component utility)
set(manpath "${root}${PREFIX}/${MANDIR}")
string(REPLACE "," ";" languages "${LANGUAGES}")

# literal_pattern(TEXT VAR): VAR is a regular expression that matches TEXT.
function(literal_pattern text var)
    string(REGEX REPLACE "([][()!=.*+?^$|\\\\-])" "\\\\\\1" pattern "${text}")
    set(${var} "${pattern}" PARENT_SCOPE)
endfunction()

# Each word must appear in the rendered page as a word of its own.
set(words
    ! ( ) -a -o
    -b -c -d -e -f -g -G -h -k -L -n -N -O -p -r -s -S -t -u -w -x -z
    = == != -nt -ot -ef -eq -ne -lt -le -gt -ge -l < >
    LANG LC_ALL LC_MESSAGES LANGUAGE)
set(english_sections
    NAME SYNOPSIS DESCRIPTION "EXIT STATUS" DIAGNOSTICS ENVIRONMENT EXAMPLES STANDARDS
    "REPORTING BUGS")

# check_page(LANGUAGE): man -L LANGUAGE finds the staged page of that
# language (the English one for "en"), and it renders cleanly.  Leaves the
# rendered text, whitespace runs made single blanks, in "rendered".
function(check_page lang)
    if(lang STREQUAL "en")
        set(expected "${manpath}/man1/test.1.gz")
    else()
        set(expected "${manpath}/${lang}/man1/test.1.gz")
    endif()
    set(man_env ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=80 MANPATH=${manpath})
    execute_process(COMMAND ${man_env} man -L ${lang} -w test
        RESULT_VARIABLE status OUTPUT_VARIABLE found ERROR_VARIABLE err
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0 OR NOT found STREQUAL expected)
        check_failed("man -L ${lang} -w test found [${found}] (status ${status}), expected ${expected}\n${err}")
        set(rendered "" PARENT_SCOPE)
        return()
    endif()
    execute_process(COMMAND ${man_env} man --warnings -E UTF-8 -L ${lang} test
        RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE warnings)
    if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
        check_failed("man --warnings -L ${lang} test: status ${status}\n${warnings}")
    endif()
    execute_process(COMMAND ${GZIP} -dc ${expected}
        COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 groff -t -man -ww -z -K utf8
        RESULTS_VARIABLE status ERROR_VARIABLE warnings)
    if(NOT status STREQUAL "0;0" OR NOT warnings STREQUAL "")
        check_failed("groff -ww ${expected}: status ${status}\n${warnings}")
    endif()
    set(listed ${words})
    if(lang STREQUAL "en")
        list(APPEND listed ${english_sections})
    endif()
    foreach(word IN LISTS listed)
        literal_pattern("${word}" pattern)
        if(NOT text MATCHES "(^|[ \n])${pattern}([ \n,.;:]|$)")
            check_failed("the ${lang} manual page does not describe ${word}")
        endif()
    endforeach()
    string(REGEX REPLACE "[ \n]+" " " text "${text}")
    set(rendered "${text}" PARENT_SCOPE)
endfunction()

foreach(lang IN LISTS languages)
    check_page(${lang})
endforeach()
check_page(en)

# The examples of the English page: the command as the page prints it, the
# status, and the message after "test: " (- for none).  Each command must
# appear in the page and, run on the built program, answer as stated.
set(examples
    # How a group is cut short, and how to write the two expressions.
    "test '(' '(' -n a ')' ')'"     2 "‘-n’: binary operator expected"
    "test '(' '(' a ')' -a b ')'"   2 "missing argument after ‘)’"
    "test '(' -n a ')'"             0 -
    "test a -a b"                   0 -
    "test '(' b -a '(' a ')' ')'"   0 -
    # The rules by count.
    "test '(' a"                    2 "missing argument after ‘a’"
    "test a '<' b"                  2 "‘<’: binary operator expected"
    # < and > are ordinary words.
    "test b '>' a"                  2 "‘>’: binary operator expected"
    "test '<'"                      0 -
    "test '<' != '>'"               0 -
    # When each diagnostic occurs.
    "test a b"                      2 "missing argument after ‘b’"
    "test x -a -f"                  2 "missing argument after ‘-f’"
    "test x -a y -o"                2 "missing argument after ‘-o’"
    "test a = a b"                  2 "extra argument ‘b’"
    "test '(' a ')' b"              2 "extra argument ‘b’"
    "test a -a b ')'"               2 "extra argument ‘)’"
    "test x -a a '<' b"             2 "extra argument ‘<’"
    "test ! a b c"                  2 "‘b’: binary operator expected"
    "test '(' a b c ')'"            2 "‘b’: binary operator expected"
    "test -q x"                     2 "‘-q’: unary operator expected"
    "test x -a -q"                  2 "‘-q’: unary operator expected"
    "test -l abc"                   2 "‘-l’: unary operator expected"
    "test -q"                       0 -
    "test 1.5 -eq 1"                2 "invalid integer ‘1.5’"
    "test -t x"                     2 "invalid integer ‘x’"
    "test a -o 1 -eq z"             2 "invalid integer ‘z’"
    "test a -a '(' b"               2 "‘)’ expected"
    "test '(' a -o b"               2 "‘)’ expected"
    "test '(' a b"                  2 "‘a’: binary operator expected"
    "test '(' a b c d e"            2 "‘)’ expected, found ‘b’"
    "test '(' a -a b c ')'"         2 "‘)’ expected, found ‘c’"
    "test -l a -nt b"               2 "-nt does not accept -l"
    "test a -ef -l b"               2 "-ef does not accept -l")
# The two cut-short groups are shown as transcripts with their output.
set(transcripts
    "test '(' '(' -n a ')' ')'" "test '(' '(' a ')' -a b ')'")

list(LENGTH examples n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 3)
    math(EXPR i_status "${i} + 1")
    math(EXPR i_message "${i} + 2")
    list(GET examples ${i} command)
    list(GET examples ${i_status} status)
    list(GET examples ${i_message} message)
    literal_pattern("${command}" pattern)
    if(NOT rendered MATCHES "[ (]${pattern}[ ,.;)]")
        check_failed("the English manual page does not show: ${command}")
    endif()
    list(FIND transcripts "${command}" shown_with_output)
    if(NOT shown_with_output EQUAL -1)
        set(transcript "$ ${command}; echo $? test: ${message} ${status} ")
        string(FIND "${rendered}" "${transcript}" at)
        if(at EQUAL -1)
            check_failed("the English manual page does not show the transcript: ${transcript}")
        endif()
    endif()
    separate_arguments(argv UNIX_COMMAND "${command}")
    list(POP_FRONT argv)
    if(message STREQUAL "-")
        set(line "")
    else()
        set(line "${PROGRAM}: ${message}\n")
    endif()
    expect_run(${PROGRAM} ENV LC_ALL=C.UTF-8 ARGS ${argv} STATUS ${status} STDERR "${line}")
endforeach()
finish()
