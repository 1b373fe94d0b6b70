# SPDX-License-Identifier: MIT
# cmake -DSVG=design.svg -DICO=out.ico -DRSVG_CONVERT=path -DICOTOOL=path -P RenderIcon.cmake
# Renders the icon design at every size of the launcher's icon group and packs
# the images into one .ico, 32 bits with alpha; the mask of old viewers hides
# only fully transparent pixels.  Neither tool stamps its output, so one
# design always gives the same bytes.
set(sizes 16 24 32 48 64 72 96 128)
set(work "${ICO}.images")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
set(images "")
foreach(size IN LISTS sizes)
    execute_process(
        COMMAND "${RSVG_CONVERT}" --width=${size} --height=${size} --format=png
                --output=${work}/${size}.png "${SVG}"
        COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND images "${work}/${size}.png")
endforeach()
execute_process(
    COMMAND "${ICOTOOL}" --create --bit-depth=32 --alpha-threshold=0 "--output=${ICO}" ${images}
    COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE "${work}")
