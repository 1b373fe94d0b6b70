# SPDX-License-Identifier: MIT
# cmake -DDEB= -DFILES= -DWORK_DIR= -P diversion.cmake
# The Debian package installs over a system that has a test program and
# manual pages of its own, in a private dpkg root (its own --instdir and
# --admindir, so the machine's package database is never touched): a small
# essential package made here owns every path of FILES under bin/ or
# share/man/.  Unpacked, the package's files take those paths and the
# system's are at NAME.distrib as well; removed or purged, or when the
# installation fails half-way, the system's files are back and no diversion
# is left; a removal whose prerm fails keeps the package, its program back
# at the path.  What is in the way (another's diversion, a directory or a stray
# file at the diverted name) is refused with one line and nothing changed.
# A newer version that diverts one page more is upgraded to, fails to
# upgrade and is downgraded from.  dpkg and the package's scripts warn of
# nothing on the way, and no step leaves a file of its own behind.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/InstallTestKit.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/PrivateDpkgRoot.cmake)
fresh_directory("${WORK_DIR}")
private_dpkg_root("${WORK_DIR}" "${DEB}")
run_step("dpkg-deb --extract" dpkg-deb --extract ${DEB} ${WORK_DIR}/ours)

file(STRINGS "${FILES}" files)
# The program's path is not the package's: its scripts put the program that
# the package ships there.
set(program /usr/bin/test)
set(shipped /usr/lib/quillbox/test)
set(owned ${program})
set(others "")
foreach(path IN LISTS files)
    if(path MATCHES "/share/man/")
        list(APPEND owned "${path}")
    else()
        list(APPEND others "${path}")
    endif()
endforeach()
set(pages ${owned})
list(FILTER pages INCLUDE REGEX "/man/")
list(GET pages -1 page)
string(REPLACE "test.1.gz" "test.other.1.gz" page_elsewhere "${page}")
# The page of a language that only the newer version has, which the system
# has too.
set(new_page /usr/share/man/es/man1/test.1.gz)
set(new_file /usr/share/doc/quillbox/NEWS)

# Essential, as Debian's own test program is: dpkg-divert warns about
# renaming the files of such a package.  Its second version has other bytes,
# as a reinstallation of another build would.
make_package(system "Essential: yes\n" ${owned} ${new_page})
make_package(system "Essential: yes\n" VERSION 2 ${owned} ${new_page})
list(GET others 0 blocked)
make_package(blocker "" ${blocked})
make_package(blocker "" VERSION 2 ${new_file})
make_newer_version(${DEB} 1.1.0 ${new_page} ${new_file} ${WORK_DIR}/newer.deb)
make_newer_version(${DEB} 1.0.1 - ${new_file} ${WORK_DIR}/same_pages.deb ${WORK_DIR}/same_pages)

# expect_system_files(WHEN [PAGES]): quillbox is not installed: each owned
# path (and each of PAGES) holds the system's bytes, no diverted name is
# left, no diversion and only the blocking package's own file.
function(expect_system_files when)
    foreach(path IN LISTS owned ARGN)
        diverted_name("${path}" moved)
        expect_text("${when}" "${path}" "${system_bytes}${path}\n")
        expect_absent("${when}" "${moved}")
    endforeach()
    foreach(path IN LISTS others)
        if(EXISTS "${root}${path}" OR IS_SYMLINK "${root}${path}")
            file(READ "${root}${path}" text)
            if(NOT text MATCHES "^blocker ")
                check_failed("${when}: ${path} is still there")
            endif()
        endif()
    endforeach()
    expect_diversions("${when}" "")
    expect_clean("${when}")
endfunction()

