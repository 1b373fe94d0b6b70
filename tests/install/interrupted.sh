#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# dpkg killed at the points of installing, removing, upgrading and
# downgrading the Debian package, and of replacing the package of the
# design before (TODAY, which owned /usr/bin/test), and the system
# recovered as an admin would: dpkg --configure -a, then the same command
# again (installing) or dpkg --remove (removing).  The kill points are the
# calls that change a directory (rename, link, unlink, rmdir), counted
# across dpkg, the maintainer scripts and what they run by the preloaded
# SHIM (kill_at_call.c): before each that changed the file system in an
# uninterrupted run, dpkg's whole process group is killed with SIGKILL.
# By default the points are those that the package's scripts make and
# those of dpkg on the program, the diversions, the package's database
# record and one file of each other kind (the catalogues of one language
# standing for all, one manual page for all); QUILLBOX_KILL_SWEEP=all
# takes every call.  At every point /usr/bin/test must be there and
# answer, killed and after dpkg --configure -a; after recovery it is the
# system's or the package's as the package state says, the diversions are
# the package's exactly while it is installed, dpkg --audit says nothing,
# and nothing is left over.  While a removal deletes the package's files,
# /usr/bin/test is already the system's.  An uninterrupted run changes
# /usr/bin/test only by renames onto it, and a fresh installation killed
# and tried again over a package in its way takes its diversions back.  All of it in private dpkg roots (their own
# --instdir and --admindir), as install.diversion does, JOBS at a time.
# It prints what it found at each point and a table of the points by state.
# Usage: interrupted.sh DEB TODAY SHIM WORK_DIR [JOBS]
set -euo pipefail
usage="usage: interrupted.sh DEB TODAY SHIM WORK_DIR [JOBS]"
deb=$(realpath "${1:?$usage}")
today=$(realpath "${2:?$usage}")
shim=$(realpath "${3:?$usage}")
work=${4:?$usage}
jobs=${5:-4}
sweep=${QUILLBOX_KILL_SWEEP:-representative}
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
# Every failed check, from this shell and from the kill points run beside it.
fail() { echo "FAILED: $*" | tee -a "$work/failures"; }

program=/usr/bin/test
shipped=/usr/lib/quillbox/test
dpkg-deb --extract "$deb" "$work/ours"
dpkg-deb --extract "$today" "$work/today"
# The paths that the package diverts: the program and its manual pages.
mapfile -t diverted < <({ echo "$program"; cd "$work/ours" && find usr/share/man -name test.1.gz | sed 's|^|/|'; } | sort)
distrib() { sed -E 's|^(.*/[^/.]+)|\1.distrib|' <<<"$1"; }

# The package at a higher version, as the next release of this design.
dpkg-deb --raw-extract "$deb" "$work/newer-tree"
version=$(dpkg-deb --field "$deb" Version)
sed -i "s/^Version: .*/Version: $version+1/" "$work/newer-tree/DEBIAN/control"
dpkg-deb --root-owner-group --build "$work/newer-tree" "$work/newer.deb" >/dev/null
# The system: an essential package owning those paths, its program a
# script that runs anywhere.
system=$work/system
mkdir -p "$system/DEBIAN"
printf 'Package: system\nVersion: 1\nArchitecture: all\nEssential: yes\nMaintainer: Nobody <nobody@example.invalid>\nDescription: files of the system\n' \
    >"$system/DEBIAN/control"
for f in "${diverted[@]}"; do
    mkdir -p "$system${f%/*}"
    printf '#!/bin/sh\n# the system %s\nexit 0\n' "$f" >"$system$f"
    chmod 755 "$system$f"
done
(cd "$system" && find usr -type f -exec md5sum {} + | sort -k 2) >"$system/DEBIAN/md5sums"
dpkg-deb --root-owner-group --build "$system" "$work/system.deb" >/dev/null

# dpkg_in AT ARGS...: dpkg with ARGS on the private root AT.  libc6 is not
# in the private database, so its dependency is forced.
dpkg_options() {
    echo --instdir="$1/root" --admindir="$1/admin" --log="$1/dpkg.log" \
        --force-script-chrootless --force-not-root --force-depends --no-triggers
}
dpkg_in() {
    local at=$1
    shift
    # shellcheck disable=SC2046 # the options hold no blanks
    dpkg $(dpkg_options "$at") "$@"
}

