# SPDX-License-Identifier: MIT
# Where the installed program looks for its message catalogues: the install
# prefix's own locale directory (/usr/share/locale under /usr), so an
# installed program always finds the catalogues installed with it.
# QUILLBOX_LOCALEDIR follows CMAKE_INSTALL_PREFIX until it is set by hand.
include(GNUInstallDirs)
set(_quillbox_default_localedir "${CMAKE_INSTALL_PREFIX}/share/locale")
if(NOT DEFINED QUILLBOX_LOCALEDIR
        OR QUILLBOX_LOCALEDIR STREQUAL "${_QUILLBOX_DERIVED_LOCALEDIR}")
    set(QUILLBOX_LOCALEDIR "${_quillbox_default_localedir}" CACHE PATH
        "Directory that the test program binds for the quillbox catalogues" FORCE)
endif()
set(_QUILLBOX_DERIVED_LOCALEDIR "${_quillbox_default_localedir}" CACHE INTERNAL "")
unset(_quillbox_default_localedir)

# The install destination of the catalogues: relative to the prefix when the
# bound directory lies inside it, so that DESTDIR and CPack staging work.
string(LENGTH "${CMAKE_INSTALL_PREFIX}/" _quillbox_prefix_length)
string(SUBSTRING "${QUILLBOX_LOCALEDIR}/" 0 ${_quillbox_prefix_length} _quillbox_head)
if(_quillbox_head STREQUAL "${CMAKE_INSTALL_PREFIX}/")
    file(RELATIVE_PATH QUILLBOX_LOCALEDIR_DESTINATION "${CMAKE_INSTALL_PREFIX}" "${QUILLBOX_LOCALEDIR}")
else()
    set(QUILLBOX_LOCALEDIR_DESTINATION "${QUILLBOX_LOCALEDIR}")
endif()
unset(_quillbox_prefix_length)
unset(_quillbox_head)

# Where translators and packagers report problems (template header, Debian
# maintainer field).
set(QUILLBOX_CONTACT "maintainers@quillbox.invalid" CACHE STRING
    "Mail address for reports about the quillbox catalogues and packages")