# expect_package_files(WHEN [UNPACKED] PAGES...): quillbox is installed
# (or UNPACKED): its files take the owned paths and PAGES, the system's are
# at their diverted names, and quillbox's are the only diversions.
function(expect_package_files when)
    set(more ${ARGN})
    set(unpacked "")
    if("UNPACKED" IN_LIST more)
        list(REMOVE_ITEM more UNPACKED)
        set(unpacked UNPACKED)
    endif()
    set(diverted "")
    foreach(path IN LISTS owned more)
        diverted_name("${path}" moved)
        if(NOT EXISTS "${root}${path}" OR IS_SYMLINK "${root}${path}")
            check_failed("${when}: ${path} is missing")
        else()
            file(SHA256 "${root}${path}" have)
            if(path STREQUAL program AND unpacked)
                # Until postinst puts ours there, the path keeps the system's.
                file(SHA256 "${root}${moved}" want)
            elseif(path STREQUAL program)
                file(SHA256 "${WORK_DIR}/ours${shipped}" want)
            elseif(path IN_LIST owned)
                file(SHA256 "${WORK_DIR}/ours${path}" want)
            else()
                file(SHA256 "${WORK_DIR}/newer${path}" want)
            endif()
            if(NOT have STREQUAL want)
                check_failed("${when}: ${path} is not the package's")
            endif()
        endif()
        expect_text("${when}" "${moved}" "${system_bytes}${path}\n")
        list(APPEND diverted "${path} ${moved} quillbox")
    endforeach()
    expect_diversions("${when}" "${diverted}")
    expect_clean("${when}" ${unpacked})
endfunction()

set(system_bytes "system ")
run_step("installing the system's files" ${dpkg} --install ${WORK_DIR}/system_1.deb)
run_step("installing a package that owns ${blocked}" ${dpkg} --install ${WORK_DIR}/blocker_1.deb)
execute_process(COMMAND ${dpkg} --install ${DEB} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0 OR NOT "${out}${err}" MATCHES "trying to overwrite '${blocked}'"
        OR "${out}${err}" MATCHES "warning")
    check_failed("the installation over ${blocked} did not fail as it should (${status}):\n${out}${err}")
endif()
expect_system_files("after a failed installation" ${new_page})
run_step("removing the blocking package" ${dpkg} --purge blocker)

# What is in the way of a diversion, each refused before any file changes:
# KIND, the path it concerns, and the words of the one line that says so.
set(in_the_way
    "local|${program}|${program} has a local diversion to ${program}.distrib"
    "other package|${page}|${page} is diverted to ${page_elsewhere} by the package other"
    "directory at the path|${program}|${program} is a directory, not the system's file"
    "directory|${program}.distrib|${program}.distrib is in the way, as a directory"
    "link to a directory|${program}.distrib|${program}.distrib is in the way, as a symbolic link"
    "dangling link|${program}.distrib|${program}.distrib is in the way, as a symbolic link"
    "stray file|${program}.distrib|${program}.distrib is in the way, as a file that is not ${program}"
    "broken dpkg-divert|-|dpkg-divert: error: the diversions database cannot be read")
# A stray file with the system's bytes is taken over.
foreach(case IN LISTS in_the_way)
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 kind)
    list(GET case 1 path)
    list(GET case 2 line)
    set(env "")
    if(kind STREQUAL "local")
        # The admin's own wrapper takes the path, the system's is renamed.
        run_step("a local diversion" dpkg-divert ${divert_options} --local --rename
            --divert ${path}.distrib --add ${path})
        file(WRITE "${root}${path}" "the admin's wrapper\n")
    elseif(kind STREQUAL "other package")
        run_step("another package's diversion" dpkg-divert ${divert_options} --package other
            --rename --divert ${page_elsewhere} --add ${path})
    elseif(kind STREQUAL "directory at the path")
        file(REMOVE "${root}${path}")
        file(WRITE "${root}${path}/kept" "the admin's\n")
    elseif(kind STREQUAL "directory")
        file(WRITE "${root}${path}/kept" "the admin's\n")
    elseif(kind STREQUAL "link to a directory")
        file(WRITE "${root}/elsewhere/kept" "the admin's\n")
        file(CREATE_LINK ../../elsewhere "${root}${path}" SYMBOLIC)
    elseif(kind STREQUAL "dangling link")
        file(CREATE_LINK nowhere "${root}${path}" SYMBOLIC)
    elseif(kind STREQUAL "stray file")
        file(WRITE "${root}${path}" "the admin's\n")
    elseif(kind STREQUAL "broken dpkg-divert")
        # dpkg-divert failing for the scripts alone, as on a damaged database.
        file(WRITE "${WORK_DIR}/broken/dpkg-divert"
            "#!/bin/sh\necho 'dpkg-divert: error: the diversions database cannot be read' >&2\nexit 2\n")
        file(CHMOD "${WORK_DIR}/broken/dpkg-divert" PERMISSIONS OWNER_READ OWNER_EXECUTE OWNER_WRITE)
        set(env PATH=${WORK_DIR}/broken:$ENV{PATH})
    endif()
    root_snapshot(before)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} ${dpkg} --install ${DEB}
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    root_snapshot(after)
    string(FIND "${err}" "${line}" at)
    if(status EQUAL 0 OR at EQUAL -1 OR "${out}${err}" MATCHES "warning")
        check_failed("${kind}: the installation was not refused with [${line}] (${status}):\n${out}${err}")
    endif()
    if(NOT before STREQUAL after)
        check_failed("${kind}: the refused installation changed the root:\n${before}\n---\n${after}")
    endif()
    if(kind STREQUAL "broken dpkg-divert")
        # dpkg-divert failed for postrm too: the package is half-installed
        # until it is removed, which dpkg does only when forced.
        run_step("${kind}: dpkg --purge" ${dpkg} --purge --force-remove-reinstreq quillbox)
    endif()
    package_state(state)
    if(NOT state MATCHES "^.n")
        check_failed("${kind}: quillbox is '${state}' after the refusal")
    endif()
    if(kind STREQUAL "local")
        file(REMOVE "${root}${path}")
        run_step("no local diversion" dpkg-divert ${divert_options} --local --rename --remove ${path})
    elseif(kind STREQUAL "other package")
        run_step("no diversion by other" dpkg-divert ${divert_options} --package other --rename --remove ${path})
    elseif(kind STREQUAL "directory at the path")
        file(REMOVE_RECURSE "${root}${path}")
        file(WRITE "${root}${path}" "system ${path}\n")
    elseif(NOT path STREQUAL "-")
        file(REMOVE_RECURSE "${root}${path}" "${root}/elsewhere")
    endif()
    expect_system_files("after the refusal over a ${kind}" ${new_page})
