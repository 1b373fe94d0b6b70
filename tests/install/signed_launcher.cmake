# SPDX-License-Identifier: MIT
# cmake -DSOURCE_DIR= -DWORK_DIR= -DGENERATOR= -DC_COMPILER= -DCXX_COMPILER= -DTOOLCHAIN=
#       -DIDENTITY= -DVERSION= -DOSSLSIGNCODE= -DOPENSSL= -DSBVERIFY= -DSOFTHSM2_UTIL= -DSOFTHSM2_MODULE=
#       -DPYTHON3=
#       -P signed_launcher.cmake
# A release tree of the launcher configured with a code-signing key as
# README.md says, with a throw-away CA and certificates made here.  The zip's
# Orvane.exe verifies against that CA with osslsigncode and with sbverify,
# and with neither once a byte changes; without its signature it is the
# unsigned zip's program byte for byte; two runs, a PKCS#12 file with legacy
# ciphers and a password from a file instead of the environment give the
# same zip, and so do a password file with CRLF line ends and a second line,
# and the longest password that both tools read, from the environment; a key
# on a PKCS#11 token (SoftHSM) signs too, and a time stamp from a server of
# the test's own verifies.  A wrong password or PIN, an expired certificate,
# one not yet valid, one not made for code signing (by its extended key
# usage or its key usage) and a password variable that is not set each stop
# cpack with one line and leave no zip.  The password is in no file of the
# tree (nor in its cache when given to the configure, which refuses it), in
# no output, and in no command line or environment of the signing tools,
# which run through a wrapper that records both; of cpack's processes, as
# strace sees them, only its own probe of the system, before it reads the
# tree's settings, and the one shell of each tool's run have it in their
# environment.
include(${CMAKE_CURRENT_LIST_DIR}/InstallTestKit.cmake)
fresh_directory("${WORK_DIR}")
foreach(tool OSSLSIGNCODE OPENSSL SBVERIFY SOFTHSM2_UTIL SOFTHSM2_MODULE PYTHON3 STRACE)
    if(NOT EXISTS "${${tool}}")
        message(FATAL_ERROR "${tool} not found (${${tool}}): see tools/debian-packages.txt")
    endif()
endforeach()
set(password "correct horse 'battery' \"staple\" $HOME; \\ \u00e9")
string(REPEAT "x" 1023 longest_password)
set(pin Orvane-PIN-7342)

