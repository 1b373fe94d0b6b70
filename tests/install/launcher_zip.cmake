# SPDX-License-Identifier: MIT
# cmake -DZIP= -DWORK_DIR= -DVERSION= -DIDENTITY= -DOBJDUMP= -DREADME= -DLICENSE= -DSOURCE_DIR= -DRELEASE_DIR= -P launcher_zip.cmake
# The zip for distributors, made as README.md says, holds Orvane.exe, the
# text that tells them where install.tar.gz goes and the licence, in that
# order by name and nothing else: Orvane.exe is the release tree's program
# stripped, without a debug section, and no file names a folder of the
# build machine; both texts have Windows line ends, and the README names the
# launcher identity of the initial cache IDENTITY.
include(${CMAKE_CURRENT_LIST_DIR}/InstallTestKit.cmake)
fresh_directory("${WORK_DIR}")
expect_files("" "${ZIP}")
finish()

set(top "Orvane-${VERSION}-win64")
capture_step("listing the zip" listing ${CMAKE_COMMAND} -E tar tf ${ZIP})
string(REGEX MATCHALL "[^\n]+" entries "${listing}")
if(NOT entries STREQUAL "${top}/LICENSE.txt;${top}/Orvane.exe;${top}/README.txt")
    check_failed("zip entries: ${entries}")
endif()
set(unpacked "${WORK_DIR}/unpacked/${top}")
file(MAKE_DIRECTORY "${WORK_DIR}/unpacked")
run_step("unpacking the zip" ${CMAKE_COMMAND} -E chdir ${WORK_DIR}/unpacked
    ${CMAKE_COMMAND} -E tar xf ${ZIP})

# Stripped: no debug section, and every other section as it was built.
set(exe "${unpacked}/Orvane.exe")
set(built "${RELEASE_DIR}/windows/bin/Orvane.exe")
capture_step("objdump --section-headers" headers ${OBJDUMP} --section-headers ${exe})
# Each section is a line with its name and a line with its flags.
string(REGEX MATCHALL "\n +[0-9]+ +[^ \n]+ [^\n]*\n +[A-Z, ]+" sections "${headers}")
set(names "")
set(stored "")
foreach(section IN LISTS sections)
    string(REGEX REPLACE "^\n +[0-9]+ +([^ \n]+) .*" "\\1" name "${section}")
    list(APPEND names ${name})
    if(section MATCHES "CONTENTS")
        list(APPEND stored ${name})
    endif()
endforeach()
if(NOT names MATCHES "\\.text" OR names MATCHES "\\.debug")
    check_failed("sections of the zip's Orvane.exe: ${names}")
endif()
foreach(section IN LISTS stored)
    foreach(copy exe built)
        capture_step("objdump --full-contents" dump ${OBJDUMP} --full-contents --section=${section} ${${copy}})
        string(REGEX REPLACE "^.*Contents of section" "" ${copy}_dump "${dump}")
    endforeach()
    if(NOT exe_dump STREQUAL built_dump)
        check_failed("section ${section} of the zip's Orvane.exe differs from ${built}")
    endif()
endforeach()

# Neither the sources' nor the build's folder, nor the cross compiler's.
foreach(file LICENSE.txt Orvane.exe README.txt)
    foreach(folder IN ITEMS "${SOURCE_DIR}" "${RELEASE_DIR}" /usr/lib/gcc/x86_64-w64-mingw32
            /usr/x86_64-w64-mingw32 /usr/share/mingw-w64 /build/)
        execute_process(COMMAND grep -q -a -F -e "${folder}" "${unpacked}/${file}" RESULT_VARIABLE status)
        if(status EQUAL 0)
            check_failed("${file} names ${folder}")
        endif()
    endforeach()
endforeach()

# The texts as committed, each line ended by CR LF.  Compared as bytes in
# hexadecimal: file(READ) drops the CR of CR LF.
function(hex_bytes file var)
    file(READ "${file}" hex HEX)
    string(REGEX REPLACE "(..)" "\\1 " hex "${hex}")
    set(${var} "${hex}" PARENT_SCOPE)
endfunction()
hex_bytes("${LICENSE}" committed)
string(REPLACE "0a " "0d 0a " expected "${committed}")
hex_bytes("${unpacked}/LICENSE.txt" shipped)
if(NOT shipped STREQUAL expected)
    check_failed("LICENSE.txt is not ${LICENSE} with CR LF line ends")
endif()
# The README is made from its template: as many lines, each ended by CR LF.
hex_bytes("${README}" template)
hex_bytes("${unpacked}/README.txt" shipped)
string(REGEX MATCHALL "0a " template_ends "${template}")
string(REGEX MATCHALL "0d 0a " shipped_ends " ${shipped}")
string(REGEX MATCHALL " 0a " all_ends " ${shipped}")
list(LENGTH template_ends lines)
list(LENGTH shipped_ends crlf)
list(LENGTH all_ends lf)
if(NOT crlf EQUAL lines OR NOT lf EQUAL lines)
    check_failed("README.txt has ${lf} lines, ${crlf} of them ended by CR LF, for the ${lines} of ${README}")
endif()
include(${IDENTITY})
file(STRINGS "${unpacked}/README.txt" heading LIMIT_COUNT 2 ENCODING UTF-8)
list(GET heading 0 title_line)
list(GET heading 1 rule_line)
# One "=" under each character of the heading; UTF-8 continuation bytes
# start none.
string(ASCII 128 first_continuation)
string(ASCII 191 last_continuation)
string(REGEX REPLACE "[${first_continuation}-${last_continuation}]" "" characters "${title_line}")
string(REGEX REPLACE "." "=" rule "${characters}")
if(NOT title_line STREQUAL "Orvane.exe - launcher of the ${ORVANE_CONSOLE_TITLE} distribution for WSL"
        OR NOT rule_line STREQUAL rule)
    check_failed("README.txt starts with \"${title_line}\" and \"${rule_line}\"")
endif()
file(READ "${unpacked}/README.txt" readme)
foreach(needle "install.tar.gz" "same folder as Orvane.exe" "Orvane.exe install"
        "Orvane.exe run" "Orvane.exe config --default-user" "Orvane.exe help"
        "\n    ${ORVANE_FIRST_BOOT_COMMAND}\n"
        "registered under the name ${ORVANE_REGISTRATION_NAME}."
        "wsl --unregister ${ORVANE_REGISTRATION_NAME}\n")
    string(FIND "${readme}" "${needle}" at)
    if(at EQUAL -1)
        check_failed("README.txt does not say \"${needle}\"")
    endif()
endforeach()
finish()