# The roots: "before" with the system alone, "installed" with the package
# too, "today" with the package of the design before.
arch=$(dpkg-deb --field "$deb" Architecture)
for state in before installed today; do
    at=$work/$state
    mkdir -p "$at/root" "$at/admin/info" "$at/admin/updates" "$at/admin/triggers"
    touch "$at/admin/status" "$at/admin/available"
    if [[ $arch != "$(dpkg --print-architecture)" && $arch != all ]]; then
        dpkg_in "$at" --add-architecture "$arch"
    fi
    dpkg_in "$at" --install "$work/system.deb" >/dev/null
    case $state in
        installed) dpkg_in "$at" --install "$deb" >/dev/null 2>&1 ;;
        today) dpkg_in "$at" --install "$today" >/dev/null 2>&1 ;;
    esac
done

# fresh FROM AT: AT is a fresh copy of the root FROM.
fresh() {
    rm -rf "$2"
    cp -a "$work/$1" "$2"
}

# under_shim AT KILL_AT ARGS...: dpkg with ARGS on the root AT, in a session
# of its own, with the shim counting from 0 (and logging to AT/calls when
# KILL_AT is 0).
under_shim() {
    local at=$1 kill_at=$2
    shift 2
    echo 0 >"$at/counter"
    local log=()
    ((kill_at != 0)) || log=(QUILLBOX_KILL_LOG="$at/calls")
    # The shell would report the killed process; its status says it.
    # shellcheck disable=SC2046 # the options hold no blanks
    { env LD_PRELOAD="$shim" QUILLBOX_KILL_COUNTER="$at/counter" QUILLBOX_KILL_AT="$kill_at" "${log[@]}" \
        setsid --wait dpkg $(dpkg_options "$at") "$@" >"$at/out" 2>&1; } 2>/dev/null
}

# status_of AT: the package's state there, as dpkg-query abbreviates it.
status_of() {
    local held
    held=$(dpkg-query --admindir="$1/admin" -W -f='${db:Status-Abbrev}' quillbox 2>/dev/null | tr -d ' ') || true
    echo "${held:-none}"
}
# program_state AT: what /usr/bin/test is there, and whether it answers:
# system, ours (this design's), today (the design before's), other or
# missing, with "mute" added when it does not run.
program_state() {
    local p=$1/root$program what answer=0
    if [[ -L $p || ! -e $p ]]; then echo missing; return
    elif cmp -s "$p" "$work/ours$shipped"; then what=ours
    elif cmp -s "$p" "$work/today$program"; then what=today
    elif cmp -s "$p" "$system$program"; then what=system
    else what=other
    fi
    # It runs: trivial arguments, and any answer but a failure to run.
    "$p" -n x </dev/null >/dev/null 2>&1 || answer=$?
    ((answer < 2)) || what+=-mute
    echo "$what"
}

# check_recovered WHEN ours|today|removed AT: the root AT after recovery,
# with this design's package installed, the design before's, or none.
check_recovered() {
    local when=$1 state=$2 at=$3 root=$3/root f want held out left held_status tree
    held_status=$(status_of "$at")
    case $state:$held_status in
        ours:ii | today:ii | removed:rc | removed:un | removed:in | removed:pn | removed:none) ;;
        *) fail "$when: quillbox is '$held_status', expected $state" ;;
    esac
    want=system
    [[ $state == removed ]] || want=$state
    # The design before may have built the same program.
    [[ $want != today ]] || ! cmp -s "$work/ours$shipped" "$work/today$program" || want=ours
    [[ $(program_state "$at") == "$want" ]] || fail "$when: /usr/bin/test is $(program_state "$at"), expected $want"
    held=$(LC_ALL=C dpkg-divert --admindir="$at/admin" --list | sort)
    want=""
    if [[ $state != removed ]]; then
        want=$(for f in "${diverted[@]}"; do echo "diversion of $f to $(distrib "$f") by quillbox"; done | sort)
        for f in "${diverted[@]}"; do
            cmp -s "$root$(distrib "$f")" "$system$f" || fail "$when: $(distrib "$f") is not the system's"
        done
    fi
    [[ $held == "$want" ]] || fail "$when: diversions [$held], expected [$want]"
    tree=$work/ours
    [[ $state != today ]] || tree=$work/today
    for f in "${diverted[@]}"; do
        [[ $f != "$program" ]] || continue
        if [[ $state == removed ]]; then
            cmp -s "$root$f" "$system$f" || fail "$when: $f is not the system's"
        else
            cmp -s "$root$f" "$tree$f" || fail "$when: $f is not the package's"
        fi
    done
    left=$(find "$root" \( -name '*.dpkg-new' -o -name '*.dpkg-tmp' -o -name '*.quillbox-*' \
        -o -path "$root/var/lib/quillbox" \) -print)
    if [[ $state == removed ]]; then
        left+=$(find "$root" \( -name '*.distrib*' -o -path "$root/usr/lib/quillbox" \) -print)
    fi
    [[ -z $left ]] || fail "$when: left behind: $left"
    out=$(dpkg_in "$at" --audit 2>&1) || true
    [[ -z $out ]] || fail "$when: dpkg --audit: $out"
    out=$(dpkg_in "$at" --verify 2>&1) || true
    [[ -z $out ]] || fail "$when: dpkg --verify: $out"
}

