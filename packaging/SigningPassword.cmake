# SPDX-License-Identifier: MIT
# The password of the code-signing key (or the token's PIN), for every step
# of cpack that signs with it.  It comes from the file
# CPACK_QUILLBOX_SIGN_PASSWORD_FILE, whose first line it is, less one CR; or
# from the environment variable that CPACK_QUILLBOX_SIGN_PASSWORD_ENV names.
# It is read once, and every tool is given the same bytes: the password and a
# line feed, on its standard input.  What the tools would read differently
# (openssl one line of at most 1023 bytes as it stands, osslsigncode all of
# it less a byte-order mark in front and every CR and LF at the end) is
# refused in one line.
#
# signing_password_take(): cpack's first step, when it reads the project's
#   settings: the password's variable leaves cpack's environment before
#   cpack starts any process, and its value is kept for signing.
# signing_password_load(PROBLEM_VAR): reads and checks the password, once;
#   PROBLEM_VAR is empty when it is good, else the one line that says why
#   not.  SIGNING_PASSWORD_SOURCE names where it comes from, for messages.
# run_with_signing_password(STATUS_VAR OUT_VAR ERR_VAR COMMAND...): runs
#   COMMAND with the password on its standard input, and sets its exit
#   status, standard output and standard error.
set(SIGNING_PASSWORD_SOURCE "${CPACK_QUILLBOX_SIGN_PASSWORD_FILE}")
if(NOT CPACK_QUILLBOX_SIGN_PASSWORD_ENV STREQUAL "")
    set(SIGNING_PASSWORD_SOURCE "the environment variable ${CPACK_QUILLBOX_SIGN_PASSWORD_ENV}")
endif()

function(signing_password_take)
    set(name "${CPACK_QUILLBOX_SIGN_PASSWORD_ENV}")
    if(NOT name STREQUAL "" AND DEFINED ENV{${name}})
        set_property(GLOBAL PROPERTY QUILLBOX_SIGNING_PASSWORD_TAKEN "$ENV{${name}}")
        unset(ENV{${name}})
    endif()
endfunction()

function(signing_password_load problem_var)
    get_property(loaded GLOBAL PROPERTY QUILLBOX_SIGNING_PASSWORD_PROBLEM SET)
    if(NOT loaded)
        _signing_password_read(problem)
        set_property(GLOBAL PROPERTY QUILLBOX_SIGNING_PASSWORD_PROBLEM "${problem}")
    endif()
    get_property(problem GLOBAL PROPERTY QUILLBOX_SIGNING_PASSWORD_PROBLEM)
    set(${problem_var} "${problem}" PARENT_SCOPE)
endfunction()

function(_signing_password_read problem_var)
    set(from "the password from ${SIGNING_PASSWORD_SOURCE}")
    if(CPACK_QUILLBOX_SIGN_PASSWORD_ENV STREQUAL "")
        # The first line, less one CR: at most 1023 bytes, a CR and a LF.
        if(NOT EXISTS "${SIGNING_PASSWORD_SOURCE}" OR IS_DIRECTORY "${SIGNING_PASSWORD_SOURCE}")
            set(${problem_var} "the password is to come from ${SIGNING_PASSWORD_SOURCE}, which is not a file" PARENT_SCOPE)
            return()
        endif()
        file(READ "${SIGNING_PASSWORD_SOURCE}" hex LIMIT 1025 HEX)
        set(line_end "first line")
    else()
        get_property(taken GLOBAL PROPERTY QUILLBOX_SIGNING_PASSWORD_TAKEN SET)
        if(NOT taken)
            set(${problem_var} "the password is to come from ${SIGNING_PASSWORD_SOURCE}, which is not set" PARENT_SCOPE)
            return()
        endif()
        get_property(value GLOBAL PROPERTY QUILLBOX_SIGNING_PASSWORD_TAKEN)
        string(HEX "${value}" hex)
        set(line_end "refused")
    endif()
    # The bytes as numbers, up to the first line feed.
    string(LENGTH "${hex}" hex_length)
    set(codes "")
    set(at 0)
    while(at LESS hex_length)
        string(SUBSTRING "${hex}" ${at} 2 byte)
        if(byte STREQUAL "0a")
            if(line_end STREQUAL "refused")
                set(${problem_var} "${from} holds a line feed, where openssl would stop reading it" PARENT_SCOPE)
                return()
            endif()
            break()
        endif()
        math(EXPR code "0x${byte}")
        list(APPEND codes ${code})
        math(EXPR at "${at} + 2")
    endwhile()
    if(line_end STREQUAL "first line" AND codes MATCHES "(^|;)13$")
        list(POP_BACK codes)
    endif()
    list(LENGTH codes length)
    if(codes MATCHES "(^|;)0(;|$)")
        set(${problem_var} "${from} holds a NUL byte, which ends it for both signing tools" PARENT_SCOPE)
    elseif(length GREATER 1023)
        set(${problem_var} "${from} is longer than 1023 bytes, the most that openssl reads" PARENT_SCOPE)
    elseif(codes MATCHES "^239;187;191(;|$)")
        set(${problem_var} "${from} starts with a byte-order mark, which osslsigncode would drop" PARENT_SCOPE)
    elseif(codes MATCHES "(^|;)13$")
        set(${problem_var} "${from} ends in a CR, which osslsigncode would drop" PARENT_SCOPE)
    else()
        set(password "")
        if(length GREATER 0)
            string(ASCII ${codes} password)
        endif()
        set_property(GLOBAL PROPERTY QUILLBOX_SIGNING_PASSWORD "${password}")
        set(${problem_var} "" PARENT_SCOPE)
    endif()
endfunction()

# The password reaches COMMAND through the pipe of a here-document, written
# by the one shell that has it in its environment, which takes it out again
# before it starts COMMAND.
function(run_with_signing_password status_var out_var err_var)
    get_property(password GLOBAL PROPERTY QUILLBOX_SIGNING_PASSWORD)
    set(ENV{QUILLBOX_SIGNING_PASSWORD} "${password}")
    execute_process(COMMAND sh -c [[
password=$QUILLBOX_SIGNING_PASSWORD
unset QUILLBOX_SIGNING_PASSWORD
exec "$@" <<EOF
$password
EOF
]] sh ${ARGN}
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    unset(ENV{QUILLBOX_SIGNING_PASSWORD})
    set(${status_var} "${status}" PARENT_SCOPE)
    set(${out_var} "${out}" PARENT_SCOPE)
    set(${err_var} "${err}" PARENT_SCOPE)
endfunction()
