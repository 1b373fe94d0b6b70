# SPDX-License-Identifier: MIT
# cmake -DSOURCE_DIR= -DWORK_DIR= -P signing_rules.cmake
# Each rule of the signing settings stops the configure with one line that
# names the variable and the rule; no key means no signing, and a good PKCS#12
# or token setting is taken.  Each case is a run of this script with CASE set
# to its number.
cmake_minimum_required(VERSION 3.25)
include(${SOURCE_DIR}/cmake/LauncherSigning.cmake)
set(file ${SOURCE_DIR}/LICENSE)
set(absent ${WORK_DIR}/absent)
# Settings (NAME=VALUE, comma-separated), what the line says or, for a good
# setting, "taken as " and what is signed with.
set(cases
    "|taken as nothing"
    "PKCS12=${file},PASSWORD_FILE=${file}|taken as PKCS12"
    "PKCS12=${file},PASSWORD_ENV=ORVANE_PASSWORD,TIMESTAMP_URL=http://timestamp.example/tsa|taken as PKCS12"
    "PKCS11_MODULE=${file},PKCS11_KEY=pkcs11:token=t@SEMICOLON@object=k,CERTS=${file},PASSWORD_ENV=PIN|taken as PKCS11"
    "PKCS12=${file},PKCS11_MODULE=${file},PASSWORD_FILE=${file}|ORVANE_SIGN_PKCS12 and ORVANE_SIGN_PKCS11_MODULE name two keys"
    "PKCS12=${absent},PASSWORD_FILE=${file}|ORVANE_SIGN_PKCS12 must name a PKCS#12 file"
    "PKCS12=${SOURCE_DIR},PASSWORD_FILE=${file}|ORVANE_SIGN_PKCS12 must name a PKCS#12 file"
    "PKCS11_MODULE=${absent},PKCS11_KEY=pkcs11:object=k,CERTS=${file},PASSWORD_FILE=${file}|ORVANE_SIGN_PKCS11_MODULE must name a PKCS#11 module"
    "PKCS11_MODULE=${file},PKCS11_KEY=k,CERTS=${file},PASSWORD_FILE=${file}|ORVANE_SIGN_PKCS11_KEY must be the PKCS#11 URI"
    "PKCS11_MODULE=${file},PKCS11_KEY=pkcs11:object=k,PASSWORD_FILE=${file}|ORVANE_SIGN_CERTS must name a PEM file"
    "PKCS12=${file}|Signing Orvane.exe needs the key's password"
    "PKCS12=${file},PASSWORD_FILE=${file},PASSWORD_ENV=PW|ORVANE_SIGN_PASSWORD_FILE and ORVANE_SIGN_PASSWORD_ENV name two passwords"
    "PKCS12=${file},PASSWORD_FILE=${absent}|ORVANE_SIGN_PASSWORD_FILE must name a file"
    "PKCS12=${file},PASSWORD_ENV=MY PASSWORD|ORVANE_SIGN_PASSWORD_ENV must be the name of an environment variable"
    "PKCS12=${file},PASSWORD_ENV=1PW|ORVANE_SIGN_PASSWORD_ENV must be the name of an environment variable"
    "PASSWORD=hunter2|ORVANE_SIGN_PASSWORD is not taken"
    "PKCS12=${file},PASSWORD_FILE=${file},TIMESTAMP_URL=file:///etc/passwd|ORVANE_SIGN_TIMESTAMP_URL must be the http:// or https://"
    "PKCS12=${file},PASSWORD_FILE=${file},TOOL=|Signing Orvane.exe needs osslsigncode")

if(DEFINED CASE)
    list(GET cases ${CASE} row)
    string(REPLACE "|" ";" row "${row}")
    list(GET row 0 settings)
    foreach(name PKCS12 PKCS11_MODULE PKCS11_KEY CERTS PASSWORD_FILE PASSWORD_ENV TIMESTAMP_URL)
        set(ORVANE_SIGN_${name} "")
    endforeach()
    set(OSSLSIGNCODE_PROGRAM /usr/bin/osslsigncode)
    set(OPENSSL_PROGRAM /usr/bin/openssl)
    string(REPLACE "," ";" settings "${settings}")
    foreach(setting IN LISTS settings)
        string(REGEX MATCH "^([^=]*)=(.*)$" _ "${setting}")
        string(REPLACE "@SEMICOLON@" ";" value "${CMAKE_MATCH_2}")
        if(CMAKE_MATCH_1 STREQUAL "TOOL")
            set(OSSLSIGNCODE_PROGRAM OSSLSIGNCODE_PROGRAM-NOTFOUND)
        else()
            set(ORVANE_SIGN_${CMAKE_MATCH_1} "${value}")
        endif()
    endforeach()
    check_launcher_signing(kind)
    if(kind STREQUAL "")
        set(kind nothing)
    endif()
    message(STATUS "taken as ${kind}")
    return()
endif()

set(failures "")
list(LENGTH cases count)
math(EXPR last "${count} - 1")
foreach(case RANGE ${last})
    list(GET cases ${case} row)
    string(REPLACE "|" ";" row "${row}")
    list(GET row 1 rule)
    execute_process(COMMAND ${CMAKE_COMMAND} -DCASE=${case} -DSOURCE_DIR=${SOURCE_DIR}
        -DWORK_DIR=${WORK_DIR} -P ${CMAKE_CURRENT_LIST_FILE}
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(rule MATCHES "^taken as ")
        if(NOT status EQUAL 0 OR NOT out STREQUAL "-- ${rule}\n")
            list(APPEND failures "case ${case}: status ${status}, ${out}${err}")
        endif()
        continue()
    endif()
    # CMake indents the message by two blanks, and the call stack by more;
    # a line's own semicolons would split the list of lines.
    string(REPLACE ";" "," err "${err}")
    string(REGEX MATCHALL "\n   [^ \n][^\n]*" lines "\n${err}")
    string(FIND "${lines}" "\n   ${rule}" at)
    if(status EQUAL 0 OR NOT at EQUAL 0 OR lines MATCHES ";")
        list(APPEND failures "case ${case} (${rule}): status ${status}, ${err}")
    endif()
endforeach()
if(failures)
    list(JOIN failures "\n" failures)
    message(FATAL_ERROR "${failures}")
endif()
