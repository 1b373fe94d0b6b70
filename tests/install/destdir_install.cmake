# SPDX-License-Identifier: MIT
# cmake -DRELEASE_DIR= -DGENERATOR= -DPACKAGE_FILES= -DBUILD_DIR= -DCONFIGURED_FILES= -DWORK_DIR= -DLAUNCHER= -P destdir_install.cmake
# Every way of installing into a staging DESTDIR puts there exactly the
# files of the component, and nothing of the cross build: the install target
# of the release tree (configured without tests; it rebuilds first, the cross
# build too), "cmake --install" of that tree and of this one (with tests),
# and the launcher's component alone when LAUNCHER is on.  The staged program runs.
include(${CMAKE_CURRENT_LIST_DIR}/InstallTestKit.cmake)
fresh_directory("${WORK_DIR}")

# expect_staged(ROOT FILES...): the files under ROOT are exactly FILES.
function(expect_staged root)
    file(GLOB_RECURSE staged LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
    list(TRANSFORM staged PREPEND /)
    expect_same_list("installed into ${root}" "${staged}" "${ARGN}")
endfunction()

file(STRINGS "${PACKAGE_FILES}" package_files)
file(STRINGS "${CONFIGURED_FILES}" configured_files)
set(env ${CMAKE_COMMAND} -E env)

if(GENERATOR MATCHES "Makefiles")
    set(root "${WORK_DIR}/make")
    file(STRINGS "${RELEASE_DIR}/CMakeCache.txt" make REGEX "^CMAKE_MAKE_PROGRAM:")
    string(REGEX REPLACE "^[^=]*=" "" make "${make}")
    run_step("make install DESTDIR=..." ${make} -C ${RELEASE_DIR} install DESTDIR=${root})
else()
    set(root "${WORK_DIR}/build-install")
    run_step("the install target with DESTDIR"
        ${env} DESTDIR=${root} ${CMAKE_COMMAND} --build ${RELEASE_DIR} --target install)
endif()
expect_staged("${root}" ${package_files})

set(root "${WORK_DIR}/release")
run_step("cmake --install of the release tree" ${env} DESTDIR=${root} ${CMAKE_COMMAND} --install ${RELEASE_DIR})
expect_staged("${root}" ${package_files})

if(LAUNCHER)
    set(root "${WORK_DIR}/launcher")
    run_step("cmake --install --component launcher"
        ${env} DESTDIR=${root} ${CMAKE_COMMAND} --install ${RELEASE_DIR} --component launcher)
    expect_staged("${root}" /usr/LICENSE.txt /usr/Orvane.exe /usr/README.txt)
endif()

set(root "${WORK_DIR}/configured")
run_step("cmake --install of this tree" ${env} DESTDIR=${root} ${CMAKE_COMMAND} --install ${BUILD_DIR})
expect_staged("${root}" ${configured_files})

# The staged program, where this tree's file list puts it (its own folder
# under the package's prefix), answers by status; its catalogue directory
# is the final one, not the staging area, so these run in the C locale.
list(FILTER configured_files INCLUDE REGEX "/test$")
set(program "${root}${configured_files}")
expect_run("${program}" ENV LC_ALL=C STATUS 1)
expect_run("${program}" ENV LC_ALL=C ARGS -x "${program}" STATUS 0)
expect_run("${program}" ENV LC_ALL=C ARGS 123456789012345678901234567890 -gt 99 STATUS 0)
expect_run("${program}" ENV LC_ALL=C ARGS abc = abd STATUS 1)
expect_run("${program}" ENV LC_ALL=C ARGS a = a b STATUS 2
    STDERR "${program}: extra argument 'b'\n")
finish()
