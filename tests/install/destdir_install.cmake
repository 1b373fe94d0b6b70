# SPDX-License-Identifier: MIT
# cmake -DBUILD_DIR= -DWORK_DIR= -DPREFIX= -DBINDIR= -DLOCALEDIR= -DMANDIR= -DLANGUAGES=a,b... -P destdir_install.cmake
# "cmake --install" into a staging DESTDIR lays out the program, every
# catalogue and the manual page under the configured prefix, leaves the
# launcher out, and the staged program runs.
include(${CMAKE_CURRENT_LIST_DIR}/InstallTestKit.cmake)
fresh_directory("${WORK_DIR}")
set(root "${WORK_DIR}/root")
run_step("cmake --install with DESTDIR"
    ${CMAKE_COMMAND} -E env DESTDIR=${root} ${CMAKE_COMMAND} --install ${BUILD_DIR})

set(program "${root}${PREFIX}/${BINDIR}/test")
catalogue_paths(catalogues "${LOCALEDIR}" "${LANGUAGES}")
expect_files("${root}"
    "${PREFIX}/${BINDIR}/test"
    ${catalogues}
    "${PREFIX}/${MANDIR}/man1/test.1")
file(GLOB_RECURSE launcher_files "${root}/*Orvane*" "${root}/*README*")
if(launcher_files)
    check_failed("a plain install must not hold the launcher: ${launcher_files}")
endif()

# The staged program answers by status; its catalogue directory is the
# final one, not the staging area, so these run in the C locale.
expect_run("${program}" ENV LC_ALL=C STATUS 1)
expect_run("${program}" ENV LC_ALL=C ARGS -x "${program}" STATUS 0)
expect_run("${program}" ENV LC_ALL=C ARGS 123456789012345678901234567890 -gt 99 STATUS 0)
expect_run("${program}" ENV LC_ALL=C ARGS abc = abd STATUS 1)
expect_run("${program}" ENV LC_ALL=C ARGS a = a b STATUS 2
    STDERR "${program}: extra argument 'b'\n")
finish()
