# SPDX-License-Identifier: MIT
# cmake -DEXTRACTED= -DPO_DIR= -DLANGUAGES=de,fr -DMSGCMP= -DCHECKS_DIR= -DQUOTE_SOURCE= -DWORK_DIR= -P catalogue_checks.cmake
# The build's catalogue checks fail when they should: a template that lags
# behind the sources, a translation with an empty or a stale entry, and a
# quoting engine whose quotation-mark ids moved.  A new creation date alone
# is no difference.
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
    elseif(outcome STREQUAL "FAIL" AND NOT err MATCHES "quillbox-update-po|ExtractQuotationMarks")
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

string(REGEX REPLACE "\n[^\n]*\n(#, c-format\n)?msgid \"extra argument %s\"\nmsgstr \"\"\n" "" lagging "${template}")
if(lagging STREQUAL template)
    message(FATAL_ERROR "the template has no entry \"extra argument %s\" to take out")
endif()
file(WRITE "${t}/lagging.pot" "${lagging}")
expect_check("a key missing from the template" CheckCatalogueTemplate.cmake FAIL
    EXTRACTED=${EXTRACTED} COMMITTED=${t}/lagging.pot)
expect_check("a key only in the template" CheckCatalogueTemplate.cmake FAIL
    EXTRACTED=${t}/lagging.pot COMMITTED=${EXTRACTED})

string(REPLACE "," ";" languages "${LANGUAGES}")
foreach(lang IN LISTS languages)
    set(po "${PO_DIR}/${lang}.po")
    expect_check("${lang}.po as committed" CheckTranslationCoverage.cmake PASS
        MSGCMP=${MSGCMP} PO=${po} TEMPLATE=${EXTRACTED})
    file(READ "${po}" text)
    string(REGEX REPLACE "(msgid \"write error\"\nmsgstr )\"[^\n]*\"" "\\1\"\"" untranslated "${text}")
    file(WRITE "${t}/${lang}-untranslated.po" "${untranslated}")
    expect_check("${lang}.po with an empty entry" CheckTranslationCoverage.cmake FAIL
        MSGCMP=${MSGCMP} PO=${t}/${lang}-untranslated.po TEMPLATE=${EXTRACTED})
    string(REPLACE "msgid \"write error\"\nmsgstr " "#, fuzzy\nmsgid \"write error\"\nmsgstr " fuzzy "${text}")
    file(WRITE "${t}/${lang}-fuzzy.po" "${fuzzy}")
    expect_check("${lang}.po with a fuzzy entry" CheckTranslationCoverage.cmake FAIL
        MSGCMP=${MSGCMP} PO=${t}/${lang}-fuzzy.po TEMPLATE=${EXTRACTED})
    expect_check("${lang}.po with a stale entry" CheckTranslationCoverage.cmake FAIL
        MSGCMP=${MSGCMP} PO=${po} TEMPLATE=${t}/lagging.pot)
endforeach()

expect_check("the quoting engine" ExtractQuotationMarks.cmake PASS
    SOURCE=${QUOTE_SOURCE} RELATIVE=quote_engine.cpp OUTPUT=${t}/marks.pot)
file(READ "${QUOTE_SOURCE}" engine)
string(REPLACE "\"`\"" "\"<\"" moved "${engine}")
file(WRITE "${t}/moved_engine.cpp" "${moved}")
expect_check("a quoting engine without the opening id" ExtractQuotationMarks.cmake FAIL
    SOURCE=${t}/moved_engine.cpp RELATIVE=quote_engine.cpp OUTPUT=${t}/moved.pot)
finish()
