# SPDX-License-Identifier: MIT
# cmake -DSOURCE_DIR= -DWORK_DIR= -DGENERATOR= -DC_COMPILER= -DCXX_COMPILER= -DTOOLCHAIN=
#       -DIDENTITY= -DPROCESSOR= -P image_release_tree.cmake
# The image as a vendor makes it: a release tree without the utility and the
# launcher (so without mingw-w64 or Wine, which it never looks for), with
# the identity of the initial cache IDENTITY and ORVANE_ROOTFS naming a root
# file system made here, makes NAME-VERSION-CPU.wsl and its distribution
# list entry; the linter passes it, the entry names the image with the
# SHA-256 that sha256sum gives, and a second tree, from another source path,
# makes the same bytes.  The title, the first-boot command and the paths
# of the root file system and of the icon hold a ";" and a blank, which
# reach the image whole.  An image that the linter refuses stops the
# packaging step, and a root file system that is missing the configure, in
# one line.
include(${CMAKE_CURRENT_LIST_DIR}/InstallTestKit.cmake)
fresh_directory("${WORK_DIR}")
include(${IDENTITY})
# The identity of IDENTITY, with a ";" in each value that the build passes on.
set(ORVANE_CONSOLE_TITLE "Forvik 2; Lab edition")
string(APPEND ORVANE_FIRST_BOOT_COMMAND " --edition \"Lab; 2\"")
set(art "${WORK_DIR}/art; 2")
file(MAKE_DIRECTORY "${art}")
file(COPY_FILE "${ORVANE_ICON}" "${art}/icon.svg")
set(ORVANE_ICON "${art}/icon.svg")
file(READ ${IDENTITY} identity_text)
foreach(variable CONSOLE_TITLE FIRST_BOOT_COMMAND ICON)
    string(APPEND identity_text "set(ORVANE_${variable} [=[${ORVANE_${variable}}]=] CACHE STRING \"\" FORCE)\n")
endforeach()
set(identity ${WORK_DIR}/identity.cmake)
file(WRITE ${identity} "${identity_text}")

# The root file system, from an mtree description: bsdtar gives the members
# the owners and modes it says, whoever runs the test.
string(REGEX REPLACE " .*" "" program "${ORVANE_FIRST_BOOT_COMMAND}")
file(WRITE ${WORK_DIR}/passwd "root:x:0:0:root:/root:/bin/sh\n")
file(WRITE ${WORK_DIR}/shadow "root:*:19000:0:99999:7:::\n")
file(WRITE ${WORK_DIR}/first-boot "#!/bin/sh\nexit 0\n")
set(listing "#mtree\n")
set(folders /usr /usr/bin /etc)
get_filename_component(folder "${program}" DIRECTORY)
while(NOT folder STREQUAL "/")
    list(APPEND folders ${folder})
    get_filename_component(folder "${folder}" DIRECTORY)
endwhile()
list(REMOVE_DUPLICATES folders)
list(SORT folders)
set(common "uid=0 gid=0 time=1600000000")
string(APPEND listing ". type=dir mode=0755 ${common}\n./bin type=link link=usr/bin mode=0777 ${common}\n")
foreach(folder IN LISTS folders)
    string(APPEND listing ".${folder} type=dir mode=0755 ${common}\n")
endforeach()
string(APPEND listing ".${program} type=file mode=0755 ${common} contents=${WORK_DIR}/first-boot\n"
    "./usr/bin/sh type=file mode=0755 ${common} contents=/usr/bin/dash\n"
    "./etc/passwd type=file mode=0644 ${common} contents=${WORK_DIR}/passwd\n"
    "./etc/shadow type=file mode=0640 ${common} contents=${WORK_DIR}/shadow\n")
file(WRITE ${WORK_DIR}/rootfs.mtree "${listing}")
run_step("making the root file system" bsdtar -czf ${WORK_DIR}/install.tar.gz @${WORK_DIR}/rootfs.mtree)
set(rootfs "${WORK_DIR}/root fs; lab/install.tar.gz")
file(MAKE_DIRECTORY "${WORK_DIR}/root fs; lab")
file(RENAME ${WORK_DIR}/install.tar.gz "${rootfs}")

