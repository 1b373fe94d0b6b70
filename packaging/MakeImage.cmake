# SPDX-License-Identifier: MIT
# cmake -DSETTINGS= -DMAKER= -DLINT= -DRSVG_CONVERT= -DICOTOOL= -DSOURCE_DIR= -DGIT=
#       -DOUTPUT_DIR= -DWORK_DIR= -DSTAMP= -P MakeImage.cmake
# Makes the .wsl image of the identity in SETTINGS (the ORVANE_* values) in
# OUTPUT_DIR: the icon rendered from its design, the image made by MAKER
# with the times clamped to the last commit (or SOURCE_DATE_EPOCH), checked
# by LINT, whose errors stop the build and remove the image, and the
# distribution list's entry for it.  Each failure is one line.
include(${SETTINGS})
include(${SOURCE_DIR}/cmake/SourceDate.cmake)
quillbox_source_date(epoch ${SOURCE_DIR} "${GIT}")
if(epoch STREQUAL "")
    message(FATAL_ERROR " The image takes its times from the last commit, and ${SOURCE_DIR} has none: set SOURCE_DATE_EPOCH")
endif()
file(REMOVE_RECURSE "${WORK_DIR}" "${STAMP}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(icon ${WORK_DIR}/shortcut.ico)
execute_process(COMMAND "${CMAKE_COMMAND}" "-DSVG=${ORVANE_ICON}" "-DICO=${icon}"
        "-DRSVG_CONVERT=${RSVG_CONVERT}" "-DICOTOOL=${ICOTOOL}" -P "${SOURCE_DIR}/cmake/RenderIcon.cmake"
    RESULT_VARIABLE status ERROR_VARIABLE why)
if(NOT status EQUAL 0)
    string(REPLACE "\n" " " why "${why}")
    message(FATAL_ERROR " The icon cannot be rendered from ${ORVANE_ICON}: ${why}")
endif()

# An image of an earlier build, for another CPU perhaps, goes first.
set(base "${ORVANE_REGISTRATION_NAME}-${ORVANE_VERSION}")
file(GLOB earlier "${OUTPUT_DIR}/${base}-*.wsl" "${OUTPUT_DIR}/${base}-*.json")
if(earlier)
    file(REMOVE ${earlier})
endif()
# Each value quoted, so that a ";" in it stays in it.
execute_process(COMMAND "${MAKER}" --rootfs "${ORVANE_ROOTFS}" --output-dir "${OUTPUT_DIR}" --icon "${icon}"
        --name "${ORVANE_REGISTRATION_NAME}" --version "${ORVANE_VERSION}" --title "${ORVANE_CONSOLE_TITLE}"
        --first-boot "${ORVANE_FIRST_BOOT_COMMAND}" --source-date "${epoch}"
    RESULT_VARIABLE status OUTPUT_VARIABLE image ERROR_VARIABLE why OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
    string(STRIP "${why}" why)
    message(FATAL_ERROR " ${why}")
endif()

execute_process(COMMAND "${LINT}" "${image}" RESULT_VARIABLE status OUTPUT_VARIABLE findings)
string(REGEX MATCHALL "[^\n]+" findings "${findings}")
set(errors "")
foreach(line IN LISTS findings)
    if(line MATCHES ": error: ")
        list(APPEND errors "${line}")
    elseif(line MATCHES ": warning: ")
        message(NOTICE "${line}")
    endif()
endforeach()
if(NOT status EQUAL 0)
    file(REMOVE "${image}")
    if(NOT errors)
        set(errors "wsl-image-lint failed on ${image} (${status})")
    endif()
    list(JOIN errors "\n " errors)
    message(FATAL_ERROR " ${errors}")
endif()

# The entry of WSL's distribution list: the registration name as its
# flavour and name, the title, and where the image is with its SHA-256.
get_filename_component(file_name "${image}" NAME)
if(file_name MATCHES "-arm64\\.wsl$")
    set(url_key Arm64Url)
else()
    set(url_key Amd64Url)
endif()
file(SHA256 "${image}" sha256)
# JSON strings: the identity's checks leave no control characters in the
# name and the title, so only the backslash and the quote need escapes.
foreach(field REGISTRATION_NAME CONSOLE_TITLE)
    string(REPLACE "\\" "\\\\" text "${ORVANE_${field}}")
    string(REPLACE "\"" "\\\"" text "${text}")
    set(${field}_JSON "\"${text}\"")
endforeach()
string(REPLACE "\\" "\\\\" url "${ORVANE_IMAGE_BASE_URL}${file_name}")
string(REPLACE "\"" "\\\"" url "${url}")
string(JSON location SET "{}" Url "\"${url}\"")
string(JSON location SET "${location}" Sha256 "\"0x${sha256}\"")
string(JSON entry SET "{}" Name "${REGISTRATION_NAME_JSON}")
string(JSON entry SET "${entry}" FriendlyName "${CONSOLE_TITLE_JSON}")
string(JSON entry SET "${entry}" Default true)
string(JSON entry SET "${entry}" ${url_key} "${location}")
string(JSON flavours SET "{}" "${ORVANE_REGISTRATION_NAME}" "[${entry}]")
string(JSON list SET "{}" ModernDistributions "${flavours}")
string(REGEX REPLACE "\\.wsl$" ".json" list_file "${image}")
file(WRITE "${list_file}" "${list}\n")
message(STATUS "Made ${image} and ${list_file}")
file(WRITE "${STAMP}" "${image}\n${list_file}\n")