# kill_point NAME FROM RECOVERY EXPECTED K ARGS...: dpkg with ARGS from the
# root FROM, killed before call K, then recovered; prints what it found.
kill_point() {
    local name=$1 from=$2 recovery=$3 expected=$4 k=$5
    shift 5
    local at=$work/$name-$k status=0 what after_kill after_configure
    what=$(awk -v k="$k" '$1 == k { $1 = $2 = $3 = ""; print substr($0, 4); exit }' "$work/calls-$name")
    what=${what//$work\/$name-0/}
    fresh "$from" "$at"
    under_shim "$at" "$k" "$@" || status=$?
    ((status == 137)) || fail "$name at call $k ($what): not killed (status $status)"
    after_kill="$(status_of "$at") $(program_state "$at")"
    dpkg_in "$at" --configure -a >"$at/out" 2>&1 || true
    after_configure="$(status_of "$at") $(program_state "$at")"
    case "$after_kill $after_configure" in
        *missing* | *mute*) fail "$name at call $k ($what): /usr/bin/test $after_kill, then $after_configure" ;;
    esac
    # Once dpkg deletes the package's files, the system's program is back.
    case $name:$after_kill in
        remove:?H\ system) ;;
        remove:?H\ *) fail "$name at call $k ($what): /usr/bin/test is $after_kill while the files go" ;;
    esac
    if [[ $recovery == remove ]]; then
        dpkg_in "$at" --remove quillbox >"$at/out" 2>&1 || fail "$name at call $k: dpkg --remove: $(cat "$at/out")"
    else
        dpkg_in "$at" "$@" >"$at/out" 2>&1 || fail "$name at call $k: dpkg $*: $(cat "$at/out")"
    fi
    check_recovered "$name at call $k ($what)" "$expected" "$at"
    printf '%-9s %3d | %-58s | killed: %-12s | after --configure -a: %s\n' "$name" "$k" "$what" \
        "$after_kill" "$after_configure"
    rm -rf "$at"
}

# kill_points NAME FROM RECOVERY EXPECTED ARGS...: dpkg with ARGS killed
# before each chosen call that changed the file system when it ran
# uninterrupted (one that failed changed nothing: the state there is the
# one before it).
kill_points() {
    local name=$1 from=$2 recovery=$3 expected=$4
    local at=$work/$name-0
    fresh "$from" "$at"
    if ! under_shim "$at" 0 "${@:5}"; then
        fail "$name: the uninterrupted run failed: $(cat "$at/out")"
        return
    fi
    check_recovered "$name, not interrupted" "$expected" "$at"
    mv "$at/calls" "$work/calls-$name"
    sed -i "s|$at||g" "$work/calls-$name"
    # Every change of /usr/bin/test is a rename onto it.
    awk -v p="/root$program" -v name="$name" '$3 == 0 && ($5 ~ /^(unlink|rmdir|rename)/ && $6 == p || $5 ~ /^link/ && $7 == p) {
            print "FAILED: " name ": call " $1 " changes " p " otherwise than by a rename onto it: " $5 " " $6 " " $7 }' \
        "$work/calls-$name" | tee -a "$work/failures"
    local points k
    # The other files are files like any other to dpkg, each handled as the
    # next: the first catalogue, manual page and directory of each kind
    # stand for all, unless the sweep takes every call.
    mapfile -t points < <(awk -v sweep="$sweep" -v p="/root$program" -v s="/root$shipped" '$3 == 0 {
            path = $6
            if (sweep != "all" && $4 == "dpkg" && $6 != p && $7 != p && path !~ /^\/admin\// && index(path, s) != 1) {
                kind = path
                sub(/\/usr\/share\/locale\/[^\/.]+/, "/usr/share/locale/L", kind)
                sub(/\/usr\/share\/man\/[a-z][a-z]\//, "/usr/share/man/", kind)
                if (seen[$5 " " kind]++) next
            }
            print $1
        }' "$work/calls-$name")
    echo "$name: $(wc -l <"$work/calls-$name") calls, ${#points[@]} kill points ($sweep)"
    for k in "${points[@]}"; do
        while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
        kill_point "$name" "$from" "$recovery" "$expected" "$k" "${@:5}" >"$work/found-$name-$k" 2>&1 &
    done
    wait
    for k in "${points[@]}"; do cat "$work/found-$name-$k"; done >"$work/found-$name"
    cat "$work/found-$name"
}

