# The Windows side is its own CMake build with the mingw-w64 toolchain.
# It installs Orvane.exe and the test programs into windows/ of this tree.
include(ExternalProject)
set(WINDOWS_OUTPUT_DIR ${PROJECT_BINARY_DIR}/windows)
ExternalProject_Add(windows_build
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/cross
    BINARY_DIR ${PROJECT_BINARY_DIR}/cross
    INSTALL_DIR ${WINDOWS_OUTPUT_DIR}
    CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
        -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
        -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
        -DPROJECT_ROOT=${PROJECT_SOURCE_DIR}
        -DBUILD_TESTING=${BUILD_TESTING}
    BUILD_ALWAYS TRUE
    USES_TERMINAL_BUILD TRUE)
set(ORVANE_EXE ${WINDOWS_OUTPUT_DIR}/bin/Orvane.exe)
