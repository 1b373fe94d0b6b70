# SPDX-License-Identifier: MIT
# What makes and checks the .wsl image: libarchive for the programs of
# wslimage/, rsvg-convert and icotool for its icon.  With any of it missing,
# configuring stops in one line that says what to install, or how to build
# without the image.
find_package(LibArchive QUIET)
find_program(RSVG_CONVERT rsvg-convert)
find_program(ICOTOOL icotool)
set(_image_missing "")
if(NOT LibArchive_FOUND)
    list(APPEND _image_missing libarchive)
endif()
foreach(tool RSVG_CONVERT ICOTOOL)
    if(NOT ${tool})
        list(APPEND _image_missing ${tool})
    endif()
endforeach()
if(_image_missing)
    list(JOIN _image_missing ", " _image_missing)
    message(FATAL_ERROR " The .wsl image cannot be made (${_image_missing} not found): install libarchive-dev libarchive-tools icoutils librsvg2-bin, or configure with -DBUILD_IMAGE=OFF")
endif()
