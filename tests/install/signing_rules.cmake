# SPDX-License-Identifier: MIT
# cmake -DSOURCE_DIR= -DWORK_DIR= -P signing_rules.cmake
# Each rule of the signing settings stops the configure with one line that
# names the variable and the rule; no key means no signing, and a good PKCS#12
# or token setting is taken.  A secret given to the configure of any tree
# is refused before anything else can stop it, and leaves no trace there.
cmake_minimum_required(VERSION 3.25)
include(${SOURCE_DIR}/cmake/LauncherSigning.cmake)
include(${SOURCE_DIR}/tests/testkit/RuleCases.cmake)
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
    "PKCS11_MODULE=${file},PKCS11_KEY=pkcs11:token=t@SEMICOLON@object=k?pin-value=1234,CERTS=${file},PASSWORD_FILE=${file}|ORVANE_SIGN_PKCS11_KEY must not carry the PIN"
    "PKCS11_MODULE=${file},PKCS11_KEY=pkcs11:token=t@SEMICOLON@pin-source=file:/pin@SEMICOLON@object=k,CERTS=${file},PASSWORD_FILE=${file}|ORVANE_SIGN_PKCS11_KEY must not carry the PIN"
    "PKCS11_MODULE=${file},PKCS11_KEY=pkcs11:object=k?module-name=p11&PIN%2dV%61lue=1234,CERTS=${file},PASSWORD_FILE=${file}|ORVANE_SIGN_PKCS11_KEY must not carry the PIN"
    "PKCS11_KEY=pkcs11:pin-source=file:/pin|ORVANE_SIGN_PKCS11_KEY must not carry the PIN"
    "PKCS11_MODULE=${file},PKCS11_KEY=pkcs11:token=t@SEMICOLON@object=pin-value=1,CERTS=${file},PASSWORD_FILE=${file}|taken as PKCS11"
    "PKCS12=${file},PASSWORD_FILE=${file},TIMESTAMP_URL=file:///etc/passwd|ORVANE_SIGN_TIMESTAMP_URL must be the http:// or https://"
    "PKCS12=${file},PASSWORD_FILE=${file},TOOL=|Signing Orvane.exe needs osslsigncode")

if(DEFINED CASE)
    case_fields(cases ${CASE} settings)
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
    refuse_signing_secrets()
    check_launcher_signing(kind)
    if(kind STREQUAL "")
        set(kind nothing)
    endif()
    message(STATUS "taken as ${kind}")
    return()
endif()

run_case_table(${CMAKE_CURRENT_LIST_FILE} ${cases}
    DEFINES -DSOURCE_DIR=${SOURCE_DIR} -DWORK_DIR=${WORK_DIR})

# Trees of each kind, each with a secret that it must refuse first: the
# launcher's with a registration name that it would refuse too.  The
# secret must be in no file of the tree.
set(trees
    "image|BUILD_UTILITY=OFF,BUILD_LAUNCHER=OFF,ORVANE_SIGN_PASSWORD=Secret-7131|ORVANE_SIGN_PASSWORD is not taken"
    "launcher|BUILD_UTILITY=OFF,ORVANE_REGISTRATION_NAME=bad name,ORVANE_SIGN_PASSWORD=Secret-7132|ORVANE_SIGN_PASSWORD is not taken"
    "utility|BUILD_LAUNCHER=OFF,ORVANE_SIGN_PASSWORD=Secret-7133|ORVANE_SIGN_PASSWORD is not taken"
    "token|BUILD_UTILITY=OFF,BUILD_LAUNCHER=OFF,ORVANE_SIGN_PKCS11_KEY=pkcs11:object=k?pin-value=Secret-7134|ORVANE_SIGN_PKCS11_KEY must not carry the PIN")
foreach(row IN LISTS trees)
    string(REPLACE "|" ";" row "${row}")
    list(GET row 0 name)
    list(GET row 1 settings)
    list(GET row 2 rule)
    string(REGEX MATCH "Secret-[0-9]+" secret "${settings}")
    string(REPLACE "," ";" settings "${settings}")
    list(TRANSFORM settings PREPEND "-D")
    set(tree ${WORK_DIR}/${name})
    file(REMOVE_RECURSE ${tree})
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${tree} ${settings}
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    said_problem(problem "${rule}" "${status}" "" "${err}")
    if(problem)
        case_failed("the ${name} tree: ${problem}")
    endif()
    execute_process(COMMAND grep -r -l -F -e ${secret} -- ${tree} RESULT_VARIABLE status OUTPUT_VARIABLE found)
    if(NOT status EQUAL 1 OR NOT EXISTS ${tree}/CMakeCache.txt)
        case_failed("the ${name} tree: its secret is in ${found}, or it has no cache")
    endif()
endforeach()
report_case_failures()
