# SPDX-License-Identifier: MIT
# A private dpkg root for the tests of the Debian package's diversions: its
# own --instdir and --admindir, so that the machine's package database and
# files are never touched, and the checks made on it.  Include after
# InstallTestKit.cmake.

# private_dpkg_root(WORK DEB): an empty root WORK/root with the database
# WORK/admin, for the package DEB; sets root, admin, dpkg (the command) and
# divert_options (dpkg-divert's) in the caller.
macro(private_dpkg_root work deb)
    set(root "${work}/root")
    set(admin "${work}/admin")
    file(MAKE_DIRECTORY "${root}" "${admin}/info" "${admin}/updates" "${admin}/triggers")
    file(TOUCH "${admin}/status" "${admin}/available")
    # libc6 is not in the private database, so its dependency is forced.
    set(dpkg dpkg --instdir=${root} --admindir=${admin} --log=${work}/dpkg.log
        --force-script-chrootless --force-not-root --force-depends --no-triggers)
    set(divert_options --instdir=${root} --admindir=${admin})
    # The package of a cross build is for another architecture than this
    # dpkg's, which the private database takes as a foreign one, as a
    # multiarch system would; forcing it would make dpkg warn at every step.
    execute_process(COMMAND dpkg-deb --field ${deb} Architecture
        OUTPUT_VARIABLE package_arch OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND dpkg --print-architecture
        OUTPUT_VARIABLE native_arch OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT package_arch STREQUAL native_arch)
        run_step("adding ${package_arch} to the private database" ${dpkg} --add-architecture ${package_arch})
    endif()
endmacro()

# write_md5sums(TREE): TREE/DEBIAN/md5sums for every file of TREE, as
# dpkg --verify reads them.
function(write_md5sums tree)
    file(GLOB_RECURSE paths RELATIVE "${tree}" "${tree}/*")
    list(FILTER paths EXCLUDE REGEX "^DEBIAN/")
    list(SORT paths)
    set(text "")
    foreach(path IN LISTS paths)
        file(MD5 "${tree}/${path}" sum)
        string(APPEND text "${sum}  ${path}\n")
    endforeach()
    file(WRITE "${tree}/DEBIAN/md5sums" "${text}")
endfunction()

# make_package(NAME FIELDS [VERSION V] PATHS...): WORK_DIR/NAME_V.deb (V
# defaults to 1), with the control FIELDS (lines), which owns PATHS, each
# holding a line of the package's name, V unless it is 1, and the path.
function(make_package name fields)
    cmake_parse_arguments(ARG "" "VERSION" "" ${ARGN})
    if(NOT ARG_VERSION)
        set(ARG_VERSION 1)
    endif()
    set(tree "${WORK_DIR}/${name}_${ARG_VERSION}")
    file(REMOVE_RECURSE "${tree}")
    file(WRITE "${tree}/DEBIAN/control" "Package: ${name}\nVersion: ${ARG_VERSION}\nArchitecture: all\n${fields}"
        "Maintainer: Nobody <nobody@example.invalid>\nDescription: files of the system\n")
    set(tag "${name} ")
    if(NOT ARG_VERSION STREQUAL 1)
        set(tag "${name} ${ARG_VERSION} ")
    endif()
    foreach(path IN LISTS ARG_UNPARSED_ARGUMENTS)
        file(WRITE "${tree}${path}" "${tag}${path}\n")
    endforeach()
    write_md5sums("${tree}")
    run_step("making ${name}_${ARG_VERSION}.deb" dpkg-deb --root-owner-group --build ${tree} ${tree}.deb)
endfunction()

# diverted_name(PATH VAR): test.1.gz moves to test.distrib.1.gz, test to
# test.distrib.
function(diverted_name path var)
    string(REGEX REPLACE "^(.*/[^/.]+)" "\\1.distrib" moved "${path}")
    set(${var} "${moved}" PARENT_SCOPE)
endfunction()

