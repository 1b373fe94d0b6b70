# SPDX-License-Identifier: MIT
# What builds, packs and runs the launcher: with any of it missing,
# configuring stops in one line that says what to install, or how to build
# the utility alone.  The compilers and resource tools are those that
# cmake/mingw-w64-x86_64.cmake names; strip makes the distributors' copy of
# Orvane.exe; the icon is rendered from its SVG design.
find_program(MINGW_CC x86_64-w64-mingw32-gcc)
find_program(MINGW_CXX x86_64-w64-mingw32-g++)
find_program(MINGW_WINDRES x86_64-w64-mingw32-windres)
find_program(MINGW_WINDMC x86_64-w64-mingw32-windmc)
find_program(MINGW_STRIP x86_64-w64-mingw32-strip)
find_program(WINE_PROGRAM NAMES wine wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(WINE_PROGRAM NAMES wine wine64)
find_program(WINESERVER_PROGRAM NAMES wineserver PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(WINESERVER_PROGRAM NAMES wineserver)
find_program(WINEBOOT_PROGRAM NAMES wineboot PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(WINEBOOT_PROGRAM NAMES wineboot)
find_program(RSVG_CONVERT rsvg-convert)
find_program(ICOTOOL icotool)

set(_launcher_missing "")
foreach(tool MINGW_CC MINGW_CXX MINGW_WINDRES MINGW_WINDMC MINGW_STRIP
        WINE_PROGRAM WINESERVER_PROGRAM WINEBOOT_PROGRAM RSVG_CONVERT ICOTOOL)
    if(NOT ${tool})
        list(APPEND _launcher_missing ${tool})
    endif()
endforeach()
if(_launcher_missing)
    list(JOIN _launcher_missing ", " _launcher_missing)
    # The leading blank keeps cmake from breaking the line.
    message(FATAL_ERROR " Orvane.exe cannot be built or tested (${_launcher_missing} not found): install g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64 icoutils librsvg2-bin, or configure with -DBUILD_LAUNCHER=OFF to build test alone")
endif()