endforeach()
file(COPY_FILE "${root}${program}" "${root}${program}.distrib")
dpkg_step("dpkg --install over a copy of ${program}" --install ${DEB})
expect_package_files("installed over a copy of ${program}")
dpkg_step("dpkg --purge" --purge quillbox)
expect_system_files("purged after the copy" ${new_page})

# Another file of the admin's in the scripts' directory stays there, and
# the scripts go on beside it.
file(WRITE "${root}/var/lib/quillbox/notes" "the admin's\n")
dpkg_step("dpkg --install beside a file of the admin's in /var/lib/quillbox" --install ${DEB})
expect_text("installed beside a file of the admin's" /var/lib/quillbox/notes "the admin's\n")
dpkg_step("dpkg --purge beside a file of the admin's in /var/lib/quillbox" --purge quillbox)
expect_text("purged beside a file of the admin's" /var/lib/quillbox/notes "the admin's\n")
file(REMOVE_RECURSE "${root}/var/lib/quillbox")
expect_system_files("purged beside a file of the admin's" ${new_page})

# Unpacked but not configured, both the package's files and the system's
# are there.
dpkg_step("dpkg --unpack" --unpack ${DEB})
expect_package_files("unpacked" UNPACKED)
dpkg_step("dpkg --configure" --configure quillbox)
dpkg_step("dpkg --install again" --install ${DEB})
expect_package_files("installed")
set(installed "${root}${program}")
expect_run("${installed}" ENV LC_ALL=C ARGS -f "${installed}" -a -x "${installed}" STATUS 0)
expect_run("${installed}" ENV LC_ALL=C ARGS 5 -eq 05 STATUS 0)
expect_run("${installed}" ENV LC_ALL=C ARGS -z x STATUS 1)
expect_run("${installed}" ENV LC_ALL=C ARGS -q x STATUS 2
    STDERR "${installed}: '-q': unary operator expected\n")

# The newer version diverts one page more.  Its upgrade fails over a file
# of another package: abort-upgrade takes back that page's diversion alone.
run_step("installing a package that owns ${new_file}" ${dpkg} --install ${WORK_DIR}/blocker_2.deb)
execute_process(COMMAND ${dpkg} --install ${WORK_DIR}/newer.deb
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0 OR NOT "${out}${err}" MATCHES "trying to overwrite '${new_file}'"
        OR "${out}${err}" MATCHES "warning")
    check_failed("the upgrade over ${new_file} did not fail as it should (${status}):\n${out}${err}")