set(run ${CMAKE_COMMAND} -E env --unset=SOURCE_DATE_EPOCH --unset=DESTDIR)
cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
if(jobs GREATER 4)
    set(jobs 4)
endif()
# image_tree(SOURCE TREE ROOTFS RESULT): configures TREE from SOURCE for the
# image alone; RESULT is the configure's status and output.
function(image_tree source tree rootfs result)
    execute_process(COMMAND ${run} ${CMAKE_COMMAND} -C ${identity} -S ${source} -B ${tree} -G ${GENERATOR}
            ${compiler_options} -DBUILD_UTILITY=OFF -DBUILD_LAUNCHER=OFF -DBUILD_IMAGE=ON
            -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr "-DORVANE_ROOTFS:FILEPATH=${rootfs}"
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(${result} "${status}" "${err}" PARENT_SCOPE)
endfunction()

file(CREATE_LINK "${SOURCE_DIR}" "${WORK_DIR}/source" SYMBOLIC)
foreach(copy first second)
    if(copy STREQUAL "first")
        set(source ${SOURCE_DIR})
    else()
        set(source ${WORK_DIR}/source)
    endif()
    image_tree(${source} ${WORK_DIR}/${copy} "${rootfs}" configured)
    list(GET configured 0 status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "configuring the image tree failed: ${configured}")
    endif()
    run_step("building the image tree" ${run} ${CMAKE_COMMAND} --build ${WORK_DIR}/${copy} -j ${jobs})
endforeach()

if(PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(cpu arm64)
    set(url_key Arm64Url)
else()
    set(cpu x64)
    set(url_key Amd64Url)
endif()
set(name "${ORVANE_REGISTRATION_NAME}-${ORVANE_VERSION}-${cpu}")
set(tree ${WORK_DIR}/first)
file(GLOB made RELATIVE ${tree} ${tree}/*.wsl ${tree}/*.json)
if(NOT made STREQUAL "${name}.json;${name}.wsl")
    check_failed("the image tree made [${made}], not ${name}.wsl and ${name}.json")
endif()
finish()
set(image ${tree}/${name}.wsl)
foreach(file ${name}.wsl ${name}.json)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${tree}/${file} ${WORK_DIR}/second/${file}
        RESULT_VARIABLE differs)
    if(differs)
        check_failed("${file} differs between two builds of one commit")
    endif()
endforeach()

# Nothing of the launcher's toolchain was looked for.
file(STRINGS ${tree}/CMakeCache.txt launcher_tools REGEX "^(MINGW_[A-Z]+|WINE[A-Z_]*PROGRAM)[:=]")
if(launcher_tools)
    check_failed("the image tree looked for the launcher's toolchain: ${launcher_tools}")
endif()

execute_process(COMMAND ${tree}/wslimage/wsl-image-lint ${image} RESULT_VARIABLE status OUTPUT_VARIABLE findings)
if(NOT status EQUAL 0 OR NOT findings STREQUAL "${image}: 0 errors, 0 warnings\n")
    check_failed("the linter on the release tree's image (${status}):\n${findings}")
endif()
capture_step("the identity in the image" conf bsdtar -xOf ${image} ./etc/wsl-distribution.conf)
if(NOT conf MATCHES "\ndefaultName = ${ORVANE_REGISTRATION_NAME}\n")
    check_failed("/etc/wsl-distribution.conf does not name ${ORVANE_REGISTRATION_NAME}:\n${conf}")
endif()
string(FIND "${conf}" "# ${ORVANE_CONSOLE_TITLE} ${ORVANE_VERSION}, as WSL installs it" at)
capture_step("the profile in the image" profile bsdtar -xOf ${image} ./usr/lib/wsl/terminal-profile.json)
string(JSON tab_title ERROR_VARIABLE no_title GET "${profile}" profiles 0 tabTitle)
if(NOT at EQUAL 0 OR NOT tab_title STREQUAL ORVANE_CONSOLE_TITLE)
    check_failed("the image does not carry the title \"${ORVANE_CONSOLE_TITLE}\" whole:\n${conf}${profile}")
endif()
capture_step("the first-boot step in the image" step bsdtar -xOf ${image} ./usr/lib/wsl/first-boot)
string(FIND "${step}" "\n/bin/sh -c '${ORVANE_FIRST_BOOT_COMMAND}' || exit\n" at)
if(at EQUAL -1)
    check_failed("the first-boot step does not run \"${ORVANE_FIRST_BOOT_COMMAND}\" whole:\n${step}")
endif()

capture_step("sha256sum" sum sha256sum ${image})
string(REGEX REPLACE " .*" "" sum "${sum}")
file(READ ${tree}/${name}.json list)
string(JSON entries GET "${list}" ModernDistributions "${ORVANE_REGISTRATION_NAME}")
string(JSON count LENGTH "${entries}")
foreach(field Name FriendlyName Default ${url_key}.Url ${url_key}.Sha256)
    string(REPLACE "." ";" keys "${field}")
    string(JSON value ERROR_VARIABLE missing GET "${entries}" 0 ${keys})
    set(got_${field} "${value}")
endforeach()
if(NOT count EQUAL 1 OR NOT got_Name STREQUAL ORVANE_REGISTRATION_NAME
        OR NOT got_FriendlyName STREQUAL ORVANE_CONSOLE_TITLE OR NOT got_Default STREQUAL "ON"
        OR NOT got_${url_key}.Url STREQUAL "file:///C:/wsl/${name}.wsl"
        OR NOT got_${url_key}.Sha256 STREQUAL "0x${sum}")
    check_failed("the distribution list entry does not name the image with its SHA-256 ${sum}:\n${list}")
endif()

# An image that the linter refuses (no root in /etc/passwd) stops the
# packaging step with the linter's line, and is removed.
file(WRITE ${WORK_DIR}/passwd "toor:x:0:0:root:/root:/bin/sh\n")
set(refused_rootfs ${WORK_DIR}/refused.tar.gz)
run_step("making a root file system without root" bsdtar -czf ${refused_rootfs} @${WORK_DIR}/rootfs.mtree)
file(READ ${tree}/packaging/image_settings.cmake settings)
string(REPLACE "${rootfs}" "${refused_rootfs}" settings "${settings}")
file(WRITE ${WORK_DIR}/refused_settings.cmake "${settings}")
file(MAKE_DIRECTORY ${WORK_DIR}/refused)
execute_process(COMMAND ${CMAKE_COMMAND} -DSETTINGS=${WORK_DIR}/refused_settings.cmake
        -DMAKER=${tree}/wslimage/wsl-image -DLINT=${tree}/wslimage/wsl-image-lint
        -DRSVG_CONVERT=rsvg-convert -DICOTOOL=icotool -DSOURCE_DIR=${SOURCE_DIR} -DGIT=git
        -DOUTPUT_DIR=${WORK_DIR}/refused -DWORK_DIR=${WORK_DIR}/refused-work -DSTAMP=${WORK_DIR}/refused.stamp
        -P ${SOURCE_DIR}/packaging/MakeImage.cmake
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(GLOB left ${WORK_DIR}/refused/*)
if(status EQUAL 0 OR left
        OR NOT err MATCHES "\n +[^\n]*/${name}\\.wsl: error: /etc/passwd has no user root with uid 0 \\(the maintainers' check, not WSL\\)\n")
    check_failed("an image without root in /etc/passwd (${status}), leaving [${left}]:\n${out}${err}")
endif()

image_tree(${SOURCE_DIR} ${WORK_DIR}/missing ${WORK_DIR}/no-such.tar.gz configured)
list(GET configured 0 status)
if(status EQUAL 0 OR NOT configured MATCHES "\n +ORVANE_ROOTFS must name the distribution's root file system, a \\.tar\\.gz file: [^\n]*no-such\\.tar\\.gz is not a file\n")
    check_failed("configuring with a missing root file system: ${configured}")
endif()
finish()
