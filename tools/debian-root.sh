#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the README's set-up command, or a cross build, in a fresh Debian root
# (a copy of tools/debian-base.sh's), on a clean clone of the current
# commit, and ends with that command's status.  After a successful "test",
# the package that the tests made is installed and removed there
# (tools/deb-install-check.sh), which is safe only in a root thrown away.
# The log and the packages made stay in the run's folder (run_folder).
# Usage: tools/debian-root.sh 12|13 test|demo
#        tools/debian-root.sh 12|13 cross ARCH     tools/cross.sh ARCH there
set -euo pipefail
usage() { echo "usage: tools/debian-root.sh 12|13 test|demo|cross ARCH" >&2; exit 2; }
(($# >= 2)) || usage
case $1 in 12|13) release=$1 ;; *) usage ;; esac
case $2:$# in
    test:2|demo:2) mode=$2 command="bash tools/bootstrap.sh $2" name=$2 made='build/tests/install/release/packages/*' ;;
    cross:3)
        case $3 in *[!a-z0-9]*|'') usage ;; esac
        mode=cross command="bash tools/cross.sh $3" name=cross-$3 made="build-$3/quillbox_*.deb"
        ;;
    *) usage ;;
esac
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/common.sh"
commit=$(git -C "$top" rev-parse HEAD)

base=$(bash "$top/tools/debian-base.sh" "$release")

# The run's folder; one whose root is still there (under way, or left
# because something is mounted in it) is never pruned.
run_folder "debian-$release-$name" root
root=$work/root
log=$work/log
# The clone, where user nobody, whom the tests run the program as (under
# qemu in a cross build too), can reach it: root's home is closed.
src=/src

# Whether nothing is mounted at the root or under it.  Fails, so that the
# root stays, when the mount table cannot be read.
root_unmounted() {
    local targets target
    targets=$(findmnt --raw --noheadings --output TARGET) || return 1
    while IFS= read -r target; do
        case $target in "$root"|"$root"/*) return 1 ;; esac
    done <<< "$targets"
}
cleanup() {
    if [ -e "$root" ]; then
        # Removal stops at every file-system boundary, a second guard.
        if root_unmounted; then
            rm -rf --one-file-system "$root"
        else
            echo "left $root in place: something may still be mounted below it" >&2
            status=1
        fi
    fi
    echo "log: $log"
}
on_exit cleanup

mkdir "$root"
tar -C "$root" -xf "$base"
git clone --quiet --no-hardlinks --no-checkout "$top" "$root$src"
git -C "$root$src" checkout --quiet --detach "$commit"

echo "Debian $release: $command on $commit; log: $log"
# In namespaces of its own (isolated), where /proc shows its own
# processes and a wineserver waiting for clients ends with the rest.  Its
# first process stays outside the root (no exec), so that the command sees
# a chroot (ischroot).  A cross build gets a user namespace too from Linux
# 6.7, for its own binfmt_misc, since a chroot can make none.
user=()
if [ $mode = cross ] && dpkg --compare-versions "$(uname -r)" ge 6.7; then user=(--user); fi
in_root() {
    isolated "${user[@]}" -- bash -c '
        set -e
        root=$1
        shift
        mount -t proc proc "$root/proc"
        mount --rbind /dev "$root/dev"
        mount --rbind /sys "$root/sys"
        chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb "$@" || exit
    ' in_root "$root" "$@" >>"$log" 2>&1
}
status=0
in_root bash -c "cd $src && $command" || status=$?
case $status:$mode in
    0:test) in_root bash $src/tools/deb-install-check.sh $src/build || status=$? ;&
    0:cross)
        mkdir "$work/packages"
        # shellcheck disable=SC2086 # a pattern
        cp "$root$src"/$made "$work/packages/"
        echo "the packages made there: $work/packages"
        ;;
esac
if ((status != 0)); then
    tail -n 40 "$log" >&2
fi
echo "Debian $release: $command ended with status $status"
exit "$status"
