# SPDX-License-Identifier: MIT
# debian_compressed(INPUT OUTPUT): a build rule that makes OUTPUT, the file
# INPUT compressed as Debian compresses manual pages and changelogs
# (gzip -9n): no file name and no time inside, so the same input always
# gives the same bytes.
find_program(GZIP_PROGRAM gzip REQUIRED)
function(debian_compressed input output)
    string(REGEX REPLACE "\\.gz$" "" staged "${output}")
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E copy ${input} ${staged}
        COMMAND ${GZIP_PROGRAM} -9nf ${staged}
        DEPENDS ${input}
        VERBATIM)
endfunction()