endif()
expect_package_files("after a failed upgrade")
expect_text("after a failed upgrade" ${new_page} "system ${new_page}\n")
expect_version("after a failed upgrade" 1.0.0)
run_step("removing the blocking package" ${dpkg} --purge blocker)
# Another package diverts the newer version's page: the upgrade is refused,
# and the older version keeps its diversions.
string(REPLACE "test.1.gz" "test.other.1.gz" new_page_elsewhere "${new_page}")
run_step("another package's diversion" dpkg-divert ${divert_options} --package other
    --rename --divert ${new_page_elsewhere} --add ${new_page})
execute_process(COMMAND ${dpkg} --install ${WORK_DIR}/newer.deb
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(FIND "${err}" "quillbox: ${new_page} is diverted to ${new_page_elsewhere} by the package other" at)
if(status EQUAL 0 OR at EQUAL -1 OR "${out}${err}" MATCHES "warning")
    check_failed("the upgrade was not refused over another package's diversion (${status}):\n${out}${err}")
endif()
run_step("no diversion by other" dpkg-divert ${divert_options} --package other --rename --remove ${new_page})
expect_package_files("after a refused upgrade")
expect_text("after a refused upgrade" ${new_page} "system ${new_page}\n")
expect_version("after a refused upgrade" 1.0.0)
dpkg_step("dpkg --install of the newer version" --install ${WORK_DIR}/newer.deb)
expect_package_files("upgraded" ${new_page})
expect_version("upgraded" 1.1.0)
# Downgraded, the page the older version does not divert is the system's.
dpkg_step("dpkg --install of the older version" --install ${DEB})
expect_package_files("downgraded")
expect_text("downgraded" ${new_page} "system ${new_page}\n")
expect_version("downgraded" 1.0.0)

# An upgrade to the newer version stopped once its preinst had diverted
# the newer page, then another version's upgrade that fails: that one
# takes back only what it diverted itself, and the stopped run's page
# stays diverted until a version that does not divert it is configured.
execute_process(COMMAND ${CMAKE_COMMAND} -E env DPKG_ROOT=${root} DPKG_ADMINDIR=${admin}
    DPKG_MAINTSCRIPT_PACKAGE=quillbox sh ${WORK_DIR}/newer/DEBIAN/preinst upgrade 1.0.0 1.1.0
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
diverted_name(${new_page} new_page_moved)
expect_text("the newer version's preinst" ${new_page_moved} "system ${new_page}\n")
run_step("installing a package that owns ${new_file}" ${dpkg} --install ${WORK_DIR}/blocker_2.deb)
execute_process(COMMAND ${dpkg} --install ${WORK_DIR}/same_pages.deb
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0 OR NOT "${out}${err}" MATCHES "trying to overwrite '${new_file}'")
    check_failed("the upgrade to 1.0.1 over ${new_file} did not fail as it should (${status}):\n${out}${err}")
endif()
diversions(held)
list(FILTER held INCLUDE REGEX "^${new_page} ")
if(NOT held STREQUAL "${new_page} ${new_page_moved} quillbox")
    check_failed("the failed upgrade to 1.0.1 took back the stopped run's diversion of ${new_page}: [${held}]")
endif()
run_step("removing the blocking package" ${dpkg} --purge blocker)
dpkg_step("dpkg --install of the older version once more" --install ${DEB})
expect_package_files("configured after the stopped upgrade")
expect_text("configured after the stopped upgrade" ${new_page} "system ${new_page}\n")

# The system's package, installed again with other bytes while diverted,
# puts them at the diverted names; removal gives back exactly those.
dpkg_step("installing the system's package again" --install ${WORK_DIR}/system_2.deb)
set(system_bytes "system 2 ")
expect_package_files("after the system's package was installed again")
expect_text("after the system's package was installed again" ${new_page} "system 2 ${new_page}\n")

dpkg_step("dpkg --remove" --remove quillbox)
expect_system_files("after remove" ${new_page})
dpkg_step("dpkg --purge after remove" --purge quillbox)
expect_system_files("after purge" ${new_page})
capture_step("dpkg --purge once more" out ${dpkg} --purge quillbox)
expect_system_files("after a second purge" ${new_page})

# Another package taking every path of the package (disappear) keeps its
# files; the system's pages stay at the diverted names, diverted, with one
# line each, and the system's program takes the program's path back.
dpkg_step("dpkg --install once more" --install ${DEB})
set(taken ${pages} ${shipped})
foreach(path IN LISTS taken)
    file(WRITE "${root}${path}" "taker ${path}\n")
endforeach()
root_snapshot(before)
execute_process(COMMAND ${CMAKE_COMMAND} -E env DPKG_ROOT=${root} DPKG_ADMINDIR=${admin}
    DPKG_MAINTSCRIPT_PACKAGE=quillbox sh ${admin}/info/quillbox.postrm disappear taker 1
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "\nusr/bin/test [0-9a-f]+\nusr/bin/test.distrib ([0-9a-f]+)\n" "\nusr/bin/test \\1\n" before "${before}")
string(REPLACE "diversions: ${program} ${program}.distrib quillbox;" "diversions: " before "${before}")
root_snapshot(after)
list(LENGTH pages count)
string(REGEX MATCHALL "quillbox: [^\n]* holds another file than the system's, which stays at [^\n]*\n" lines "${err}")
list(FILTER lines INCLUDE REGEX "^quillbox: ")
list(LENGTH lines said)
if(status EQUAL 0 OR NOT said EQUAL count OR NOT before STREQUAL after)
    check_failed("postrm disappear over another package's files (${status}, ${said} of ${count} said):\n${out}${err}\n${before}\n---\n${after}")
endif()
# Our files back in their place, the package is purged as usual.
foreach(path IN LISTS taken)
    file(COPY_FILE "${WORK_DIR}/ours${path}" "${root}${path}")
endforeach()
dpkg_step("dpkg --purge after disappear" --purge quillbox)
expect_system_files("purged after disappear" ${new_page})

# A directory that took the system's file's place while the package was
# installed is never moved onto the path: the removal stops there, with
# the package's program still at the path, and goes on once the system's
# file is back.
dpkg_step("dpkg --install once more" --install ${DEB})
file(RENAME "${root}${program}.distrib" "${WORK_DIR}/system-program")
file(WRITE "${root}${program}.distrib/kept" "the admin's\n")
execute_process(COMMAND ${dpkg} --remove quillbox RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(FIND "${err}" "quillbox: ${program}.distrib is a directory, not the system's file" at)
file(SHA256 "${WORK_DIR}/ours${shipped}" want)
set(have none)
if(EXISTS "${root}${program}")
    file(SHA256 "${root}${program}" have)
endif()
if(status EQUAL 0 OR at EQUAL -1 OR NOT EXISTS "${root}${program}.distrib/kept" OR NOT have STREQUAL want)
    check_failed("the removal did not stop at a directory at ${program}.distrib (${status}):\n${out}${err}")
endif()
file(REMOVE_RECURSE "${root}${program}.distrib")
file(RENAME "${WORK_DIR}/system-program" "${root}${program}.distrib")
dpkg_step("dpkg --remove once the system's file is back" --remove quillbox)
expect_system_files("removed once the system's file was back" ${new_page})

# A prerm that fails once the system's program has taken the path back
# (its mv renames, then fails): abort-remove puts the package's program
# back, the package stays, and the next removal goes through.
dpkg_step("dpkg --install before a failing prerm" --install ${DEB})
file(WRITE "${WORK_DIR}/failing/mv" "#!/bin/sh
for last; do :; done
/bin/mv \"$@\" || exit
if [ \"$last\" = '${root}${program}' ] && rm \"$0.once\" 2>/dev/null; then
    exit 1
fi
")
file(CHMOD "${WORK_DIR}/failing/mv" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(WRITE "${WORK_DIR}/failing/mv.once" "")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "PATH=${WORK_DIR}/failing:$ENV{PATH}" ${dpkg} --remove quillbox
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
package_state(state)
if(status EQUAL 0 OR EXISTS "${WORK_DIR}/failing/mv.once" OR NOT state MATCHES "^.i ")
    check_failed("the removal with a failing prerm did not fail as it should (${status}, ${state}):\n${out}${err}")
endif()
expect_package_files("after a failed prerm")
file(REMOVE_RECURSE "${WORK_DIR}/failing")
dpkg_step("dpkg --remove after a failed prerm" --remove quillbox)
expect_system_files("removed after a failed prerm" ${new_page})

dpkg_step("dpkg --install once more" --install ${DEB})
expect_package_files("installed once more")
dpkg_step("dpkg --purge" --purge quillbox)
expect_system_files("after purging the installed package" ${new_page})
finish()
