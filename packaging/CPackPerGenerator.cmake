# SPDX-License-Identifier: MIT
# Read by cpack once for each generator: the Debian package holds the test
# program (component "utility") under /usr, the zip holds the launcher for
# distributors (component "launcher") at its top level.

# First of all, before cpack starts any process, the signing password's
# variable leaves its environment.
include(${CPACK_QUILLBOX_SOURCE_DIR}/packaging/SigningPassword.cmake)
signing_password_take()
list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 _build_tree)
list(GET CPACK_INSTALL_CMAKE_PROJECTS 1 _project)

# Every member of a package carries the time of the last commit, so that two
# builds of one commit give the same bytes; the zip's DOS times are local
# times, so they are taken in UTC.
include(${CPACK_QUILLBOX_SOURCE_DIR}/cmake/SourceDate.cmake)
quillbox_source_date(_epoch ${CPACK_QUILLBOX_SOURCE_DIR} "${CPACK_QUILLBOX_GIT}")
if(NOT _epoch STREQUAL "")
    set(ENV{SOURCE_DATE_EPOCH} ${_epoch})
endif()
set(ENV{TZ} UTC)
# The folders that cpack makes, and the members of the Debian package's ar
# archive, take their modes from the umask; only 022 gives the modes that
# Debian's tools give.
execute_process(COMMAND sh -c umask OUTPUT_VARIABLE _umask OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _umask MATCHES "^0*22$")
    message(FATAL_ERROR " cpack runs under umask ${_umask}, which would go into the modes of the packages' files and folders; run it under umask 022: umask 022 && cpack")
endif()

if(CPACK_GENERATOR STREQUAL "DEB")
    # The program binds the catalogue directory it was configured with, so
    # only a tree configured for /usr can make the package.  (The leading
    # blank keeps cmake from breaking the line.)
    if(NOT CPACK_QUILLBOX_INSTALL_PREFIX STREQUAL CPACK_QUILLBOX_PACKAGE_PREFIX
            OR NOT CPACK_QUILLBOX_LOCALEDIR STREQUAL "${CPACK_QUILLBOX_PACKAGE_PREFIX}/share/locale")
        set(_release ${CPACK_QUILLBOX_SOURCE_DIR}/build-release)
        message(FATAL_ERROR " The Debian package installs under /usr, but this tree is configured for ${CPACK_QUILLBOX_INSTALL_PREFIX} with its catalogues in ${CPACK_QUILLBOX_LOCALEDIR}; make it in a tree of its own: cmake -S ${CPACK_QUILLBOX_SOURCE_DIR} -B ${_release} -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF && cmake --build ${_release} -j && cd ${_release} && umask 022 && cpack -G DEB")
    endif()
    set(CPACK_INSTALL_CMAKE_PROJECTS "${_build_tree};${_project};utility;/")
    # dpkg-shlibdeps reads the dependencies of the package's architecture.
    set(ENV{DEB_HOST_ARCH} ${CPACK_QUILLBOX_DEB_ARCH})
    set(CPACK_PACKAGING_INSTALL_PREFIX ${CPACK_QUILLBOX_PACKAGE_PREFIX})
elseif(CPACK_GENERATOR STREQUAL "ZIP")
    set(CPACK_INSTALL_CMAKE_PROJECTS "${_build_tree};${_project};launcher;/")
    set(CPACK_PACKAGING_INSTALL_PREFIX "/")
    set(CPACK_PACKAGE_FILE_NAME "Orvane-${CPACK_QUILLBOX_LAUNCHER_VERSION}-win64")
    set(CPACK_POST_BUILD_SCRIPTS ${CPACK_QUILLBOX_ZIP_ORDER})
    # The app package comes after the zip, from the zip's Orvane.exe.
    if(CPACK_QUILLBOX_APP_PACKAGE)
        list(APPEND CPACK_POST_BUILD_SCRIPTS ${CPACK_QUILLBOX_APP_PACKAGE})
    endif()
    # With a code-signing key, Orvane.exe is signed once staged and stripped.
    if(CPACK_QUILLBOX_SIGN_KIND)
        set(CPACK_PRE_BUILD_SCRIPTS ${CPACK_QUILLBOX_SIGN_SCRIPT})
    endif()
endif()
