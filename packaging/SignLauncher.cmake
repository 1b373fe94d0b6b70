# SPDX-License-Identifier: MIT
# Run by cpack before it makes the zip, when a code-signing key is named:
# signs the staged Orvane.exe, stripped by then, so that the signature covers
# the bytes that ship.  The certificate is checked first, since osslsigncode
# signs as readily with an expired one, or one not made for code signing, as
# with a good one.  A failure stops cpack with one line, and leaves no zip.
# MakeAppPackage.cmake takes its routines with SIGNING_ROUTINES_ONLY set, and
# its own work folder.
if(NOT SIGNING_ROUTINES_ONLY)
    set(exe "${CPACK_TEMPORARY_DIRECTORY}/Orvane.exe")
    set(work "${CPACK_TOPLEVEL_DIRECTORY}/signing")
    set(zip "${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.zip")
    file(REMOVE_RECURSE "${work}")
    file(MAKE_DIRECTORY "${work}")
endif()

# Each step is in sign_launcher(), which gives back why it failed; the one
# line is then said here, with no call stack after it.
macro(signing_failed why)
    set(failure "${why}" PARENT_SCOPE)
    return()
endmacro()

# The first line of TEXT that says something, for a tool's complaint.
function(first_line var text)
    string(REGEX MATCHALL "[^\n]+" lines "${text}")
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "^(Engine \"[^\"]*\" set\\.|Failed)$")
            set(${var} "${line}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${var} "no reason given" PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/SigningPassword.cmake)

# Checks the key's certificate, and sets CERTIFICATE (a PEM file whose first
# certificate is the key's) in the caller's scope, or FAILURE.
function(check_signing_key)
    set(failure "" PARENT_SCOPE)
    signing_password_load(problem)
    if(problem)
        signing_failed("${problem}")
    endif()
    set(password_source "${SIGNING_PASSWORD_SOURCE}")

    # The certificate of the key: from the PKCS#12 file, which also proves the
    # password; or the first of the PEM file for the token's key.
    set(openssl "${CPACK_QUILLBOX_OPENSSL}")
    if(CPACK_QUILLBOX_SIGN_KIND STREQUAL "PKCS12")
        set(p12 "${CPACK_QUILLBOX_SIGN_PKCS12}")
        set(read_p12 ${openssl} pkcs12 -in ${p12} -nokeys -clcerts -passin stdin)
        run_with_signing_password(status leaf err ${read_p12})
        # Files made with the ciphers of older tools need OpenSSL's legacy provider.
        if(NOT status EQUAL 0 AND err MATCHES "unsupported")
            run_with_signing_password(status leaf err ${read_p12} -legacy)
        endif()
        if(NOT status EQUAL 0 AND err MATCHES "invalid password")
            signing_failed("the password from ${password_source} does not open ${p12}")
        elseif(NOT status EQUAL 0)
            first_line(why "${err}")
            signing_failed("${p12} cannot be read as a PKCS#12 file: ${why}")
        elseif(NOT leaf MATCHES "-----BEGIN CERTIFICATE-----")
            signing_failed("${p12} holds no certificate for its key")
        endif()
        file(WRITE "${work}/certificate.pem" "${leaf}")
        set(certificate "${work}/certificate.pem")
    else()
        set(certificate "${CPACK_QUILLBOX_SIGN_CERTS}")
    endif()
    execute_process(COMMAND ${openssl} x509 -in ${certificate} -noout -subject -nameopt RFC2253
        -startdate -enddate -dateopt iso_8601 -ext keyUsage,extendedKeyUsage
        RESULT_VARIABLE status OUTPUT_VARIABLE info ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        first_line(why "${err}")
        signing_failed("${certificate} holds no certificate that openssl reads: ${why}")
    endif()
    string(REGEX MATCH "subject=([^\n]*)" _ "${info}")
    set(subject "${CMAKE_MATCH_1}")
    string(REGEX MATCH "notBefore=([^\n]*)" _ "${info}")
    set(not_before "${CMAKE_MATCH_1}")
    string(REGEX MATCH "notAfter=([^\n]*)" _ "${info}")
    set(not_after "${CMAKE_MATCH_1}")
    if(subject STREQUAL "" OR not_before STREQUAL "" OR not_after STREQUAL "")
        signing_failed("${certificate} holds no certificate that openssl reads: ${info}")
    endif()
    # Now, not the source date that cpack's string(TIMESTAMP) would give.
    execute_process(COMMAND date -u "+%Y-%m-%d %H:%M:%SZ" OUTPUT_VARIABLE now OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(now STRLESS not_before)
        signing_failed("the certificate ${subject} is valid only from ${not_before}")
    elseif(NOT now STRLESS not_after)
        signing_failed("the certificate ${subject} expired on ${not_after}")
    endif()
    # Windows wants code signing named; a certificate without the extension
    # would be good for any use, but none is issued so for code signing.
    if(NOT info MATCHES "Extended Key Usage:[^\n]*\n[^\n]*Code Signing")
        signing_failed("the certificate ${subject} is not made for code signing: its extended key usage does not include codeSigning")
    endif()
    if(info MATCHES "X509v3 Key Usage:[^\n]*\n([^\n]*)" AND NOT CMAKE_MATCH_1 MATCHES "Digital Signature")
        signing_failed("the certificate ${subject} is not made for code signing: its key usage does not include digitalSignature")
    endif()
    set(certificate "${certificate}" PARENT_SCOPE)
endfunction()

# Signs the file INPUT into OUTPUT, which must not be there, with the key;
# sets FAILURE in the caller's scope when osslsigncode cannot.
function(sign_with_key input output)
    set(failure "" PARENT_SCOPE)
    set(password_source "${SIGNING_PASSWORD_SOURCE}")
    # The signing time is the packages' time, so that two runs give the same
    # bytes; a time stamp, when asked for, is the server's.
    set(sign ${CPACK_QUILLBOX_OSSLSIGNCODE} sign)
    if(CPACK_QUILLBOX_SIGN_KIND STREQUAL "PKCS12")
        list(APPEND sign -pkcs12 ${CPACK_QUILLBOX_SIGN_PKCS12})
    else()
        # The key's URI holds semicolons, which a CMake list would split: the
        # shell adds it from the environment.
        set(ENV{ORVANE_SIGN_PKCS11_KEY} "${CPACK_QUILLBOX_SIGN_PKCS11_KEY}")
        set(sign sh -c "exec \"$@\" -key \"$ORVANE_SIGN_PKCS11_KEY\"" sh ${sign}
            -pkcs11module ${CPACK_QUILLBOX_SIGN_PKCS11_MODULE} -certs ${CPACK_QUILLBOX_SIGN_CERTS})
    endif()
    list(APPEND sign -readpass /dev/stdin -h sha256)
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        list(APPEND sign -time $ENV{SOURCE_DATE_EPOCH})
    endif()
    if(NOT CPACK_QUILLBOX_SIGN_TIMESTAMP_URL STREQUAL "")
        list(APPEND sign -ts ${CPACK_QUILLBOX_SIGN_TIMESTAMP_URL})
    endif()
    list(APPEND sign -in ${input} -out ${output})
    run_with_signing_password(status out err ${sign})
    unset(ENV{ORVANE_SIGN_PKCS11_KEY})
    if(NOT status EQUAL 0 OR NOT EXISTS "${output}")
        if("${out}${err}" MATCHES "PIN incorrect")
            signing_failed("the PIN from ${password_source} does not open the token's key")
        endif()
        first_line(why "${err}${out}")
        signing_failed("osslsigncode could not sign it: ${why}")
    endif()
endfunction()

function(sign_launcher)
    check_signing_key()
    if(NOT failure)
        sign_with_key("${exe}" "${work}/Orvane.exe")
    endif()
    if(failure)
        set(failure "${failure}" PARENT_SCOPE)
        return()
    endif()
    set(failure "" PARENT_SCOPE)
    file(RENAME "${work}/Orvane.exe" "${exe}")
    file(CHMOD "${exe}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

if(SIGNING_ROUTINES_ONLY)
    return()
endif()
sign_launcher()
file(REMOVE_RECURSE "${work}")
if(failure)
    # A zip of an earlier run goes too, so that none is there to be shipped.
    file(REMOVE "${zip}")
    message(FATAL_ERROR " Signing Orvane.exe: ${failure}")
endif()
