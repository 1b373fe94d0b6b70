#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# dpkg killed at every point of installing and of removing the Debian
# package, and the system recovered as an admin would: dpkg --configure -a,
# then the same command again (installing) or dpkg --remove (removing).
# The kill points are the calls that change a directory (rename, link,
# unlink, rmdir), counted across dpkg, the maintainer scripts and what they
# run by the preloaded SHIM (kill_at_call.c): before each that changed the
# file system in an uninterrupted run (those on the catalogues of one
# language standing for all), dpkg's whole process group is killed with
# SIGKILL.  After recovery /usr/bin/test is there and runs, is the
# system's or the package's as the package state says, the diversions are the package's exactly while it is installed,
# dpkg --audit says nothing, and nothing is left over.  Installing never
# leaves /usr/bin/test missing; removing, only from dpkg's deleting ours to
# postrm's renaming the system's back, and dpkg --configure -a does not end
# that, dpkg --remove does.  All of it in private dpkg roots (their own
# --instdir and --admindir), as install.diversion does, JOBS at a time.
# It prints what it found at each point, and the removal window of a few
# uninterrupted removals.
# Usage: interrupted.sh DEB SHIM WORK_DIR [JOBS]
set -euo pipefail
usage="usage: interrupted.sh DEB SHIM WORK_DIR [JOBS]"
deb=$(realpath "${1:?$usage}")
shim=$(realpath "${2:?$usage}")
work=${3:?$usage}
jobs=${4:-4}
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
# Every failed check, from this shell and from the kill points run beside it.
fail() { echo "FAILED: $*" | tee -a "$work/failures"; }

dpkg-deb --extract "$deb" "$work/ours"
# The paths that the package diverts: the program and its manual pages.
mapfile -t diverted < <(cd "$work/ours" && find usr/bin/test usr/share/man -name test -o -name test.1.gz | sed 's|^|/|' | sort)
distrib() { sed -E 's|^(.*/[^/.]+)|\1.distrib|' <<<"$1"; }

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

# The roots: "before" with the system alone, "installed" with the package too.
arch=$(dpkg-deb --field "$deb" Architecture)
for state in before installed; do
    at=$work/$state
    mkdir -p "$at/root" "$at/admin/info" "$at/admin/updates" "$at/admin/triggers"
    touch "$at/admin/status" "$at/admin/available"
    if [[ $arch != "$(dpkg --print-architecture)" && $arch != all ]]; then
        dpkg_in "$at" --add-architecture "$arch"
    fi
    dpkg_in "$at" --install "$work/system.deb" >/dev/null
    if [[ $state == installed ]]; then
        dpkg_in "$at" --install "$deb" >/dev/null 2>&1
    fi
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
    dpkg-query --admindir="$1/admin" -W -f='${db:Status-Abbrev}' quillbox 2>/dev/null | tr -d ' ' || true
}
# program_state AT: what /usr/bin/test is there.
program_state() {
    local p=$1/root/usr/bin/test
    if [[ -L $p || ! -e $p ]]; then echo missing
    elif cmp -s "$p" "$work/ours/usr/bin/test"; then echo ours
    elif cmp -s "$p" "$system/usr/bin/test"; then echo system
    else echo other
    fi
}

# check_recovered WHEN installed|removed AT: the root AT after recovery.
check_recovered() {
    local when=$1 state=$2 at=$3 root=$3/root f want held out left held_status
    held_status=$(status_of "$at")
    case $state:$held_status in
        installed:ii | removed:rc | removed:un | removed:in | removed:pn | removed:) ;;
        *) fail "$when: quillbox is '$held_status', expected $state" ;;
    esac
    # It runs: trivial arguments, and any answer but a failure to run.
    local answer=0
    "$root/usr/bin/test" -n x </dev/null >/dev/null 2>&1 || answer=$?
    ((answer < 2)) || fail "$when: /usr/bin/test does not run ($answer)"
    want=system
    [[ $state == removed ]] || want=ours
    [[ $(program_state "$at") == "$want" ]] || fail "$when: /usr/bin/test is $(program_state "$at"), expected $want"
    held=$(LC_ALL=C dpkg-divert --admindir="$at/admin" --list | sort)
    want=""
    if [[ $state == installed ]]; then
        want=$(for f in "${diverted[@]}"; do echo "diversion of $f to $(distrib "$f") by quillbox"; done | sort)
        for f in "${diverted[@]}"; do
            cmp -s "$root$(distrib "$f")" "$system$f" || fail "$when: $(distrib "$f") is not the system's"
        done
    fi
    [[ $held == "$want" ]] || fail "$when: diversions [$held], expected [$want]"
    for f in "${diverted[@]}"; do
        if [[ $state == installed ]]; then
            cmp -s "$root$f" "$work/ours$f" || fail "$when: $f is not the package's"
        else
            cmp -s "$root$f" "$system$f" || fail "$when: $f is not the system's"
        fi
    done
    left=$(find "$root" \( -name '*.dpkg-new' -o -name '*.dpkg-tmp' -o -name '*.quillbox-new' \
        -o -path "$root/var/lib/quillbox" \) -print)
    if [[ $state == removed ]]; then
        left+=$(find "$root" -name '*.distrib*' -print)
    fi
    [[ -z $left ]] || fail "$when: left behind: $left"
    out=$(dpkg_in "$at" --audit 2>&1) || true
    [[ -z $out ]] || fail "$when: dpkg --audit: $out"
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
    if [[ $recovery == remove ]]; then
        dpkg_in "$at" --remove quillbox >"$at/out" 2>&1 || fail "$name at call $k: dpkg --remove: $(cat "$at/out")"
    else
        dpkg_in "$at" "$@" >"$at/out" 2>&1 || fail "$name at call $k: dpkg $*: $(cat "$at/out")"
    fi
    check_recovered "$name at call $k ($what)" "$expected" "$at"
    printf '%s %3d | %-58s | killed: %-10s | after --configure -a: %s\n' "$name" "$k" "$what" \
        "$after_kill" "$after_configure"
    rm -rf "$at"
}

