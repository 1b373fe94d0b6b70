# SPDX-License-Identifier: MIT
# cmake -DEXTRACTED=file -DCOMMITTED=file -DBUILD_DIR=dir -P CheckCatalogueTemplate.cmake
# Fails when the template extracted from the sources differs from the
# committed one in anything but its creation date.
function(read_template path out)
    file(READ "${path}" text)
    string(REGEX REPLACE "\"POT-Creation-Date: [^\n]*\n" "" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(NOT EXISTS "${COMMITTED}")
    set(committed "")
else()
    read_template("${COMMITTED}" committed)
endif()
read_template("${EXTRACTED}" extracted)
if(NOT committed STREQUAL extracted)
    message(FATAL_ERROR
        "po/quillbox.pot does not match the message keys in the sources.\n"
        "Update it and merge it into the translations with\n"
        "    cmake --build ${BUILD_DIR} --target quillbox-update-po\n"
        "then translate the new or changed entries in po/*.po (msgmerge marks them "
        "fuzzy or leaves them empty) and commit po/.")
endif()
