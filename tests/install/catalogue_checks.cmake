# SPDX-License-Identifier: MIT
# cmake -DEXTRACTED= -DPO_DIR= -DLANGUAGES=a,b... -DMSGCMP= -DCHECKS_DIR= -DQUOTE_SOURCE=
#       -DPAGE_EXTRACTED= -DPAGE_LANGUAGES=de,fr -DWORK_DIR= -P catalogue_checks.cmake
# The build's catalogue checks fail when they should: a template that lags
# behind the sources, a translation with an empty or a stale entry, and a
# quoting engine whose quotation-mark ids moved.  A new creation date or
# version alone is no difference.  The manual page's template and translations are
# checked by the same scripts.
include(${CMAKE_CURRENT_LIST_DIR}/InstallTestKit.cmake)
fresh_directory("${WORK_DIR}")

# expect_check(NAME SCRIPT PASS|FAIL defines...)
function(expect_check name script outcome)
    set(defines ${ARGN})
    list(TRANSFORM defines PREPEND -D)
    execute_process(COMMAND ${CMAKE_COMMAND} ${defines} -DBUILD_DIR=/the/build
        -P ${CHECKS_DIR}/${script}
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(outcome STREQUAL "PASS" AND NOT status EQUAL 0)
        set(problem "failed:\n${err}")
    elseif(outcome STREQUAL "FAIL" AND status EQUAL 0)
        set(problem "passed")
    elseif(outcome STREQUAL "FAIL" AND NOT err MATCHES "quillbox-update-(man-)?po|ExtractQuotationMarks")
        set(problem "failed without saying how to update:\n${err}")
    endif()
    if(problem)
        check_failed("${name}: ${script} ${problem}")
    endif()
endfunction()

file(READ "${EXTRACTED}" template)
set(t "${WORK_DIR}/template")
file(MAKE_DIRECTORY "${t}")

string(REGEX REPLACE "POT-Creation-Date: [^\\]*" "POT-Creation-Date: 1999-01-01 00:00+0000" redated "${template}")
file(WRITE "${t}/redated.pot" "${redated}")
expect_check("only the date differs" CheckCatalogueTemplate.cmake PASS
    EXTRACTED=${EXTRACTED} COMMITTED=${t}/redated.pot)
# A release raises the version of every template without changing a message.
string(REGEX REPLACE "Project-Id-Version: quillbox [^\\]*" "Project-Id-Version: quillbox 0.9.7" reversioned "${template}")
if(reversioned STREQUAL template)
    message(FATAL_ERROR "the template has no Project-Id-Version to change")
endif()
file(WRITE "${t}/reversioned.pot" "${reversioned}")
expect_check("only the version differs" CheckCatalogueTemplate.cmake PASS
    EXTRACTED=${EXTRACTED} COMMITTED=${t}/reversioned.pot)

string(REGEX REPLACE "\n[^\n]*\n(#, c-format\n)?msgid \"extra argument %s\"\nmsgstr \"\"\n" "" lagging "${template}")
if(lagging STREQUAL template)
    message(FATAL_ERROR "the template has no entry \"extra argument %s\" to take out")
endif()
file(WRITE "${t}/lagging.pot" "${lagging}")
expect_check("a key missing from the template" CheckCatalogueTemplate.cmake FAIL
    EXTRACTED=${EXTRACTED} COMMITTED=${t}/lagging.pot)
expect_check("a key only in the template" CheckCatalogueTemplate.cmake FAIL
    EXTRACTED=${t}/lagging.pot COMMITTED=${EXTRACTED})

# expect_incomplete_refused(LABEL PO TEMPLATE LAGGING ENTRY FLAGS NAMES...):
# the coverage check refuses PO with the translation of ENTRY emptied, with
# ENTRY marked fuzzy (FLAGS: its flag line as committed, "" for none), and
# against LAGGING, a template without an entry that PO still has.  NAMES are
# passed on to the check.
function(expect_incomplete_refused label po template lagging entry flags)
    file(READ "${po}" text)
    string(MAKE_C_IDENTIFIER "${label}" stem)
    string(REGEX REPLACE "(msgid \"${entry}\"\nmsgstr )\"[^\n]*\"" "\\1\"\"" untranslated "${text}")
    file(WRITE "${t}/${stem}-untranslated.po" "${untranslated}")
    expect_check("${label} with an empty entry" CheckTranslationCoverage.cmake FAIL
        MSGCMP=${MSGCMP} PO=${t}/${stem}-untranslated.po TEMPLATE=${template} ${ARGN})
    if(flags STREQUAL "")
        set(marked "#, fuzzy\n")
    else()
        string(REPLACE "#, " "#, fuzzy, " marked "${flags}")
    endif()
    string(REPLACE "${flags}msgid \"${entry}\"" "${marked}msgid \"${entry}\"" fuzzy "${text}")
    file(WRITE "${t}/${stem}-fuzzy.po" "${fuzzy}")
    expect_check("${label} with a fuzzy entry" CheckTranslationCoverage.cmake FAIL
        MSGCMP=${MSGCMP} PO=${t}/${stem}-fuzzy.po TEMPLATE=${template} ${ARGN})
    expect_check("${label} with a stale entry" CheckTranslationCoverage.cmake FAIL
        MSGCMP=${MSGCMP} PO=${po} TEMPLATE=${lagging} ${ARGN})
endfunction()

# Every catalogue carries the project's licence line, names its own
# language and says how it forms plurals; the template carries the licence
# line too.
function(expect_header name text)
    if(NOT text MATCHES "^# SPDX-License-Identifier: MIT\n" OR text MATCHES "same license")
        check_failed("${name}: the first line is not the MIT licence line, or the header names another licence")
    endif()
endfunction()
expect_header(quillbox.pot "${template}")

string(REPLACE "," ";" languages "${LANGUAGES}")
foreach(lang IN LISTS languages)
    set(name ${lang}.po)
    set(po "${PO_DIR}/${name}")
    file(READ "${po}" text)
    expect_header(${name} "${text}")
    if(NOT text MATCHES "\n\"Language: ${lang}\\\\n\"\n" OR NOT text MATCHES "\n\"Plural-Forms: nplurals=[1-6]; plural=[^\n]*;\\\\n\"\n")
        check_failed("${name}: the header lacks \"Language: ${lang}\" or a Plural-Forms line")
    endif()
    expect_check("${lang}.po as committed" CheckTranslationCoverage.cmake PASS
        MSGCMP=${MSGCMP} PO=${po} TEMPLATE=${EXTRACTED})
    expect_incomplete_refused("${lang}.po" ${po} ${EXTRACTED} ${t}/lagging.pot "write error" "")
endforeach()

# The manual page: its template without the entry of one heading, and each
# translation with that entry emptied or fuzzy.
set(page_names TEMPLATE_NAME=po/man/test.1.pot UPDATE_TARGET=quillbox-update-man-po)
file(READ "${PAGE_EXTRACTED}" page_template)
expect_header(test.1.pot "${page_template}")
string(REGEX REPLACE "\n[^\n]*\n[^\n]*\n#, no-wrap\nmsgid \"File tests\"\nmsgstr \"\"\n" "" page_lagging "${page_template}")
if(page_lagging STREQUAL page_template)
    message(FATAL_ERROR "the page's template has no entry \"File tests\" to take out")
endif()
file(WRITE "${t}/page-lagging.pot" "${page_lagging}")
expect_check("the page's template as extracted" CheckCatalogueTemplate.cmake PASS
    EXTRACTED=${PAGE_EXTRACTED} COMMITTED=${PO_DIR}/man/test.1.pot)
string(REGEX REPLACE "Project-Id-Version: quillbox [^\\]*" "Project-Id-Version: quillbox 0.9.7" page_reversioned "${page_template}")
if(page_reversioned STREQUAL page_template)
    message(FATAL_ERROR "the page's template has no Project-Id-Version to change")
endif()
file(WRITE "${t}/page-reversioned.pot" "${page_reversioned}")
expect_check("the page's template of another version" CheckCatalogueTemplate.cmake PASS
    EXTRACTED=${PAGE_EXTRACTED} COMMITTED=${t}/page-reversioned.pot)
expect_check("a heading missing from the page's template" CheckCatalogueTemplate.cmake FAIL
    EXTRACTED=${PAGE_EXTRACTED} COMMITTED=${t}/page-lagging.pot ${page_names})
string(REPLACE "," ";" page_languages "${PAGE_LANGUAGES}")
foreach(lang IN LISTS page_languages)
    set(po "${PO_DIR}/man/${lang}.po")
    expect_check("man/${lang}.po as committed" CheckTranslationCoverage.cmake PASS
        MSGCMP=${MSGCMP} PO=${po} TEMPLATE=${PAGE_EXTRACTED})
    expect_incomplete_refused("man/${lang}.po" ${po} ${PAGE_EXTRACTED} ${t}/page-lagging.pot
        "File tests" "#, no-wrap\n" ${page_names})
endforeach()

expect_check("the quoting engine" ExtractQuotationMarks.cmake PASS
    SOURCE=${QUOTE_SOURCE} RELATIVE=quote_engine.cpp OUTPUT=${t}/marks.pot)
file(READ "${QUOTE_SOURCE}" engine)
string(REPLACE "\"`\"" "\"<\"" moved "${engine}")
file(WRITE "${t}/moved_engine.cpp" "${moved}")
expect_check("a quoting engine without the opening id" ExtractQuotationMarks.cmake FAIL
    SOURCE=${t}/moved_engine.cpp RELATIVE=quote_engine.cpp OUTPUT=${t}/moved.pot)
finish()
