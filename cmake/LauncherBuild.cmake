# SPDX-License-Identifier: MIT
# The Windows side is its own CMake build with the mingw-w64 toolchain.
# It installs Orvane.exe and the test programs into windows/ of this tree,
# and nowhere else: its install step ignores DESTDIR, so that installing this
# tree (make install DESTDIR=..., cpack's staging, which rebuilds it first)
# never carries the Windows files along.  "cmake --install" rather than the
# install target, which a sub-make would run with the caller's DESTDIR.
include(ExternalProject)

# The identity (ORVANE_*) is set by DistributionIdentity.cmake.

# launcher_cross_build(TARGET BINARY_DIR INSTALL_DIR IDENTITY_DIR TESTING):
# the Windows build as TARGET, with the identity header of IDENTITY_DIR and
# the icon ORVANE_ICON; TESTING ON builds the test programs too.
function(launcher_cross_build target binary_dir install_dir identity_dir testing)
    ExternalProject_Add(${target}
        SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/cross
        BINARY_DIR ${binary_dir}
        INSTALL_DIR ${install_dir}
        CMAKE_ARGS
            -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
            -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
            -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
            -DPROJECT_ROOT=${PROJECT_SOURCE_DIR}
            -DBUILD_TESTING=${testing}
        CMAKE_CACHE_ARGS
            -DORVANE_IDENTITY_DIR:PATH=${identity_dir}
            -DORVANE_ICON:FILEPATH=${ORVANE_ICON}
        INSTALL_COMMAND ${CMAKE_COMMAND} -E env --unset=DESTDIR ${CMAKE_COMMAND} --install <BINARY_DIR>
        BUILD_ALWAYS TRUE
        USES_TERMINAL_BUILD TRUE)
endfunction()

set(WINDOWS_OUTPUT_DIR ${PROJECT_BINARY_DIR}/windows)
launcher_cross_build(windows_build ${PROJECT_BINARY_DIR}/cross ${WINDOWS_OUTPUT_DIR}
    ${LAUNCHER_IDENTITY_DIR} ${BUILD_TESTING})
set(ORVANE_EXE ${WINDOWS_OUTPUT_DIR}/bin/Orvane.exe)

# The launcher tests run Orvane.exe under Wine in prefixes of this tree, never
# in the home folder.  Making a prefix is slow, so it happens once; putting the
# current wslapi.dll double into it (and into its variants) on every build.
if(BUILD_TESTING)
    set(WINE_TEST_PREFIX ${PROJECT_BINARY_DIR}/wine/prefix)
    set(WINE_PREFIX_SCRIPT ${PROJECT_SOURCE_DIR}/tests/launcher/wine_prefix.sh)
    set(WINE_SCRIPT_ENV ${CMAKE_COMMAND} -E env WINE=${WINE_PROGRAM} WINESERVER=${WINESERVER_PROGRAM})
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/wine/prefix.stamp
        COMMAND ${WINE_SCRIPT_ENV} bash ${WINE_PREFIX_SCRIPT} create ${WINE_TEST_PREFIX}
        COMMAND ${CMAKE_COMMAND} -E touch ${PROJECT_BINARY_DIR}/wine/prefix.stamp
        DEPENDS ${WINE_PREFIX_SCRIPT}
        COMMENT "Making the Wine prefix of the launcher tests"
        VERBATIM)
    add_custom_target(wine_prefix ALL
        COMMAND ${WINE_SCRIPT_ENV} bash ${WINE_PREFIX_SCRIPT} install ${WINE_TEST_PREFIX}
            ${WINDOWS_OUTPUT_DIR}/double
        DEPENDS ${PROJECT_BINARY_DIR}/wine/prefix.stamp
        COMMENT "Putting the wslapi.dll double into the Wine prefixes"
        VERBATIM)
    add_dependencies(wine_prefix windows_build)
endif()
