#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the README's set-up command in a fresh Debian root, on a clean clone
# of the current commit, and ends with that command's status.  After a
# successful "test", the Debian package that the tests made is installed
# and removed there (tools/deb-install-check.sh), which is safe only in a
# root that is thrown away.
# Usage: tools/debian-root.sh 12|13 test|demo
# The base root of each release comes from tools/debian-base.sh; each run
# works in a copy under DEBIAN_ROOT_WORK (default /var/tmp), whose log (and,
# after "test", packages) stay.
set -euo pipefail
usage() { echo "usage: tools/debian-root.sh 12|13 test|demo" >&2; exit 2; }
(($# == 2)) || usage
case $1 in 12|13) ;; *) usage ;; esac
case $2 in test|demo) mode=$2 ;; *) usage ;; esac
release=$1
top=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$top" rev-parse HEAD)
base=$(bash "$top/tools/debian-base.sh" "$release")

work=$(mktemp -d "${DEBIAN_ROOT_WORK:-/var/tmp}/debian-$release-$mode.XXXXXX")
root=$work/root
log=$work/log
mounts=()
child=0
# Whatever the command left running in the root (a wineserver waiting for
# clients) would hold the mounts: the processes whose root it is end here.
stop_root_processes() {
    local link pid
    for link in /proc/[0-9]*/root; do
        case $(readlink "$link" 2>/dev/null) in
            "$root")
                pid=${link#/proc/}
                kill -KILL "${pid%/root}" 2>/dev/null || true
                ;;
        esac
    done
}
cleanup() {
    local status=$? target tries i
    trap - EXIT INT TERM HUP
    if ((child)); then
        kill "$child" 2>/dev/null || true
        wait "$child" 2>/dev/null || true
    fi
    stop_root_processes
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        target=${mounts[i]}
        # A process just killed may hold it for a moment.
        for ((tries = 0; tries < 5; tries++)); do
            umount "$target" 2>/dev/null && continue 2
            sleep 1
        done
        umount --lazy "$target" || status=1
    done
    # Removal stops at every file-system boundary, so a mount left over by
    # a failed umount is never reached.
    if ! findmnt --list --noheadings --output TARGET | grep -q -F "$root/"; then
        rm -rf --one-file-system "$root"
    else
        echo "left $root in place: something is still mounted below it" >&2
        status=1
    fi
    echo "log: $log"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

mkdir "$root"
tar -C "$root" -xf "$base"
for fs in proc dev dev/pts sys; do
    mount --bind "/$fs" "$root/$fs"
    mounts+=("$root/$fs")
done
git clone --quiet --no-hardlinks --no-checkout "$top" "$root/root/src"
git -C "$root/root/src" checkout --quiet --detach "$commit"

echo "Debian $release: bash tools/bootstrap.sh $mode on $commit; log: $log"
# In the background, so that a signal reaches the traps at once.
in_root() {
    chroot "$root" /usr/bin/env -i \
        HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb "$@" >>"$log" 2>&1 &
    child=$!
    local status=0
    wait "$child" || status=$?
    child=0
    stop_root_processes
    return "$status"
}
status=0
in_root bash -c "cd /root/src && bash tools/bootstrap.sh $mode" || status=$?
case $status:$mode in
    0:test)
        in_root bash /root/src/tools/deb-install-check.sh /root/src/build || status=$?
        mkdir "$work/packages"
        cp "$root"/root/src/build/tests/install/release/packages/* "$work/packages/"
        echo "the packages made there: $work/packages"
        ;;
esac
if ((status != 0)); then
    tail -n 40 "$log" >&2
fi
echo "Debian $release: bash tools/bootstrap.sh $mode ended with status $status"
exit "$status"
