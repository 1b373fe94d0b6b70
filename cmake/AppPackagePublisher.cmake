# SPDX-License-Identifier: MIT
# The Publisher of the app package, a distinguished name written as the
# platform writes a certificate's subject, for it compares the two as text:
# the most specific part first, parts joined by ", ", each key by the
# platform's name for it, and a value quoted in double quotes (a quote in it
# doubled) where it holds , + = " < > # ; or begins or ends with a blank.
include_guard(GLOBAL)

# app_package_dn_value(OUT VALUE): VALUE as the value of one part.
function(app_package_dn_value out value)
    if(value MATCHES "[,+=\"<>#;]" OR value MATCHES "^ " OR value MATCHES " $" OR value STREQUAL "")
        string(REPLACE "\"" "\"\"" value "${value}")
        set(value "\"${value}\"")
    endif()
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

# app_package_certificate_publisher(OUT CERTIFICATE OPENSSL): the subject of
# the PEM file CERTIFICATE (its first certificate) in that form, or "" with
# the reason in OUT_ERROR when openssl cannot read it.
function(app_package_certificate_publisher out certificate openssl)
    # One part a line, most specific first, each key as its numeric OID;
    # control characters escaped (\0A), so that a line is a part and the
    # subject prints on one line.
    execute_process(COMMAND ${openssl} x509 -in ${certificate} -noout -subject
            -nameopt sep_multiline,oid,utf8,dn_rev,esc_ctrl
        RESULT_VARIABLE status OUTPUT_VARIABLE subject ERROR_VARIABLE err)
    set(${out}_ERROR "" PARENT_SCOPE)
    if(NOT status EQUAL 0)
        string(REGEX MATCH "[^\n]+" err "${err}")
        set(${out} "" PARENT_SCOPE)
        set(${out}_ERROR "${err}" PARENT_SCOPE)
        return()
    endif()
    # The platform's keys for the attributes of a subject.
    set(key_2.5.4.3 CN)
    set(key_2.5.4.7 L)
    set(key_2.5.4.10 O)
    set(key_2.5.4.11 OU)
    set(key_1.2.840.113549.1.9.1 E)
    set(key_2.5.4.6 C)
    set(key_2.5.4.8 S)
    set(key_2.5.4.9 STREET)
    set(key_2.5.4.12 T)
    set(key_2.5.4.42 G)
    set(key_2.5.4.43 I)
    set(key_2.5.4.4 SN)
    set(key_0.9.2342.19200300.100.1.25 DC)
    set(key_2.5.4.5 SERIALNUMBER)
    set(key_2.5.4.13 Description)
    set(key_2.5.4.17 PostalCode)
    set(key_2.5.4.18 POBox)
    set(key_2.5.4.20 Phone)
    set(key_2.5.4.24 X21Address)
    set(key_2.5.4.46 dnQualifier)
    # A semicolon would split CMake's lists, and an unclosed bracket join
    # their elements: each stands in as a control character, which openssl
    # now writes escaped.
    string(ASCII 1 semicolon)
    string(ASCII 2 open)
    string(ASCII 3 close)
    string(REPLACE ";" "${semicolon}" subject "${subject}")
    string(REPLACE "[" "${open}" subject "${subject}")
    string(REPLACE "]" "${close}" subject "${subject}")
    string(REGEX MATCHALL "\n    [^\n]*" lines "\n${subject}")
    set(publisher "")
    set(separator "")
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "^\n    ([0-9.]+)=(.*)$")
            # A part that is not one attribute (several joined with +):
            # no Publisher can name it.
            string(STRIP "${line}" line)
            string(APPEND publisher "${separator}${line}")
            set(separator ", ")
            continue()
        endif()
        set(oid "${CMAKE_MATCH_1}")
        string(REPLACE "${semicolon}" ";" value "${CMAKE_MATCH_2}")
        app_package_dn_value(value "${value}")
        string(REPLACE ";" "${semicolon}" value "${value}")
        if(DEFINED key_${oid})
            string(APPEND publisher "${separator}${key_${oid}}=${value}")
        else()
            string(APPEND publisher "${separator}OID.${oid}=${value}")
        endif()
        set(separator ", ")
    endforeach()
    string(REPLACE "${semicolon}" ";" publisher "${publisher}")
    string(REPLACE "${open}" "[" publisher "${publisher}")
    string(REPLACE "${close}" "]" publisher "${publisher}")
    set(${out} "${publisher}" PARENT_SCOPE)
endfunction()
