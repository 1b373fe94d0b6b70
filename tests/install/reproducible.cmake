# SPDX-License-Identifier: MIT
# cmake -DSOURCE_DIR= -DWORK_DIR= -DGENERATOR= -DC_COMPILER= -DCXX_COMPILER= -DTOOLCHAIN= -DTOOLCHAIN_ARCH=
#       -DBUILD_UTILITY= -DBUILD_LAUNCHER= -DIDENTITY= -DCONTACT= -DMAINTAINER=
#       -DDEB_DEPENDS= -DFIRST= -DDIFFOSCOPE= -P reproducible.cmake
# The packages made a second time, later, from another source path (a
# symbolic link to the same checkout) in another folder, are byte for byte
# those of the release tree in FIRST; every file of the Debian package
# carries the time of the last commit, and its manual pages that day.
# Under another umask than 022, which would go into the packages' modes,
# cpack refuses in one line.
include(${CMAKE_CURRENT_LIST_DIR}/InstallTestKit.cmake)
fresh_directory("${WORK_DIR}")
file(CREATE_LINK "${SOURCE_DIR}" "${WORK_DIR}/source" SYMBOLIC)
set(second "${WORK_DIR}/second")
run_step("making the packages again"
    ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK_DIR}/source -DIDENTITY=${IDENTITY} -DWORK_DIR=${second}
    -DGENERATOR=${GENERATOR} -DC_COMPILER=${C_COMPILER} -DCXX_COMPILER=${CXX_COMPILER}
    -DTOOLCHAIN=${TOOLCHAIN} -DTOOLCHAIN_ARCH=${TOOLCHAIN_ARCH} -DBUILD_UTILITY=${BUILD_UTILITY} -DBUILD_LAUNCHER=${BUILD_LAUNCHER}
    -DCONTACT=${CONTACT} -DMAINTAINER=${MAINTAINER} "-DDEB_DEPENDS=${DEB_DEPENDS}"
    -P ${CMAKE_CURRENT_LIST_DIR}/release_tree.cmake)

file(GLOB first_packages RELATIVE "${FIRST}" "${FIRST}/*")
file(GLOB second_packages RELATIVE "${second}/packages" "${second}/packages/*")
set(expected 0)
foreach(half BUILD_UTILITY BUILD_LAUNCHER)
    if(${half})
        math(EXPR expected "${expected} + 1")
    endif()
endforeach()
list(LENGTH first_packages n)
if(NOT n EQUAL expected OR NOT first_packages STREQUAL second_packages)
    check_failed("packages made: [${first_packages}], then [${second_packages}]")
endif()
foreach(package IN LISTS first_packages)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${FIRST}/${package}" "${second}/packages/${package}"
        RESULT_VARIABLE differs)
    if(differs)
        set(why "")
        if(DIFFOSCOPE)
            execute_process(COMMAND ${DIFFOSCOPE} --text - "${FIRST}/${package}" "${second}/packages/${package}"
                OUTPUT_VARIABLE why ERROR_VARIABLE why)
        endif()
        check_failed("${package} differs between the two builds\n${why}")
    endif()
    if(package MATCHES "\\.deb$")
        set(deb "${FIRST}/${package}")
    endif()
endforeach()

if(BUILD_LAUNCHER)
    set(generator ZIP)
else()
    set(generator DEB)
endif()
execute_process(COMMAND sh -c "umask 027 && exec cpack -G ${generator} -B \"$0\"" ${WORK_DIR}/refused
    WORKING_DIRECTORY ${second}/build RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0 OR NOT err MATCHES "\n +cpack runs under umask 0027, [^\n]*: umask 022 && cpack\n")
    check_failed("cpack under umask 027: status ${status}\n${out}${err}")
endif()

if(BUILD_UTILITY)
    capture_step("the time of the last commit" commit_time ${CMAKE_COMMAND} -E env TZ=UTC
        git -C ${SOURCE_DIR} log -1 "--date=format-local:%Y-%m-%d %H:%M:%S" --format=%cd)
    string(STRIP "${commit_time}" commit_time)
    execute_process(COMMAND dpkg-deb --fsys-tarfile ${deb}
        COMMAND ${CMAKE_COMMAND} -E env TZ=UTC tar --list --verbose --full-time --file=-
        OUTPUT_VARIABLE members RESULT_VARIABLE status)
    string(REGEX MATCHALL "[^\n]+" members "${members}")
    foreach(member IN LISTS members)
        if(NOT member MATCHES " ${commit_time} ")
            check_failed("not at the time of the last commit (${commit_time}): ${member}")
        endif()
    endforeach()
    # So does each manual page, which gives the day of that time as its date.
    string(SUBSTRING "${commit_time}" 0 10 commit_day)
    execute_process(COMMAND dpkg-deb --fsys-tarfile ${deb}
        COMMAND tar --extract --to-stdout --wildcards --file=- "./usr/share/man/*.gz"
        COMMAND gzip -dc
        OUTPUT_VARIABLE pages RESULTS_VARIABLE status)
    string(REGEX MATCHALL "\n\\.TH [^\n]*" titles "${pages}")
    list(LENGTH titles n)
    if(NOT status STREQUAL "0;0;0" OR n LESS 3)
        check_failed("the packaged manual pages could not be read (${status}): ${titles}")
    endif()
    foreach(title IN LISTS titles)
        if(NOT title MATCHES "^\n\\.TH TEST 1 \"?${commit_day}\"? ")
            check_failed("a manual page is not dated ${commit_day}: ${title}")
        endif()
    endforeach()
endif()
finish()
