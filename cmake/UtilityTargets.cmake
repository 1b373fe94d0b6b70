# SPDX-License-Identifier: MIT
# Every target of the utility exists twice in a native build: as shipped,
# and built with AddressSanitizer and UndefinedBehaviorSanitizer for the
# tests.  The sanitized copies carry the suffix UTILITY_SAN_VARIANT ("-san")
# and put their programs in san/; a tree without tests leaves them out of
# "all".  Loops over the copies go through foreach(v "" ${UTILITY_SAN_VARIANT}).
# Sanitizers are for the build machine: a cross build has the shipped
# copies only.
if(CMAKE_CROSSCOMPILING)
    set(UTILITY_SAN_VARIANT "")
else()
    set(UTILITY_SAN_VARIANT "-san")
endif()
set(UTILITY_WARNINGS -Wall -Wextra)
set(UTILITY_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
# No exceptions or RTTI and a static C++ runtime: at run time the program
# needs nothing but the C library.
set(UTILITY_CXX_FLAGS -fno-exceptions -fno-rtti)

# The Debian architecture of the compiler's target: the package's, and the
# one whose build flags a Debian package of it would take.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
    OUTPUT_VARIABLE _utility_gnu_type OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND dpkg-architecture -t ${_utility_gnu_type} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE QUILLBOX_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT QUILLBOX_DEB_ARCH)
    message(FATAL_ERROR "No Debian architecture for the compiler's target ${_utility_gnu_type}: dpkg-architecture (dpkg-dev) is needed")
endif()

# The shipped copies carry Debian's hardening in every optimised build,
# since _FORTIFY_SOURCE needs the optimiser.  Immediate binding (-z now) is
# left out on purpose: it resolves all of the program's 44 libc imports at
# every start (the floor of bench/ has 13), where lazy binding resolves the
# few that a run calls.  Measured with callgrind, it adds about 20,800
# instructions to every run: 141,600 against 120,800 for "5 -lt 7" in the C
# locale, a sixth more.
# Every tree takes the flags of dpkg-buildflags for its architecture with
# hardening=+all,-bindnow, as a Debian package of this release would; the
# optimisation, debugging and file-prefix flags are the build type's and
# the tree's own.  A flag that the compiler refuses or warns about is left
# out, never passed.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
set(_utility_compile_candidates "")
set(_utility_link_candidates "")
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${QUILLBOX_DEB_ARCH}
            DEB_BUILD_MAINT_OPTIONS=hardening=+all,-bindnow dpkg-buildflags --get ${kind}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed: dpkg-dev is needed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(O|g|ffile-prefix-map=|fdebug-prefix-map=|fmacro-prefix-map=)")
    if(kind STREQUAL "LDFLAGS")
        list(APPEND _utility_link_candidates ${flags})
    else()
        list(APPEND _utility_compile_candidates ${flags})
    endif()
endforeach()
set(UTILITY_HARDENING_FLAGS "")
set(UTILITY_HARDENING_LINK_FLAGS "")
foreach(flag IN LISTS _utility_compile_candidates)
    string(MAKE_C_IDENTIFIER "UTILITY_HAS${flag}" var)
    # Optimised and with the flags before it, as they are used: fortify warns
    # without the optimiser, -Werror=format-security without -Wformat.
    list(JOIN UTILITY_HARDENING_FLAGS " " accepted)
    set(CMAKE_REQUIRED_FLAGS "-O2 -Werror ${accepted}")
    check_cxx_compiler_flag(${flag} ${var})
    unset(CMAKE_REQUIRED_FLAGS)
    if(${var})
        list(APPEND UTILITY_HARDENING_FLAGS ${flag})
    endif()
endforeach()
foreach(flag IN LISTS _utility_link_candidates)
    string(MAKE_C_IDENTIFIER "UTILITY_LINKS${flag}" var)
    check_linker_flag(CXX ${flag} ${var})
    if(${var})
        list(APPEND UTILITY_HARDENING_LINK_FLAGS ${flag})
    endif()
