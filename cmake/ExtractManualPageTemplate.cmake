# SPDX-License-Identifier: MIT
# cmake -DPO4A_UPDATEPO=prog -DSOURCE_DIR=dir -DPAGE=relative-path -DOUTPUT=file
#       -DVERSION=text -DCONTACT=address -DCOPYRIGHT_HOLDER=name -P ExtractManualPageTemplate.cmake
# Writes the translation template of a manual page.  References name the
# page without line numbers, so that an edit shifts nothing but its own
# entries, and the template carries the licence line of every project file.
file(REMOVE "${OUTPUT}")
execute_process(
    COMMAND "${PO4A_UPDATEPO}" --format man --master "${PAGE}" --master-charset UTF-8
        --po "${OUTPUT}" --porefs file
        --package-name quillbox --package-version "${VERSION}"
        "--copyright-holder=${COPYRIGHT_HOLDER}" --msgid-bugs-address "${CONTACT}"
    WORKING_DIRECTORY "${SOURCE_DIR}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
# po4a 0.69 announces on every run that its separate commands are deprecated.
string(REGEX REPLACE "[^\n]*is deprecated[^\n]*\n?" "" err "${err}")
if(NOT status EQUAL 0 OR NOT EXISTS "${OUTPUT}" OR NOT err STREQUAL "")
    message(FATAL_ERROR "po4a could not extract the template of ${PAGE} (${status}):\n${out}${err}")
endif()
file(READ "${OUTPUT}" template)
string(REGEX REPLACE "^# SOME DESCRIPTIVE TITLE\\.?\n"
    "# Translation template of the manual page ${PAGE}.\n" template "${template}")
file(WRITE "${OUTPUT}" "${template}")
set(TEMPLATE "${OUTPUT}")
include(${CMAKE_CURRENT_LIST_DIR}/TemplateLicence.cmake)
