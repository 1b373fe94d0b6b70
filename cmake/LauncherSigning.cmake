# SPDX-License-Identifier: MIT
# Signing Orvane.exe for the zip (README.md, "A signed launcher").  The key,
# and where its password comes from, are named when the release tree is
# configured; the password itself is read only while cpack signs
# (packaging/SigningPassword.cmake), so it is never in the cache.
#
# refuse_signing_secrets() stops the configure in one line when a secret is
# given to it: ORVANE_SIGN_PASSWORD, or a PKCS#11 URI in
# ORVANE_SIGN_PKCS11_KEY that carries the PIN (pin-value) or where to read
# it (pin-source).  The value is taken out of the cache first, which CMake
# writes even when the configure stops.  Called first in every tree, before
# any other check can stop the configure.
function(refuse_signing_secrets)
    if(DEFINED ORVANE_SIGN_PASSWORD OR DEFINED CACHE{ORVANE_SIGN_PASSWORD})
        unset(ORVANE_SIGN_PASSWORD CACHE)
        message(FATAL_ERROR " ORVANE_SIGN_PASSWORD is not taken, since the cache would keep it: name a file that holds the password with ORVANE_SIGN_PASSWORD_FILE, or an environment variable with ORVANE_SIGN_PASSWORD_ENV")
    endif()
    # The URI's attribute names are compared as the token's library reads
    # them: any case, percent-encoded characters decoded.
    string(TOLOWER "${ORVANE_SIGN_PKCS11_KEY}" uri)
    string(REGEX MATCHALL "%[0-9a-f][0-9a-f]" escapes "${uri}")
    list(REMOVE_DUPLICATES escapes)
    foreach(escape IN LISTS escapes)
        string(SUBSTRING "${escape}" 1 2 code)
        math(EXPR code "0x${code}")
        if(code GREATER 32 AND code LESS 127)
            string(ASCII ${code} character)
            string(REPLACE "${escape}" "${character}" uri "${uri}")
        endif()
    endforeach()
    if(uri MATCHES "(^pkcs11:|[;?&])pin-(value|source)([=;&]|$)")
        unset(ORVANE_SIGN_PKCS11_KEY CACHE)
        message(FATAL_ERROR " ORVANE_SIGN_PKCS11_KEY must not carry the PIN (pin-value or pin-source), since the cache would keep it: name a file that holds the PIN with ORVANE_SIGN_PASSWORD_FILE, or an environment variable with ORVANE_SIGN_PASSWORD_ENV")
    endif()
endfunction()

# check_launcher_signing(OUT) checks the other ORVANE_SIGN_* values of the
# caller's scope, stopping the configure in one line at the first bad one,
# and sets OUT to PKCS12, PKCS11, or "" when no key is named and nothing is
# signed.
function(check_launcher_signing out)
    set(kind "")
    if(NOT ORVANE_SIGN_PKCS12 STREQUAL "" AND NOT ORVANE_SIGN_PKCS11_MODULE STREQUAL "")
        message(FATAL_ERROR " ORVANE_SIGN_PKCS12 and ORVANE_SIGN_PKCS11_MODULE name two keys: set one of them")
    elseif(NOT ORVANE_SIGN_PKCS12 STREQUAL "")
        set(kind PKCS12)
        if(NOT EXISTS "${ORVANE_SIGN_PKCS12}" OR IS_DIRECTORY "${ORVANE_SIGN_PKCS12}")
            message(FATAL_ERROR " ORVANE_SIGN_PKCS12 must name a PKCS#12 file: ${ORVANE_SIGN_PKCS12} is not a file")
        endif()
    elseif(NOT ORVANE_SIGN_PKCS11_MODULE STREQUAL "")
        set(kind PKCS11)
        if(NOT EXISTS "${ORVANE_SIGN_PKCS11_MODULE}" OR IS_DIRECTORY "${ORVANE_SIGN_PKCS11_MODULE}")
            message(FATAL_ERROR " ORVANE_SIGN_PKCS11_MODULE must name a PKCS#11 module: ${ORVANE_SIGN_PKCS11_MODULE} is not a file")
        endif()
        if(NOT ORVANE_SIGN_PKCS11_KEY MATCHES "^pkcs11:")
            message(FATAL_ERROR " ORVANE_SIGN_PKCS11_KEY must be the PKCS#11 URI of the key on the token (pkcs11:token=...;object=...)")
        endif()
        if(NOT EXISTS "${ORVANE_SIGN_CERTS}" OR IS_DIRECTORY "${ORVANE_SIGN_CERTS}")
            message(FATAL_ERROR " ORVANE_SIGN_CERTS must name a PEM file with the certificate of the token's key first, then its chain")
        endif()
    endif()
    if(kind STREQUAL "")
        set(${out} "" PARENT_SCOPE)
        return()
    endif()

    if(NOT ORVANE_SIGN_PASSWORD_FILE STREQUAL "" AND NOT ORVANE_SIGN_PASSWORD_ENV STREQUAL "")
        message(FATAL_ERROR " ORVANE_SIGN_PASSWORD_FILE and ORVANE_SIGN_PASSWORD_ENV name two passwords: set one of them")
    elseif(NOT ORVANE_SIGN_PASSWORD_FILE STREQUAL "")
        if(NOT EXISTS "${ORVANE_SIGN_PASSWORD_FILE}" OR IS_DIRECTORY "${ORVANE_SIGN_PASSWORD_FILE}")
            message(FATAL_ERROR " ORVANE_SIGN_PASSWORD_FILE must name a file that holds the password: ${ORVANE_SIGN_PASSWORD_FILE} is not a file")
        endif()
    elseif(NOT ORVANE_SIGN_PASSWORD_ENV STREQUAL "")
        if(NOT ORVANE_SIGN_PASSWORD_ENV MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
            message(FATAL_ERROR " ORVANE_SIGN_PASSWORD_ENV must be the name of an environment variable")
        endif()
    else()
        message(FATAL_ERROR " Signing Orvane.exe needs the key's password: name a file that holds it with ORVANE_SIGN_PASSWORD_FILE, or an environment variable with ORVANE_SIGN_PASSWORD_ENV")
    endif()
    if(NOT ORVANE_SIGN_TIMESTAMP_URL STREQUAL "" AND NOT ORVANE_SIGN_TIMESTAMP_URL MATCHES "^https?://[^ ]+$")
        message(FATAL_ERROR " ORVANE_SIGN_TIMESTAMP_URL must be the http:// or https:// address of an RFC 3161 time-stamp server")
    endif()
    foreach(tool OSSLSIGNCODE OPENSSL)
        if(NOT ${tool}_PROGRAM)
            string(TOLOWER ${tool} package)
            message(FATAL_ERROR " Signing Orvane.exe needs ${package}: apt-get install ${package}")
        endif()
    endforeach()
    set(${out} ${kind} PARENT_SCOPE)
endfunction()