# make_newer_version(DEB VERSION PAGE FILE OUT [TREE]): OUT is DEB at
# VERSION with PAGE more (none when PAGE is "-"), which its scripts divert
# as they divert the others, and FILE more; its tree stays in TREE
# (WORK_DIR/newer by default).
function(make_newer_version deb version page new_file out)
    set(tree "${WORK_DIR}/newer")
    if(ARGC GREATER 5)
        set(tree "${ARGV5}")
    endif()
    file(REMOVE_RECURSE "${tree}")
    run_step("dpkg-deb --raw-extract" dpkg-deb --raw-extract ${deb} ${tree})
    file(READ "${tree}/DEBIAN/control" control)
    string(REGEX REPLACE "\nVersion: [^\n]*" "\nVersion: ${version}" control "${control}")
    file(WRITE "${tree}/DEBIAN/control" "${control}")
    file(WRITE "${tree}${new_file}" "news\n")
    if(page STREQUAL "-")
        write_md5sums("${tree}")
        run_step("making ${out}" dpkg-deb --root-owner-group --build ${tree} ${out})
        return()
    endif()
    get_filename_component(page_dir "${tree}${page}" DIRECTORY)
    file(MAKE_DIRECTORY "${page_dir}")
    file(COPY_FILE "${tree}/usr/share/man/man1/test.1.gz" "${tree}${page}")
    diverted_name("${page}" moved)
    foreach(script preinst prerm postinst postrm)
        file(READ "${tree}/DEBIAN/${script}" text)
        string(REPLACE "\n    each_step=$1" " \\\n        ${page} ${moved}\n    each_step=$1" more "${text}")
        if(more STREQUAL text)
            message(FATAL_ERROR "no list of diversions in the package's ${script}")
        endif()
        file(WRITE "${tree}/DEBIAN/${script}" "${more}")
        file(CHMOD "${tree}/DEBIAN/${script}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
            GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endforeach()
    write_md5sums("${tree}")
    run_step("making the newer version" dpkg-deb --root-owner-group --build ${tree} ${out})
endfunction()

# dpkg_step(DESCRIPTION ARGS...): runs dpkg with ARGS, which must succeed
# without a warning from dpkg or from what it runs, but dpkg's notice of a
# downgrade.
function(dpkg_step what)
    execute_process(COMMAND ${dpkg} ${ARGN} RESULT_VARIABLE status
        OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${what} failed (${status}):\n${out}")
    endif()
    string(REGEX REPLACE "dpkg: warning: downgrading quillbox[: ][^\n]*\n" "" out "${out}")
    if(out MATCHES "warning")
        check_failed("${what} warned:\n${out}")
    endif()
endfunction()

# expect_text(WHEN PATH TEXT): PATH under the root is a file holding TEXT.
function(expect_text when path text)
    if(IS_SYMLINK "${root}${path}" OR NOT EXISTS "${root}${path}" OR IS_DIRECTORY "${root}${path}")
        check_failed("${when}: ${path} is not a file")
        return()
    endif()
    file(READ "${root}${path}" have)
    if(NOT have STREQUAL text)
        check_failed("${when}: ${path} holds [${have}], not [${text}]")
    endif()
endfunction()

# expect_absent(WHEN PATH): nothing is at PATH under the root.
function(expect_absent when path)
    if(EXISTS "${root}${path}" OR IS_SYMLINK "${root}${path}")
        check_failed("${when}: ${path} is there")
    endif()
endfunction()

# diversions(VAR): the diversions of the private database, each as
# "FROM TO PACKAGE" (LOCAL for a local one), sorted.
function(diversions var)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C dpkg-divert ${divert_options} --list
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-divert --list failed (${status}): ${err}")
    endif()
    string(REGEX REPLACE "local diversion of ([^\n]*) to ([^\n]*)" "\\1 \\2 LOCAL" out "${out}")
    string(REGEX REPLACE "diversion of ([^\n]*) to ([^\n]*) by ([^\n]*)" "\\1 \\2 \\3" out "${out}")
    string(REGEX REPLACE "\n$" "" out "${out}")
    string(REPLACE "\n" ";" out "${out}")
    list(SORT out)
    set(${var} "${out}" PARENT_SCOPE)
endfunction()

# expect_diversions(WHEN LIST): the diversions are exactly LIST.
function(expect_diversions when expected)
    diversions(have)
    expect_same_list("${when}: diversions" "${have}" "${expected}")
endfunction()

# expect_clean(WHEN [UNPACKED]): dpkg --audit and dpkg --verify say
# nothing, and no file that dpkg or the scripts make on the way is left:
# *.dpkg-new, *.dpkg-tmp, *.quillbox-new, and the scripts' record, which
# stays (and audit names the package) while the package is UNPACKED.
function(expect_clean when)
    set(checks --audit --verify)
    if("UNPACKED" IN_LIST ARGN)
        set(checks --verify)
    endif()
    foreach(check IN LISTS checks)
        execute_process(COMMAND ${dpkg} ${check} RESULT_VARIABLE status
            OUTPUT_VARIABLE out ERROR_VARIABLE out)
        if(NOT status EQUAL 0 OR NOT out STREQUAL "")
            check_failed("${when}: dpkg ${check} (${status}):\n${out}")
        endif()
    endforeach()
    file(GLOB_RECURSE strays "${root}/*.dpkg-new" "${root}/*.dpkg-tmp" "${root}/*.quillbox-new")
    if(EXISTS "${root}/var/lib/quillbox" AND NOT "UNPACKED" IN_LIST ARGN)
        list(APPEND strays "${root}/var/lib/quillbox")
    endif()
    if(strays)
        check_failed("${when}: left behind: ${strays}")
    endif()
endfunction()

# package_state(VAR): quillbox's state in the private database, as
# dpkg-query's db:Status-Abbrev and Version give it ("ii 1.0.0"); "un" when
# the database does not know it.
function(package_state var)
    execute_process(COMMAND dpkg-query --admindir=${admin} --show
        "--showformat=\${db:Status-Abbrev}\${Version}" quillbox
        RESULT_VARIABLE status OUTPUT_VARIABLE state ERROR_QUIET)
    if(NOT status EQUAL 0)
        set(state "un ")
    endif()
    set(${var} "${state}" PARENT_SCOPE)
endfunction()

# expect_version(WHEN VERSION): quillbox is installed at VERSION.
function(expect_version when version)
    package_state(have)
    if(NOT have STREQUAL "ii ${version}")
        check_failed("${when}: quillbox is [${have}], not installed at ${version}")
    endif()
endfunction()

# root_snapshot(VAR): every entry of the root (a file's bytes, a link's
# target, a directory) and the diversions, as text.
function(root_snapshot var)
    file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${root}" "${root}/*")
    list(SORT entries)
    set(text "")
    foreach(entry IN LISTS entries)
        if(IS_SYMLINK "${root}/${entry}")
            file(READ_SYMLINK "${root}/${entry}" target)
            string(APPEND text "${entry} -> ${target}\n")
        elseif(IS_DIRECTORY "${root}/${entry}")
            string(APPEND text "${entry}/\n")
        else()
            file(SHA256 "${root}/${entry}" sum)
            string(APPEND text "${entry} ${sum}\n")
        endif()
    endforeach()
    diversions(held)
    string(APPEND text "diversions: ${held}\n")
    set(${var} "${text}" PARENT_SCOPE)
endfunction()
