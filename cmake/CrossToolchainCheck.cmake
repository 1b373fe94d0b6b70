# SPDX-License-Identifier: MIT
# The launcher is a deliverable, not an option: configuring fails in one
# clear line when what builds or runs it is missing.
# The compilers and resource tools are those that cmake/mingw-w64-x86_64.cmake
# names; strip makes the distributors' copy of Orvane.exe.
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

foreach(tool MINGW_CC MINGW_CXX MINGW_WINDRES MINGW_WINDMC MINGW_STRIP WINE_PROGRAM WINESERVER_PROGRAM WINEBOOT_PROGRAM)
    if(NOT ${tool})
        message(FATAL_ERROR "Orvane.exe cannot be built or tested: ${tool} not found (install g++-mingw-w64-x86-64, binutils-mingw-w64-x86-64 and wine64, or run tools/bootstrap.sh)")
    endif()
endforeach()

# The icon is rendered from its SVG design and packed by the build.
find_program(RSVG_CONVERT rsvg-convert)
find_program(ICOTOOL icotool)
if(NOT RSVG_CONVERT)
    message(FATAL_ERROR "Orvane.exe cannot be built: rsvg-convert not found (install librsvg2-bin, or run tools/bootstrap.sh)")
endif()
if(NOT ICOTOOL)
    message(FATAL_ERROR "Orvane.exe cannot be built: icotool not found (install icoutils, or run tools/bootstrap.sh)")
endif()
