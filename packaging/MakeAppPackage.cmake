# SPDX-License-Identifier: MIT
# Run by cpack after it made the zip, when the tree has ORVANE_ROOTFS: makes
# REGISTRATION_NAME-VERSION-x64.msix beside the zip from the zip's staged
# Orvane.exe, the root file system and logos rendered from the icon at the
# sizes that the maker lists.  With a code-signing key, the certificate's
# subject must be the Publisher before osslsigncode signs the package with
# the zip's key and password rules (SignLauncher.cmake).  A failure stops
# cpack with one line and leaves no package.
include(${CPACK_QUILLBOX_APP_SETTINGS})
set(package "${CPACK_PACKAGE_DIRECTORY}/${ORVANE_REGISTRATION_NAME}-${ORVANE_VERSION}-x64.msix")
set(work "${CPACK_TOPLEVEL_DIRECTORY}/app-package")
file(REMOVE "${package}")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/logos")

# A function, not a macro, so that the backslashes of WHY stay as they are.
function(app_package_failed why)
    file(REMOVE "${package}")
    file(REMOVE_RECURSE "${work}")
    message(FATAL_ERROR " Making ${package}: ${why}")
endfunction()

if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    app_package_failed("its times come from the last commit, and ${CPACK_QUILLBOX_SOURCE_DIR} has none: set SOURCE_DATE_EPOCH")
endif()
set(maker "${CPACK_QUILLBOX_APP_PACKAGE_MAKER}")
execute_process(COMMAND ${maker} --list-logos RESULT_VARIABLE status OUTPUT_VARIABLE logos ERROR_VARIABLE why)
if(NOT status EQUAL 0)
    app_package_failed("${maker} does not run (${status}): ${why}; build the tree first")
endif()
string(REGEX MATCHALL "[^\n]+" logos "${logos}")
foreach(logo IN LISTS logos)
    string(REPLACE " " ";" logo "${logo}")
    list(GET logo 0 name)
    list(GET logo 1 size)
    execute_process(COMMAND ${CPACK_QUILLBOX_RSVG_CONVERT} --width=${size} --height=${size} --format=png
            "--output=${work}/logos/${name}" "${ORVANE_ICON}"
        RESULT_VARIABLE status ERROR_VARIABLE why)
    if(NOT status EQUAL 0)
        string(STRIP "${why}" why)
        app_package_failed("the logo ${name} cannot be rendered from ${ORVANE_ICON}: ${why}")
    endif()
endforeach()

set(unsigned "${package}")
if(CPACK_QUILLBOX_SIGN_KIND)
    set(unsigned "${work}/unsigned.msix")
endif()
execute_process(COMMAND ${maker} --output "${unsigned}"
        --name "${ORVANE_REGISTRATION_NAME}" --version "${ORVANE_VERSION}"
        --publisher "${ORVANE_PUBLISHER}" --display-name "${ORVANE_CONSOLE_TITLE}"
        --publisher-display-name "${ORVANE_COMPANY}"
        --executable "${CPACK_TEMPORARY_DIRECTORY}/Orvane.exe" --rootfs "${ORVANE_ROOTFS}"
        --logos "${work}/logos" --source-date "$ENV{SOURCE_DATE_EPOCH}"
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE why)
if(NOT status EQUAL 0)
    string(STRIP "${why}" why)
    app_package_failed("${why}")
endif()

if(CPACK_QUILLBOX_SIGN_KIND)
    set(SIGNING_ROUTINES_ONLY ON)
    include(${CPACK_QUILLBOX_SIGN_SCRIPT})
    include(${CPACK_QUILLBOX_SOURCE_DIR}/cmake/AppPackagePublisher.cmake)
    check_signing_key()
    if(failure)
        app_package_failed("${failure}")
    endif()
    # The platform installs a package only when its Publisher is the
    # certificate's subject, so a mismatch stops here, before signing.
    app_package_certificate_publisher(subject ${certificate} ${CPACK_QUILLBOX_OPENSSL})
    if(NOT subject STREQUAL ORVANE_PUBLISHER)
        app_package_failed("the certificate's subject is \"${subject}\", but the package's Publisher (ORVANE_PUBLISHER) is \"${ORVANE_PUBLISHER}\"; they must be the same")
    endif()
    # osslsigncode dates the signature's entry by the clock: without a time
    # stamp, whose server's clock is the one that counts, the clock is the
    # source date (in UTC, cpack's time zone), so that two runs give the
    # same bytes.
    if(CPACK_QUILLBOX_SIGN_TIMESTAMP_URL STREQUAL "")
        string(TIMESTAMP source_date "%Y-%m-%d %H:%M:%S" UTC)
        set(CPACK_QUILLBOX_OSSLSIGNCODE ${CPACK_QUILLBOX_FAKETIME} -f "@${source_date}" ${CPACK_QUILLBOX_OSSLSIGNCODE})
    endif()
    sign_with_key(${unsigned} ${work}/signed.msix)
    if(failure)
        app_package_failed("${failure}")
    endif()
    file(RENAME ${work}/signed.msix ${package})
    file(CHMOD ${package} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
file(REMOVE_RECURSE "${work}")
message(STATUS "Made ${package}")