endforeach()
message(STATUS "Hardening of test: ${UTILITY_HARDENING_FLAGS} ${UTILITY_HARDENING_LINK_FLAGS}")
set(_utility_optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
# The shipped files name no folder of the machine that built them.
set(UTILITY_PREFIX_MAP_FLAGS -ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)

function(_utility_variant_flags target variant)
    target_compile_options(${target} PRIVATE ${UTILITY_WARNINGS})
    if(variant STREQUAL "-san")
        target_compile_options(${target} PRIVATE ${UTILITY_SAN_FLAGS})
        target_link_options(${target} PRIVATE ${UTILITY_SAN_FLAGS})
        if(NOT BUILD_TESTING)
            set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
        endif()
    else()
        # What is shipped: the plain copies of the libraries and programs.
        target_compile_options(${target} PRIVATE ${UTILITY_PREFIX_MAP_FLAGS}
            $<${_utility_optimised}:${UTILITY_HARDENING_FLAGS}>)
        target_link_options(${target} PRIVATE $<${_utility_optimised}:${UTILITY_HARDENING_LINK_FLAGS}>)
    endif()
endfunction()

# utility_library(NAME SOURCES... [LINK libs...])
# Static library NAME and NAME-san; LINK names other utility libraries.
function(utility_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
    foreach(v "" ${UTILITY_SAN_VARIANT})
        add_library(${name}${v} STATIC ${ARG_SOURCES})
        target_include_directories(${name}${v} PUBLIC ${PROJECT_SOURCE_DIR})
        target_compile_options(${name}${v} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${UTILITY_CXX_FLAGS}>)
        _utility_variant_flags(${name}${v} "${v}")
        foreach(l IN LISTS ARG_LINK)
            target_link_libraries(${name}${v} PUBLIC ${l}${v})
        endforeach()
    endforeach()
endfunction()

# utility_program(TARGET OUTPUT_NAME SOURCES... LINK libs...)
# The program in the build tree's root, its sanitized copy in san/.
function(utility_program target output)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
    foreach(v "" ${UTILITY_SAN_VARIANT})
        add_executable(${target}${v} ${ARG_SOURCES})
        set_target_properties(${target}${v} PROPERTIES OUTPUT_NAME ${output})
        if(v STREQUAL "-san")
            set_target_properties(${target}${v} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/san)
        else()
            set_target_properties(${target}${v} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
            target_link_options(${target}${v} PRIVATE -static-libstdc++ -static-libgcc -Wl,--as-needed)
        endif()
        target_compile_options(${target}${v} PRIVATE ${UTILITY_CXX_FLAGS})
        _utility_variant_flags(${target}${v} "${v}")
        foreach(l IN LISTS ARG_LINK)
            target_link_libraries(${target}${v} PRIVATE ${l}${v})
        endforeach()
    endforeach()
endfunction()

# discover_gtests_with_env(TARGET LABEL PREFIX ENV...)
# Makes each case of GoogleTest program TARGET a CTest test labelled LABEL.
# gtest_discover_tests mangles list-valued properties, so the environment
# travels through the target's emulator ("cmake -E env ..." and, in a cross
# build, the tree's own emulator), which both the listing and every run go
# through.
function(discover_gtests_with_env target label prefix)
    set(emulator ${CMAKE_COMMAND} -E env ${ARGN} ${CMAKE_CROSSCOMPILING_EMULATOR})
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
    gtest_discover_tests(${target}
        TEST_PREFIX "${prefix}"
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS ${label})
endfunction()

# utility_gtest(NAME SOURCES... LINK libs... [ENV ...])
# A GoogleTest program in both variants; each case becomes a CTest test
# labelled "utility", the sanitized ones prefixed "san.".  ENV entries may use
# @VARIANT_DIR@, replaced by the directory that holds that variant's programs.
function(utility_gtest name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINK;ENV" ${ARGN})
    foreach(v "" ${UTILITY_SAN_VARIANT})
        add_executable(${name}${v} ${ARG_SOURCES})
        _utility_variant_flags(${name}${v} "${v}")
        target_link_libraries(${name}${v} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock testkit)
        foreach(l IN LISTS ARG_LINK)
            if(TARGET ${l}${v})
                target_link_libraries(${name}${v} PRIVATE ${l}${v})
            else()
                target_link_libraries(${name}${v} PRIVATE ${l})
            endif()
        endforeach()
        if(v STREQUAL "-san")
            set(dir ${PROJECT_BINARY_DIR}/san)
            set(prefix "san.")
        else()
            set(dir ${PROJECT_BINARY_DIR})
            set(prefix "")
        endif()
        set(env "")
        foreach(e IN LISTS ARG_ENV)
            string(REPLACE "@VARIANT_DIR@" "${dir}" e "${e}")
            list(APPEND env "${e}")
        endforeach()
        list(APPEND env "ASAN_OPTIONS=detect_leaks=1" "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
        discover_gtests_with_env(${name}${v} utility "${prefix}" ${env})
    endforeach()
endfunction()
include(GoogleTest)

# utility_fault_injection(TARGET): route TARGET's malloc, realloc and calloc
# (its own objects' and the static libraries' it links) through the test
# countdown of tests/testkit/fail_alloc.h.
function(utility_fault_injection target)
    target_link_libraries(${target} PRIVATE fail_alloc)
    target_link_options(${target} PRIVATE -Wl,--wrap=malloc,--wrap=realloc,--wrap=calloc)
endfunction()
