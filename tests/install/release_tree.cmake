# SPDX-License-Identifier: MIT
# cmake -DSOURCE_DIR= -DWORK_DIR= -DGENERATOR= -DC_COMPILER= -DCXX_COMPILER= -DTOOLCHAIN= -DTOOLCHAIN_ARCH=
#       -DBUILD_UTILITY= -DBUILD_LAUNCHER= -DIDENTITY= -DCONTACT= -DMAINTAINER= -DDEB_DEPENDS=
#       -P release_tree.cmake
# Makes the packages of the halves built the way README.md says: a tree
# WORK_DIR/build configured for /usr without tests, with the launcher
# identity of the initial cache IDENTITY (when the launcher is built), the
# distributor's contact and maintainer and, in a cross build, the Depends
# worked out for its target, built, and cpack run in it under umask
# 022; then copies the packages to WORK_DIR/packages.  The packages take
# their time from the last commit, so SOURCE_DATE_EPOCH is not passed on.
include(${CMAKE_CURRENT_LIST_DIR}/InstallTestKit.cmake)
fresh_directory("${WORK_DIR}")
set(tree "${WORK_DIR}/build")
# A few jobs: it runs beside the other tests, and is small.
cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
if(jobs GREATER 4)
    set(jobs 4)
endif()
set(run ${CMAKE_COMMAND} -E env --unset=SOURCE_DATE_EPOCH --unset=DESTDIR
    sh -c "umask 022 && exec \"$@\"" sh)
set(identity_options "")
if(IDENTITY)
    set(identity_options -C ${IDENTITY})
endif()
run_step("configuring the release tree"
    ${run} ${CMAKE_COMMAND} ${identity_options} -S ${SOURCE_DIR} -B ${tree} -G ${GENERATOR}
    ${compiler_options} -DBUILD_UTILITY=${BUILD_UTILITY} -DBUILD_LAUNCHER=${BUILD_LAUNCHER}
    "-DQUILLBOX_DEB_DEPENDS=${DEB_DEPENDS}"
    -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF
    -DQUILLBOX_CONTACT=${CONTACT} -DQUILLBOX_PACKAGE_MAINTAINER=${MAINTAINER})
run_step("building the release tree" ${run} ${CMAKE_COMMAND} --build ${tree} -j ${jobs})
run_step("cpack in the release tree" ${run} ${CMAKE_COMMAND} -E chdir ${tree} cpack)
file(GLOB packages "${tree}/*.deb" "${tree}/*.zip")
file(COPY ${packages} DESTINATION "${WORK_DIR}/packages")
