# SPDX-License-Identifier: MIT
# cmake -DLOCALIZATION=cmake/Localization.cmake -P locale_directory.cmake
# The catalogue directory that the program binds follows the install prefix:
# /usr/share/locale under /usr, PREFIX/share/locale under any other prefix,
# and a directory set by hand wins.  Catalogues install relative to the
# prefix whenever the directory lies inside it.
include(${CMAKE_CURRENT_LIST_DIR}/InstallTestKit.cmake)
if(DEFINED CASE_PREFIX)
    # One case, run in a fresh cmake so that no cache entry carries over.
    set(CMAKE_INSTALL_PREFIX "${CASE_PREFIX}")
    set(CMAKE_INSTALL_LIBDIR lib)
    include(${LOCALIZATION})
    message("${QUILLBOX_LOCALEDIR}|${QUILLBOX_LOCALEDIR_DESTINATION}")
    return()
endif()

function(expect_localedir prefix expected)
    execute_process(COMMAND ${CMAKE_COMMAND} -DLOCALIZATION=${LOCALIZATION}
        -DCASE_PREFIX=${prefix} ${ARGN} -P ${CMAKE_CURRENT_LIST_FILE}
        RESULT_VARIABLE status ERROR_VARIABLE answer)
    string(STRIP "${answer}" answer)
    if(NOT status EQUAL 0 OR NOT answer STREQUAL "${expected}")
        check_failed("prefix ${prefix} ${ARGN}: [${answer}], expected [${expected}]")
    endif()
endfunction()
expect_localedir(/usr "/usr/share/locale|share/locale")
expect_localedir(/usr/local "/usr/local/share/locale|share/locale")
expect_localedir(/opt/quillbox "/opt/quillbox/share/locale|share/locale")
expect_localedir(/opt/quillbox "/srv/locale|/srv/locale" -DQUILLBOX_LOCALEDIR=/srv/locale)
expect_localedir(/opt/quillbox "/opt/quillbox/lang|lang" -DQUILLBOX_LOCALEDIR=/opt/quillbox/lang)
finish()
