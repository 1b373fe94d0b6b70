# SPDX-License-Identifier: MIT
# cmake -DEXTRACTED=file -DCOMMITTED=file -DBUILD_DIR=dir
#       [-DTEMPLATE_NAME=path -DSOURCES=text -DUPDATE_TARGET=target -DTRANSLATIONS=glob]
#       -P CheckCatalogueTemplate.cmake
# Fails when the template extracted from the sources differs from the
# committed one in anything but its creation date, its address for
# reports, which a distributor's QUILLBOX_CONTACT changes, and the
# project's version, which a release changes without changing a message.
# The optional names, for the message, default to those of the message
# catalogue.
function(read_template path out)
    file(READ "${path}" text)
    string(REGEX REPLACE "\"(POT-Creation-Date|Report-Msgid-Bugs-To|Project-Id-Version): [^\n]*\n" "" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(NOT DEFINED TEMPLATE_NAME)
    set(TEMPLATE_NAME po/quillbox.pot)
endif()
if(NOT DEFINED SOURCES)
    set(SOURCES "the message keys in the sources")
endif()
if(NOT DEFINED UPDATE_TARGET)
    set(UPDATE_TARGET quillbox-update-po)
endif()
if(NOT DEFINED TRANSLATIONS)
    set(TRANSLATIONS "po/*.po")
endif()

if(NOT EXISTS "${COMMITTED}")
    set(committed "")
else()
    read_template("${COMMITTED}" committed)
endif()
read_template("${EXTRACTED}" extracted)
if(NOT committed STREQUAL extracted)
    message(FATAL_ERROR
        "${TEMPLATE_NAME} does not match ${SOURCES}.\n"
        "Update it and merge it into the translations with\n"
        "    cmake --build ${BUILD_DIR} --target ${UPDATE_TARGET}\n"
        "then translate the new or changed entries in ${TRANSLATIONS} (msgmerge marks them "
        "fuzzy or leaves them empty) and commit po/.")
endif()
