# SPDX-License-Identifier: MIT
# cmake -DMSGCMP=prog -DPO=file -DTEMPLATE=file -DBUILD_DIR=dir -P CheckTranslationCoverage.cmake
# Fails unless the translation has a finished entry for every key of the
# template and no live entry that the template lacks.
execute_process(COMMAND "${MSGCMP}" "${PO}" "${TEMPLATE}"
    RESULT_VARIABLE missing_status ERROR_VARIABLE missing_text)
execute_process(COMMAND "${MSGCMP}" --use-untranslated --use-fuzzy "${TEMPLATE}" "${PO}"
    RESULT_VARIABLE stale_status ERROR_VARIABLE stale_text)
if(NOT missing_status EQUAL 0 OR NOT stale_status EQUAL 0)
    get_filename_component(name "${PO}" NAME)
    message(FATAL_ERROR
        "po/${name} does not match po/quillbox.pot:\n${missing_text}${stale_text}"
        "Merge the template with\n"
        "    cmake --build ${BUILD_DIR} --target quillbox-update-po\n"
        "then translate every empty or fuzzy entry of po/${name}.")
endif()
