# SPDX-License-Identifier: MIT
# The identity of one release of the distribution, which both the launcher
# and the .wsl image carry: the ORVANE_* cache variables, checked, and
# identity.h in LAUNCHER_IDENTITY_DIR.
# It needs iconv and rsvg-convert, not the launcher's toolchain.
include_guard(GLOBAL)
find_program(RSVG_CONVERT rsvg-convert)
if(NOT RSVG_CONVERT)
    message(FATAL_ERROR " The distribution's icon cannot be read (rsvg-convert not found): install librsvg2-bin, or configure with -DBUILD_LAUNCHER=OFF -DBUILD_IMAGE=OFF to build test alone")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/LauncherIdentity.cmake)

# The identity of the launcher for one release of the distribution; the
# defaults are the built-in ones of LauncherIdentity.cmake (README.md lists
# what each changes).
set(ORVANE_REGISTRATION_NAME ${LAUNCHER_DEFAULT_REGISTRATION_NAME} CACHE STRING
    "Name under which Orvane.exe registers the distribution with WSL")
set(ORVANE_CONSOLE_TITLE "${LAUNCHER_DEFAULT_CONSOLE_TITLE}" CACHE STRING
    "Console title of Orvane.exe, UTF-8; also in its file description")
set(ORVANE_FIRST_BOOT_COMMAND "${LAUNCHER_DEFAULT_FIRST_BOOT_COMMAND}" CACHE STRING
    "Command line that Orvane.exe runs in the distribution once it is registered")
set(ORVANE_VERSION ${PROJECT_VERSION} CACHE STRING
    "Version of Orvane.exe and of its zip, up to four numbers")
set(ORVANE_COMPANY "${PROJECT_COPYRIGHT_HOLDER}" CACHE STRING
    "Company name and copyright holder in the version resource of Orvane.exe, UTF-8")
set(ORVANE_ICON ${LAUNCHER_DEFAULT_ICON} CACHE FILEPATH
    "SVG design of the icon of Orvane.exe")
set(LAUNCHER_IDENTITY_DIR ${PROJECT_BINARY_DIR}/identity)
write_launcher_identity(${LAUNCHER_IDENTITY_DIR})
