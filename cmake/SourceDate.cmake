# SPDX-License-Identifier: MIT
# quillbox_source_date(VAR SOURCE_DIR GIT): the time that the build gives to
# what it ships, in seconds since the epoch: SOURCE_DATE_EPOCH when it is
# set, otherwise the time of the last commit of SOURCE_DIR, found with the
# git program GIT; empty when neither is there.
function(quillbox_source_date var source_dir git)
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
    if(epoch STREQUAL "" AND git)
        execute_process(COMMAND ${git} -C ${source_dir} log -1 --format=%ct
            OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
            RESULT_VARIABLE status)
        if(status EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
            set(epoch ${commit_time})
        endif()
    endif()
    set(${var} "${epoch}" PARENT_SCOPE)
endfunction()
