# SPDX-License-Identifier: MIT
# Debian's cross compilers (g++-TRIPLET) for the Debian architecture
# DEB_HOST_ARCH, given with -DDEB_HOST_ARCH=arm64 for example; its GNU
# triplet and CPU are dpkg-architecture's.
if(NOT DEB_HOST_ARCH)
    message(FATAL_ERROR "cmake/toolchains/debian.cmake needs -DDEB_HOST_ARCH=ARCH, a Debian architecture")
endif()
# try_compile's projects read this file too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DEB_HOST_ARCH)
foreach(field GNU_TYPE GNU_CPU)
    execute_process(COMMAND dpkg-architecture -a${DEB_HOST_ARCH} -qDEB_HOST_${field}
        OUTPUT_VARIABLE _debian_${field} OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_QUIET RESULT_VARIABLE _debian_status)
    if(NOT _debian_status EQUAL 0 OR NOT _debian_${field})
        message(FATAL_ERROR "dpkg-architecture (dpkg-dev) knows no Debian architecture ${DEB_HOST_ARCH}")
    endif()
endforeach()
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${_debian_GNU_CPU})
set(CMAKE_C_COMPILER ${_debian_GNU_TYPE}-gcc)
set(CMAKE_CXX_COMPILER ${_debian_GNU_TYPE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${_debian_GNU_TYPE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
