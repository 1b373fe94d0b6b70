# Read by cpack once for each generator: the Debian package holds the test
# program, the zip holds the launcher for distributors.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_COMPONENTS_ALL utility)
elseif(CPACK_GENERATOR STREQUAL "ZIP")
    set(CPACK_COMPONENTS_ALL launcher)
    set(CPACK_PACKAGE_FILE_NAME "Orvane-${CPACK_PACKAGE_VERSION}-win64")
endif()