# The CA, and a certificate for each case, each with its key in a PKCS#12
# file under the password.
set(pki "${WORK_DIR}/pki")
file(MAKE_DIRECTORY "${pki}")
file(WRITE "${pki}/password.txt" "${password}\n")
file(WRITE "${pki}/password-crlf.txt" "${password}\r\nsecond line\r\n")
file(WRITE "${pki}/longest-password.txt" "${longest_password}\n")
file(WRITE "${pki}/wrong-password.txt" "correct horse\n")
file(WRITE "${pki}/pin.txt" "${pin}\n")
file(WRITE "${pki}/wrong-pin.txt" "11111111\n")
file(WRITE "${pki}/index.txt" "")
file(WRITE "${pki}/serial" "01\n")
file(WRITE "${pki}/ca.cnf" "[ca]
default_ca = throw_away
[throw_away]
database = ${pki}/index.txt
new_certs_dir = ${pki}
serial = ${pki}/serial
default_md = sha256
policy = any_name
unique_subject = no
[any_name]
commonName = supplied
[root]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[code_signing]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[key_encipherment]
basicConstraints = CA:FALSE
keyUsage = critical, keyEncipherment
extendedKeyUsage = codeSigning
[server]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
[time_stamping]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
")
run_step("making the CA" ${OPENSSL} req -x509 -newkey rsa:2048 -nodes -keyout ${pki}/ca.key
    -subj "/CN=Orvane throw-away CA" -days 2 -extensions root -config ${pki}/ca.cnf -out ${pki}/ca.pem)
function(issue name extensions start end)
    run_step("making the key of ${name}" ${OPENSSL} req -newkey rsa:2048 -nodes
        -keyout ${pki}/${name}.key -subj "/CN=${name}" -out ${pki}/${name}.csr)
    run_step("issuing ${name}" ${OPENSSL} ca -batch -notext -config ${pki}/ca.cnf
        -cert ${pki}/ca.pem -keyfile ${pki}/ca.key -extensions ${extensions}
        -startdate ${start} -enddate ${end} -in ${pki}/${name}.csr -out ${pki}/${name}.pem)
    run_step("packing ${name}" ${OPENSSL} pkcs12 -export -inkey ${pki}/${name}.key -in ${pki}/${name}.pem
        -certfile ${pki}/ca.pem -passout file:${pki}/password.txt -out ${pki}/${name}.p12)
endfunction()
issue(Signer code_signing 20200101000000Z 20991231235959Z)
issue(Expired code_signing 20200101000000Z 20210101000000Z)
issue(Future code_signing 20980101000000Z 20991231235959Z)
issue(Encipherment key_encipherment 20200101000000Z 20991231235959Z)
issue(Server server 20200101000000Z 20991231235959Z)
issue(TSA time_stamping 20200101000000Z 20991231235959Z)
# The same key and certificates, in a file with the ciphers of older tools.
run_step("packing Signer with the legacy ciphers" ${OPENSSL} pkcs12 -export -legacy
    -inkey ${pki}/Signer.key -in ${pki}/Signer.pem -certfile ${pki}/ca.pem
    -passout file:${pki}/password.txt -out ${pki}/Signer-legacy.p12)
# And under the longest password.
run_step("packing Signer under the longest password" ${OPENSSL} pkcs12 -export
    -inkey ${pki}/Signer.key -in ${pki}/Signer.pem -certfile ${pki}/ca.pem
    -passout file:${pki}/longest-password.txt -out ${pki}/Signer-longest.p12)
file(READ "${pki}/Signer.pem" signer)
file(READ "${pki}/ca.pem" ca)
file(WRITE "${pki}/Signer-chain.pem" "${signer}${ca}")

# The signing tools, behind a wrapper that records each command line and
# environment they are given.
set(calls "${WORK_DIR}/tool-calls.txt")
foreach(tool osslsigncode openssl)
    string(TOUPPER ${tool} variable)
    file(WRITE "${WORK_DIR}/bin/${tool}" "#!/bin/sh\n{ printf '%s\\n' \"$0 $*\"; env; } >> '${calls}'\nexec '${${variable}}' \"$@\"\n")
    file(CHMOD "${WORK_DIR}/bin/${tool}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endforeach()

set(tree "${WORK_DIR}/build")
cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
if(jobs GREATER 4)
    set(jobs 4)
endif()
run_step("configuring the release tree with a key"
    ${CMAKE_COMMAND} -E env --unset=SOURCE_DATE_EPOCH
    ${CMAKE_COMMAND} -C ${IDENTITY} -S ${SOURCE_DIR} -B ${tree} -G ${GENERATOR} ${compiler_options}
    -DBUILD_UTILITY=OFF -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr
    -DORVANE_SIGN_PKCS12=${pki}/Signer.p12 -DORVANE_SIGN_PASSWORD_ENV=ORVANE_TEST_SIGNING_PASSWORD
    -DOSSLSIGNCODE_PROGRAM=${WORK_DIR}/bin/osslsigncode -DOPENSSL_PROGRAM=${WORK_DIR}/bin/openssl)
run_step("building the release tree" ${CMAKE_COMMAND} --build ${tree} -j ${jobs})

# cpack_zip(NAME SETTINGS STATUS_VAR ERR_VAR): cpack -G ZIP in the tree, with
# the CPack settings SETTINGS (CMake code) over the configured ones, its
# packages in WORK_DIR/NAME; the zip, when made, unpacked in WORK_DIR/NAME/unpacked.
set(top "Orvane-${VERSION}-win64")
set(ENV{SOFTHSM2_CONF} "${WORK_DIR}/softhsm2.conf")
# ARGN: a command that runs cpack, as strace does.
function(cpack_zip name settings status_var err_var)
    set(dir "${WORK_DIR}/${name}")
    file(MAKE_DIRECTORY "${dir}")
    file(WRITE "${dir}/CPackConfig.cmake" "include(\"${tree}/CPackConfig.cmake\")\n${settings}\n")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=SOURCE_DATE_EPOCH
        sh -c "umask 022 && dir=$1 && shift && exec \"$@\" cpack -G ZIP --config \"$0\" -B \"$dir\""
            ${dir}/CPackConfig.cmake ${dir} ${ARGN}
        WORKING_DIRECTORY ${tree} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    file(WRITE "${dir}/cpack-output.txt" "${out}${err}")
    if(EXISTS "${dir}/${top}.zip")
        file(MAKE_DIRECTORY "${dir}/unpacked")
        run_step("unpacking the zip of ${name}" ${CMAKE_COMMAND} -E chdir ${dir}/unpacked
            ${CMAKE_COMMAND} -E tar xf ${dir}/${top}.zip)
    endif()
    set(${status_var} "${status}" PARENT_SCOPE)
    set(${err_var} "${out}${err}" PARENT_SCOPE)
endfunction()
function(expect_zip name settings)
    cpack_zip(${name} "${settings}" status err ${ARGN})
    if(NOT status EQUAL 0 OR NOT EXISTS "${WORK_DIR}/${name}/${top}.zip")
        message(FATAL_ERROR "cpack (${name}) failed (${status}):\n${err}")
    endif()
endfunction()
# verify(EXE VAR): sets VAR to both checkers' verdicts on EXE against the CA,
# "osslsigncode STATUS, sbverify STATUS", and VAR_TEXT to what osslsigncode
# said; their words are shown in the test's log.
function(verify exe var)
    execute_process(COMMAND ${OSSLSIGNCODE} verify -CAfile ${pki}/ca.pem -TSA-CAfile ${pki}/ca.pem -in ${exe}
        RESULT_VARIABLE ossl OUTPUT_VARIABLE ossl_out ERROR_VARIABLE ossl_out)
    execute_process(COMMAND ${SBVERIFY} --cert ${pki}/ca.pem ${exe}
        RESULT_VARIABLE sb OUTPUT_VARIABLE sb_out ERROR_VARIABLE sb_out)
    string(REGEX MATCHALL "(Signature verification[^\n]*|[^\n]*MISMATCH[^\n]*|Image fails hash check)" words
        "${ossl_out}${sb_out}")
    list(JOIN words " | " words)
    message(STATUS "${exe}: osslsigncode ${ossl}, sbverify ${sb}: ${words}")
    set(${var} "osslsigncode ${ossl}, sbverify ${sb}" PARENT_SCOPE)
    set(${var}_TEXT "${ossl_out}" PARENT_SCOPE)
endfunction()

# Signed with the password from the environment, as configured.  The
# password is in the environment only for the runs that take it from there.
set(ENV{ORVANE_TEST_SIGNING_PASSWORD} "${password}")
expect_zip(signed "")
set(signed "${WORK_DIR}/signed/unpacked/${top}/Orvane.exe")
verify(${signed} verdict)
if(NOT verdict STREQUAL "osslsigncode 0, sbverify 0")
    check_failed("the signed Orvane.exe does not verify against the CA: ${verdict}\n${verdict_TEXT}")
endif()
# Signed at the time of the last commit, as every member of the zip is.
capture_step("the time of the last commit" epoch git -C ${SOURCE_DIR} log -1 --format=%ct)
string(STRIP "${epoch}" epoch)
capture_step("the signing time" signing_time date -u -d @${epoch} "+%b %e %H:%M:%S %Y GMT")
string(STRIP "${signing_time}" signing_time)
if(NOT verdict_TEXT MATCHES "Signing time: ${signing_time}\n")
    check_failed("the signature is not dated ${signing_time}:\n${verdict_TEXT}")
endif()

# One byte changed, in the code, fails both checkers.
set(changed "${WORK_DIR}/changed.exe")
file(COPY_FILE ${signed} ${changed})
set(at 5000)
file(READ ${changed} byte OFFSET ${at} LIMIT 1 HEX)
math(EXPR flipped "0x${byte} ^ 1" OUTPUT_FORMAT HEXADECIMAL)
string(REGEX REPLACE "^0x" "" flipped "${flipped}")
execute_process(COMMAND sh -c "printf \"\\\\$(printf %o 0x$0)\" | dd of=\"$1\" bs=1 seek=$2 conv=notrunc status=none"
    ${flipped} ${changed} ${at} RESULT_VARIABLE status)
file(READ ${changed} byte_now OFFSET ${at} LIMIT 1 HEX)
if(NOT status EQUAL 0 OR byte_now STREQUAL byte)
    message(FATAL_ERROR "could not change byte ${at} of ${changed}")
endif()
verify(${changed} verdict)
if(verdict MATCHES "osslsigncode 0|sbverify 0")
    check_failed("Orvane.exe with byte ${at} changed still verifies: ${verdict}")
endif()

# Without its signature, the signed program is the unsigned zip's.
expect_zip(unsigned "set(CPACK_QUILLBOX_SIGN_KIND \"\")")
set(unsigned "${WORK_DIR}/unsigned/unpacked/${top}/Orvane.exe")
run_step("osslsigncode remove-signature" ${OSSLSIGNCODE} remove-signature
    -in ${signed} -out ${WORK_DIR}/removed.exe)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/removed.exe ${unsigned}
    RESULT_VARIABLE differs)
if(differs)
    check_failed("the signed Orvane.exe without its signature differs from the unsigned one")
endif()
verify(${unsigned} verdict)
if(verdict MATCHES "osslsigncode 0|sbverify 0")
    check_failed("the unsigned Orvane.exe verifies: ${verdict}")
endif()

# A time stamp from openssl's TSA behind a small HTTP server on the loopback,
# stopped as soon as it has answered.
file(WRITE "${pki}/tsa-serial" "01\n")
file(WRITE "${pki}/tsa.cnf" "[tsa]
default_tsa = throw_away_tsa
[throw_away_tsa]
serial = ${pki}/tsa-serial
signer_cert = ${pki}/TSA.pem
certs = ${pki}/ca.pem
signer_key = ${pki}/TSA.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
")
unset(ENV{http_proxy})
unset(ENV{HTTP_PROXY})
execute_process(COMMAND sh -c "\"$0\" \"$1\" \"$2\" \"$3\" \"$4\" </dev/null >/dev/null 2>\"$5\" & echo $!"
    ${PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/timestamp_server.py ${OPENSSL} ${pki}/tsa.cnf
    ${WORK_DIR}/tsa.port ${WORK_DIR}/tsa.err
    OUTPUT_VARIABLE server OUTPUT_STRIP_TRAILING_WHITESPACE)
foreach(try RANGE 100)
    if(EXISTS "${WORK_DIR}/tsa.port")
        break()
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.1)
endforeach()
if(EXISTS "${WORK_DIR}/tsa.port")
    file(READ "${WORK_DIR}/tsa.port" port)
    cpack_zip(timestamped "set(CPACK_QUILLBOX_SIGN_TIMESTAMP_URL \"http://127.0.0.1:${port}\")" status err)
endif()
execute_process(COMMAND kill ${server})
file(READ "${WORK_DIR}/tsa.err" server_err)
set(stamped "${WORK_DIR}/timestamped/unpacked/${top}/Orvane.exe")
if(NOT EXISTS "${stamped}")
    check_failed("no time-stamped zip: ${status}\n${err}${server_err}")
else()
    verify(${stamped} verdict)
    if(NOT verdict STREQUAL "osslsigncode 0, sbverify 0"
            OR NOT verdict_TEXT MATCHES "Timestamp Server Signature verification: ok")
        check_failed("the time-stamped Orvane.exe does not verify: ${verdict}\n${verdict_TEXT}")
    endif()
endif()

# The same zip again, with strace watching which of cpack's processes
# start with the password in their environment (-z: the execs that
# succeed); from the legacy file; from the longest password; and with the
# password from a file, with CRLF line ends too.
expect_zip(again "" ${STRACE} -f -z -qq -e trace=execve -v -s 65536 -o ${WORK_DIR}/execs.txt)
file(READ ${WORK_DIR}/execs.txt execs)
string(REPLACE ";" "," execs "${execs}")
string(REGEX MATCHALL "[^\n]*=correct horse 'battery'[^\n]*" execs "${execs}")
set(shells 0)
foreach(exec IN LISTS execs)
    # cpack, and its probe of the system (sh -c "uname -r", uname -r, and -m)
    # before it reads any setting; then one shell for each tool's run.
    if(exec MATCHES "^[0-9]+ +execve\\(\"[^\"]*/sh\", \\[\"sh\", \"-c\", \"password=\\$QUILLBOX_SIGNING_PASSWORD")
        math(EXPR shells "${shells} + 1")
    elseif(NOT exec MATCHES "^[0-9]+ +execve\\(\"([^\"]*/cpack\", \\[\"cpack\"|/bin/sh\", \\[\"/bin/sh\", \"-c\", \"/usr/bin/uname -[rm]  2>&1\"|/usr/bin/uname\", \\[\"/usr/bin/uname\", \"-[rm]\"\\])")
        string(SUBSTRING "${exec}" 0 200 shown)
        check_failed("a process of cpack has the password in its environment: ${shown}")
    endif()
endforeach()
# How often cpack probes the system differs between CMake releases, so
# only the shells are counted; every other process was matched above.
if(NOT shells EQUAL 2)
    check_failed("${shells} shells of openssl's and osslsigncode's runs have the password in their environment; expected 2")
endif()
expect_zip(legacy "set(CPACK_QUILLBOX_SIGN_PKCS12 \"${pki}/Signer-legacy.p12\")")
set(ENV{ORVANE_TEST_SIGNING_PASSWORD} "${longest_password}")
expect_zip(longest "set(CPACK_QUILLBOX_SIGN_PKCS12 \"${pki}/Signer-longest.p12\")")
unset(ENV{ORVANE_TEST_SIGNING_PASSWORD})
expect_zip(password_file
    "set(CPACK_QUILLBOX_SIGN_PASSWORD_ENV \"\")\nset(CPACK_QUILLBOX_SIGN_PASSWORD_FILE \"${pki}/password.txt\")")
expect_zip(crlf
    "set(CPACK_QUILLBOX_SIGN_PASSWORD_ENV \"\")\nset(CPACK_QUILLBOX_SIGN_PASSWORD_FILE \"${pki}/password-crlf.txt\")")
foreach(name again legacy longest password_file crlf)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
        ${WORK_DIR}/signed/${top}.zip ${WORK_DIR}/${name}/${top}.zip RESULT_VARIABLE differs)
    if(differs)
        check_failed("the zip of ${name} differs from the first signed one")
    endif()
endforeach()

# The key on a token: SoftHSM's, in this test's folder.
file(WRITE "${WORK_DIR}/softhsm2.conf" "directories.tokendir = ${WORK_DIR}/tokens\nobjectstore.backend = file\nlog.level = ERROR\n")
file(MAKE_DIRECTORY "${WORK_DIR}/tokens")
run_step("making the token" ${SOFTHSM2_UTIL} --init-token --free --label orvane-test
    --pin ${pin} --so-pin 2342234223422342)
run_step("the key in PKCS#8" ${OPENSSL} pkcs8 -topk8 -nocrypt -in ${pki}/Signer.key -out ${pki}/Signer.p8)
run_step("putting the key on the token" ${SOFTHSM2_UTIL} --import ${pki}/Signer.p8
    --token orvane-test --label signer --id 01 --pin ${pin})
set(token_settings "set(CPACK_QUILLBOX_SIGN_KIND PKCS11)
set(CPACK_QUILLBOX_SIGN_PKCS12 \"\")
set(CPACK_QUILLBOX_SIGN_PKCS11_MODULE \"${SOFTHSM2_MODULE}\")
set(CPACK_QUILLBOX_SIGN_PKCS11_KEY \"pkcs11:token=orvane-test;object=signer;type=private\")
set(CPACK_QUILLBOX_SIGN_CERTS \"${pki}/Signer-chain.pem\")
set(CPACK_QUILLBOX_SIGN_PASSWORD_ENV \"\")")
expect_zip(token "${token_settings}\nset(CPACK_QUILLBOX_SIGN_PASSWORD_FILE \"${pki}/pin.txt\")")
verify(${WORK_DIR}/token/unpacked/${top}/Orvane.exe verdict)
if(NOT verdict STREQUAL "osslsigncode 0, sbverify 0")
    check_failed("Orvane.exe signed with the token's key does not verify against the CA: ${verdict}\n${verdict_TEXT}")
endif()

# Case, the password in the environment or not, CPack settings (@TOKEN@:
# those of the token), what the one line says.  Each run's folder holds a zip
# of an earlier run first, which must go too.
set(cases
    "wrong_password|none|set(CPACK_QUILLBOX_SIGN_PASSWORD_ENV \"\")\nset(CPACK_QUILLBOX_SIGN_PASSWORD_FILE \"${pki}/wrong-password.txt\")|the password from ${pki}/wrong-password.txt does not open ${pki}/Signer.p12"
    "expired|env|set(CPACK_QUILLBOX_SIGN_PKCS12 \"${pki}/Expired.p12\")|the certificate CN=Expired expired on 2021-01-01 00:00:00Z"
    "not_yet_valid|env|set(CPACK_QUILLBOX_SIGN_PKCS12 \"${pki}/Future.p12\")|the certificate CN=Future is valid only from 2098-01-01 00:00:00Z"
    "no_digital_signature|env|set(CPACK_QUILLBOX_SIGN_PKCS12 \"${pki}/Encipherment.p12\")|the certificate CN=Encipherment is not made for code signing: its key usage does not include digitalSignature"
    "not_for_code_signing|env|set(CPACK_QUILLBOX_SIGN_PKCS12 \"${pki}/Server.p12\")|the certificate CN=Server is not made for code signing: its extended key usage does not include codeSigning"
    "password_not_set|env|set(CPACK_QUILLBOX_SIGN_PASSWORD_ENV ORVANE_TEST_NO_SUCH_PASSWORD)|the password is to come from the environment variable ORVANE_TEST_NO_SUCH_PASSWORD, which is not set"
    "wrong_pin|none|@TOKEN@\nset(CPACK_QUILLBOX_SIGN_PASSWORD_FILE \"${pki}/wrong-pin.txt\")|the PIN from ${pki}/wrong-pin.txt does not open the token's key")
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 name)
    list(GET case 1 environment)
    list(GET case 2 settings)
    list(GET case 3 line)
    string(REPLACE "@TOKEN@" "${token_settings}" settings "${settings}")
    if(environment STREQUAL "env")
        set(ENV{ORVANE_TEST_SIGNING_PASSWORD} "${password}")
    else()
        unset(ENV{ORVANE_TEST_SIGNING_PASSWORD})
    endif()
    file(MAKE_DIRECTORY "${WORK_DIR}/${name}")
    file(COPY_FILE ${WORK_DIR}/signed/${top}.zip ${WORK_DIR}/${name}/${top}.zip)
    cpack_zip(${name} "${settings}" status err)
    string(REGEX MATCHALL "[^\n]*Signing Orvane.exe:[^\n]*" said "${err}")
    message(STATUS "${name}: cpack status ${status}:${said}")
    file(GLOB zips "${WORK_DIR}/${name}/*.zip")
    if(status EQUAL 0 OR NOT said STREQUAL "   Signing Orvane.exe: ${line}" OR zips)
        check_failed("${name}: status ${status}, zips [${zips}], expected the one line \"Signing Orvane.exe: ${line}\":\n${err}")
    endif()
endforeach()

# A password given to the configure itself is refused, and kept out of the
# cache, which the search below covers.
execute_process(COMMAND ${CMAKE_COMMAND} -DORVANE_SIGN_PASSWORD=${password} ${tree}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0 OR NOT err MATCHES "\n   ORVANE_SIGN_PASSWORD is not taken, since the cache would keep it: ")
    check_failed("configuring with ORVANE_SIGN_PASSWORD: status ${status}\n${out}${err}")
endif()

# Neither the password nor the PIN in the tree, the outputs, or the signing
# tools' command lines and environments.
file(READ "${calls}" recorded)
if(NOT recorded MATCHES "osslsigncode sign " OR NOT recorded MATCHES "openssl pkcs12 ")
    check_failed("the signing tools were not called through the wrapper:\n${recorded}")
endif()
set(searched ${tree} ${calls})
foreach(name signed unsigned timestamped again legacy longest password_file crlf token wrong_password
        expired not_yet_valid not_for_code_signing no_digital_signature password_not_set wrong_pin)
    list(APPEND searched ${WORK_DIR}/${name})
endforeach()
execute_process(COMMAND grep -r -l -F -f ${pki}/password.txt -f ${pki}/pin.txt -- ${searched}
    RESULT_VARIABLE status OUTPUT_VARIABLE found)
if(NOT status EQUAL 1)
    check_failed("the password or the PIN is in: ${found}")
endif()
finish()
