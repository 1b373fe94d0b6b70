# SPDX-License-Identifier: MIT
# Run by cpack after it made the zip: cpack adds the members in the order the
# file system lists them, which differs from one file system to another, so
# the zip is made again with its members sorted by name.
foreach(zip IN LISTS CPACK_PACKAGE_FILES)
    file(GLOB_RECURSE members LIST_DIRECTORIES false RELATIVE ${CPACK_TOPLEVEL_DIRECTORY}
        ${CPACK_TEMPORARY_DIRECTORY}/*)
    list(SORT members)
    file(REMOVE ${zip})
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip -- ${members}
        WORKING_DIRECTORY ${CPACK_TOPLEVEL_DIRECTORY} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