# kill_points NAME FROM RECOVERY EXPECTED ARGS...: dpkg with ARGS killed
# before each call that changed the file system when it ran uninterrupted
# (one that failed changed nothing: the state there is the one before it).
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
    local points k
    # The catalogues are files like any other to dpkg, each handled as the
    # next: those of the first language stand for all.
    mapfile -t points < <(awk '$3 == 0 {
            path = $6
            if (path ~ /\/usr\/share\/locale\//) {
                sub(/.*\/usr\/share\/locale\//, "", path)
                sub(/[\/.].*/, "", path)
                if (first == "") first = path
                if (path != first) next
            }
            print $1
        }' "$work/calls-$name")
    echo "$name: $(wc -l <"$work/calls-$name") calls, ${#points[@]} kill points: each call that changed the file system, of one language's catalogue only"
    for k in "${points[@]}"; do
        while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
        kill_point "$name" "$from" "$recovery" "$expected" "$k" "${@:5}" >"$work/found-$name-$k" 2>&1 &
    done
    wait
    for k in "${points[@]}"; do cat "$work/found-$name-$k"; done >"$work/found-$name"
    cat "$work/found-$name"
}

kill_points install before install installed --install "$deb"
kill_points remove installed remove removed --remove quillbox

# Installing never leaves /usr/bin/test missing.
if grep -E '^install .*(killed|after --configure -a): [a-zA-Z]* missing' "$work/found-install"; then
    fail "installing left /usr/bin/test missing"
fi
# Removing leaves it missing exactly from dpkg's unlink of ours to postrm's
# rename of the system's back, killed or recovered with --configure -a.
program=$work/remove-0/root/usr/bin/test
gone=$(awk -v p="$program" '$3 == 0 && $5 ~ /^unlink/ && $6 == p { print $1; exit }' "$work/calls-remove")
back=$(awk -v p="$program" '$3 == 0 && $5 ~ /^rename/ && $7 == p { print $1; exit }' "$work/calls-remove")
if [[ -z $gone || -z $back ]]; then
    fail "removing: no unlink of /usr/bin/test or no rename back among the calls"
else
    while read -r name k rest; do
        window=no
        ((k <= gone || k > back)) || window=yes
        case $window:$rest in
            yes:*"killed: "*" missing "*"after --configure -a: "*" missing") ;;
            no:*missing*) fail "removing, at call $k: /usr/bin/test missing outside the window" ;;
            yes:*) fail "removing, at call $k: /usr/bin/test there inside the window" ;;
        esac
    done <"$work/found-remove"
    echo "removal window: calls $((gone + 1)) to $back; after a kill there /usr/bin/test stays missing through dpkg --configure -a, until dpkg --remove quillbox"
fi

# The removal window, timed in uninterrupted removals (the shim adds a few
# microseconds to each call).
for ((run = 1; run <= 5; run++)); do
    at=$work/timed
    fresh installed "$at"
    under_shim "$at" 0 --remove quillbox
    program=$at/root/usr/bin/test
    awk -v p="$program" '$3 == 0 && $5 ~ /^unlink/ && $6 == p { gone = $2 }
        $3 == 0 && $5 ~ /^rename/ && $7 == p && gone { printf "%.1f\n", ($2 - gone) / 1e6; exit }' "$at/calls"
done | sort -n | tr '\n' ' ' | sed 's/^/removal window (ms, 5 removals): /; s/ $/\n/'

if [[ -s $work/failures ]]; then
    echo "$(wc -l <"$work/failures") check(s) failed"
    exit 1
fi
echo "every kill point recovered"
