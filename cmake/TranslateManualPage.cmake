# SPDX-License-Identifier: MIT
# cmake -DPO4A_TRANSLATE=prog -DPAGE=file -DPO=file -DOUTPUT=file
#       -Dname=value... -P TranslateManualPage.cmake
# Translates a manual page source with po4a, refusing a translation that is
# not complete, then fills in its @name@ placeholders from the values given,
# as configure_file does for the English page.
set(translated "${OUTPUT}.in")
file(REMOVE "${translated}")
execute_process(
    COMMAND "${PO4A_TRANSLATE}" --format man --master "${PAGE}" --master-charset UTF-8
        --po "${PO}" --localized "${translated}" --localized-charset UTF-8 --keep 100
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "[^\n]*is deprecated[^\n]*\n?" "" err "${err}")
if(NOT status EQUAL 0 OR NOT EXISTS "${translated}" OR NOT err STREQUAL "")
    message(FATAL_ERROR "po4a could not translate ${PAGE} with ${PO} (${status}):\n${out}${err}")
endif()

configure_file("${translated}" "${OUTPUT}" @ONLY)
