# SPDX-License-Identifier: MIT
# Read by cpack once for each generator: the Debian package holds the test
# program (component "utility"), the zip holds the launcher for distributors
# (component "launcher") at its top level.
list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 _build_tree)
list(GET CPACK_INSTALL_CMAKE_PROJECTS 1 _project)
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_INSTALL_CMAKE_PROJECTS "${_build_tree};${_project};utility;/")
elseif(CPACK_GENERATOR STREQUAL "ZIP")
    set(CPACK_INSTALL_CMAKE_PROJECTS "${_build_tree};${_project};launcher;/")
    set(CPACK_PACKAGING_INSTALL_PREFIX "/")
    set(CPACK_PACKAGE_FILE_NAME "Orvane-${CPACK_PACKAGE_VERSION}-win64")
endif()
