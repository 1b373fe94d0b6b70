# SPDX-License-Identifier: MIT
# cmake -DMSGCMP=prog -DPO=file -DTEMPLATE=file -DBUILD_DIR=dir
#       [-DPO_NAME=path -DTEMPLATE_NAME=path -DUPDATE_TARGET=target]
#       -P CheckTranslationCoverage.cmake
# Fails unless the translation has a finished entry for every key of the
# template and no live entry that the template lacks.  The optional names,
# for the message, default to those of the message catalogue.
execute_process(COMMAND "${MSGCMP}" "${PO}" "${TEMPLATE}"
    RESULT_VARIABLE missing_status ERROR_VARIABLE missing_text)
execute_process(COMMAND "${MSGCMP}" --use-untranslated --use-fuzzy "${TEMPLATE}" "${PO}"
    RESULT_VARIABLE stale_status ERROR_VARIABLE stale_text)
if(NOT missing_status EQUAL 0 OR NOT stale_status EQUAL 0)
    if(NOT DEFINED PO_NAME)
        get_filename_component(name "${PO}" NAME)
        set(PO_NAME "po/${name}")
    endif()
    if(NOT DEFINED TEMPLATE_NAME)
        set(TEMPLATE_NAME po/quillbox.pot)
    endif()
    if(NOT DEFINED UPDATE_TARGET)
        set(UPDATE_TARGET quillbox-update-po)
    endif()
    message(FATAL_ERROR
        "${PO_NAME} does not match ${TEMPLATE_NAME}:\n${missing_text}${stale_text}"
        "Merge the template with\n"
        "    cmake --build ${BUILD_DIR} --target ${UPDATE_TARGET}\n"
        "then translate every empty or fuzzy entry of ${PO_NAME}.")
endif()
