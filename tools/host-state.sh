#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a build may change on this machine and must give back: the foreign
# architectures of dpkg, the binfmt_misc entries and their interpreters,
# the configuration of dpkg and apt, and the mounts.
# Usage: tools/host-state.sh save FILE      the state now, into FILE
#        tools/host-state.sh compare FILE   the state now against FILE: the
#                                           differences, and status 1 if any
set -euo pipefail
usage() { echo "usage: tools/host-state.sh save|compare FILE" >&2; exit 2; }
(($# == 2)) || usage
case $1 in save|compare) ;; *) usage ;; esac

binfmt_entries() {
    local entry
    for entry in "$1"/*; do
        case ${entry##*/} in register|status) continue ;; esac
        # The first line says enabled or disabled; then interpreter, flags,
        # offset and magic (or extension) and mask.
        printf '%s: %s\n' "${entry##*/}" "$(paste -s -d ' ' "$entry")"
    done
}

state() {
    local binfmt=/proc/sys/fs/binfmt_misc
    echo "## foreign architectures of dpkg"
    dpkg --print-foreign-architectures
    echo "## binfmt_misc entries"
    if [ -e $binfmt/register ]; then
        binfmt_entries $binfmt
    else
        # Read through a mount of this run's own, which ends with it.
        unshare --mount --propagation private bash -c \
            "mount -t binfmt_misc binfmt_misc $binfmt 2>/dev/null || { echo 'binfmt_misc: none in this kernel'; exit 0; }
             $(declare -f binfmt_entries); binfmt_entries $binfmt"
    fi
    # Every file but a package's configuration file as the package shipped
    # it, which installing the build's packages may add.
    echo "## configuration of dpkg and apt"
    local path paths=()
    for path in /etc/dpkg /etc/apt /var/lib/dpkg/arch; do
        if [ -e "$path" ]; then paths+=("$path"); fi
    done
    # grep's status 1 says only that every file is a shipped one.
    find "${paths[@]}" \( -type f -o -type l \) -print0 | sort -z | xargs -0 -r md5sum |
        { grep -v -x -F -f <(dpkg-query -W -f='${Conffiles}\n' | awk 'NF == 2 { print $2 "  " $1 }') || (($? == 1)); }
    echo "## mounts"
    findmnt --raw --noheadings --output TARGET,SOURCE,FSTYPE | sort
}

case $1 in
    save) state > "$2" ;;
    compare)
        now=$(mktemp)
        trap 'rm -f "$now"' EXIT
        state > "$now"
        if ! diff -u --label "before" --label "now" "$2" "$now"; then
            echo "the machine is not as it was" >&2
            exit 1
        fi
        echo "the machine is as it was: foreign architectures, binfmt_misc entries, dpkg and apt configuration, mounts"
        ;;
esac