kill_points install before install ours --install "$deb"
kill_points remove installed remove removed --remove quillbox
kill_points move today install ours --install "$deb"
kill_points upgrade installed install ours --install "$work/newer.deb"
kill_points downgrade installed install today --install "$today"

# A fresh installation killed once the program's diversion is added, then
# tried again over a package that owns one of its files: the retry, which
# dpkg runs as an upgrade from the killed version to itself, fails, and
# takes back every diversion, the killed run's too.  Once the other
# package is gone the installation goes through.
blocker=$work/blocker
mkdir -p "$blocker/DEBIAN" "$blocker/usr/share/doc/quillbox"
printf 'Package: blocker\nVersion: 1\nArchitecture: all\nMaintainer: Nobody <nobody@example.invalid>\nDescription: a file of quillbox\n' \
    >"$blocker/DEBIAN/control"
echo blocker >"$blocker/usr/share/doc/quillbox/copyright"
dpkg-deb --root-owner-group --build "$blocker" "$work/blocker.deb" >/dev/null
at=$work/retry
k=$(awk '$3 == 0 && $4 == "dpkg-divert" && $5 ~ /^rename/ && $7 ~ /\/admin\/diversions$/ { print $1 + 1; exit }' "$work/calls-install")
fresh before "$at"
status=0
under_shim "$at" "$k" --install "$deb" || status=$?
held=$(LC_ALL=C dpkg-divert --admindir="$at/admin" --list quillbox)
if ((status != 137)) || [[ $held != "diversion of $program to $program.distrib by quillbox" ]]; then
    fail "retry: the installation killed at call $k left [$held] (status $status)"
fi
dpkg_in "$at" --install "$work/blocker.deb" >/dev/null 2>&1
if dpkg_in "$at" --install "$deb" >"$at/out" 2>&1 || ! grep -q "trying to overwrite '/usr/share/doc/quillbox/copyright'" "$at/out"; then
    fail "retry: the installation over the blocking package did not fail as it should: $(cat "$at/out")"
fi
held=$(LC_ALL=C dpkg-divert --admindir="$at/admin" --list quillbox)
[[ -z $held ]] || fail "retry: the failed retry left its diversions: $held"
[[ $(program_state "$at") == system ]] || fail "retry: /usr/bin/test is $(program_state "$at") after the failed retry"
[[ ! -e $at/root/var/lib/quillbox ]] || fail "retry: the failed retry left $(ls "$at/root/var/lib/quillbox")"
dpkg_in "$at" --purge blocker >/dev/null 2>&1
dpkg_in "$at" --install "$deb" >"$at/out" 2>&1 || fail "retry: dpkg --install once the blocking package is gone: $(cat "$at/out")"
check_recovered "retry, once the blocking package is gone" ours "$at"
echo "retry: a fresh installation killed at call $k, then tried again over a blocking package: checked"

# The table: the kill points of each operation by the state they left,
# killed and after dpkg --configure -a (package state, /usr/bin/test).
echo "kill points by state (operation | killed | after --configure -a | points):"
for name in install remove move upgrade downgrade; do
    sed -E 's/^([a-z]+) +[0-9]+ \|.*\| killed: (.*) \| after --configure -a: (.*)$/\1 | \2 | \3/; s/ +\|/ |/g' "$work/found-$name"
done | sort | uniq -c | awk '{ n = $1; $1 = ""; printf "  %-58s | %d\n", substr($0, 2), n }'
missing=$(cat "$work"/found-{install,remove,move,upgrade,downgrade} | grep -c -E 'missing|mute' || true)
echo "points where /usr/bin/test is missing or does not answer: $missing"

if [[ -s $work/failures ]]; then
    echo "$(wc -l <"$work/failures") check(s) failed"
    exit 1
fi
echo "every kill point recovered"
