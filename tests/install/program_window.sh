#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# How long /usr/bin/test is missing, or does not run, while dpkg and apt
# install, upgrade, downgrade, remove and purge the Debian package DEB,
# move to it from OWNING (a package of the design that owned the path),
# and reinstall the system's package, before the package and under it;
# and, to show what the watch sees, while OWNING is removed.  POLLER
# (program_poller.c, built static) watches the path through each step.
# It prints one line a step.  It changes the system, so it runs only in a
# throw-away root: given RELEASE, it makes one of Debian RELEASE's minimal
# base root (tools/debian-base.sh) in namespaces of its own, and runs there.
# Usage: program_window.sh [12|13] DEB OWNING POLLER
set -euo pipefail
usage="usage: program_window.sh [12|13] DEB OWNING POLLER"
case ${1:-} in
    12|13)
        release=$1
        shift
        top=$(cd "$(dirname "$0")/../.." && pwd)
        base=$(bash "$top/tools/debian-base.sh" "$release" minbase tar.gz)
        root=$(mktemp -d "${DEBIAN_ROOT_WORK:-/var/tmp}/program-window-$release.XXXXXX")
        trap 'rm -rf --one-file-system "$root"' EXIT
        tar -C "$root" -xzf "$base"
        mkdir "$root/window"
        cp "$0" "${@:1:3}" "$root/window/"
        cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
        names=()
        for f in "${@:1:3}"; do names+=("/window/${f##*/}"); done
        unshare --mount --pid --fork --kill-child --propagation private -- bash -c '
            root=$1
            shift
            mount -t proc proc "$root/proc"
            mount --rbind /dev "$root/dev"
            chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"
        ' window "$root" bash ${QUILLBOX_TRACE:+-x} "/window/${0##*/}" "${names[@]}"
        exit
        ;;
esac
deb=$(realpath "${1:?$usage}")
owning=$(realpath "${2:?$usage}")
poller=$(realpath "${3:?$usage}")
if ! ischroot; then
    echo "program_window.sh replaces the system's test program: run it in a throw-away root" >&2
    exit 2
fi
export DEBIAN_FRONTEND=noninteractive
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The package at a higher version, as the next release of this design.
dpkg-deb --raw-extract "$deb" "$work/newer"
version=$(dpkg-deb --field "$deb" Version)
sed -i "s/^Version: .*/Version: $version+1/" "$work/newer/DEBIAN/control"
dpkg-deb --root-owner-group --build "$work/newer" "$work/newer.deb" >/dev/null
system=$(dpkg-query -S /usr/bin/test.distrib /usr/bin/test 2>/dev/null | sed -n 's/^\([^ :]*\): .*/\1/p' | head -n 1) || true
apt_ok=yes
apt-get update -qq >/dev/null 2>&1 || apt_ok=no

# step NAME COMMAND...: COMMAND, watched; its line.
status=0
step() {
    local name=$1 out
    shift
    rm -f "$work/stop"
    "$poller" /usr/bin/test "$work/stop" >"$work/poll" &
    local watcher=$!
    sleep 0.2
    if ! out=$("$@" 2>&1); then
        echo "FAILED: $name: $*: $out"
        status=1
    fi
    sleep 0.2
    touch "$work/stop"
    wait "$watcher"
    printf '%-44s %s\n' "$name:" "$(cat "$work/poll")"
}
apt_get() { apt-get -y -q -o Dpkg::Use-Pty=0 "$@"; }

echo "Debian $(cat /etc/debian_version), the system's program from $system"
if [[ $apt_ok == yes ]]; then
    step "the system's package reinstalled, before" apt_get install --reinstall "$system"
fi
step "dpkg --install" dpkg --install "$deb"
step "dpkg --install again (reinstall)" dpkg --install "$deb"
if [[ $apt_ok == yes ]]; then
    step "the system's package reinstalled, under it" apt_get install --reinstall "$system"
fi
step "upgrade to $version+1" dpkg --install "$work/newer.deb"
step "downgrade to the owning design" dpkg --install "$owning"
step "upgrade from the owning design (the move)" dpkg --install "$deb"
step "dpkg --remove" dpkg --remove quillbox
step "apt-get install" apt_get install "$deb"
step "apt-get remove" apt_get remove quillbox
step "dpkg --install, fresh" dpkg --install "$deb"
step "dpkg --purge" dpkg --purge quillbox
step "apt-get install, fresh" apt_get install "$deb"
step "apt-get purge" apt_get purge quillbox
step "the owning design: dpkg --install" dpkg --install "$owning"
step "the owning design: dpkg --purge" dpkg --purge quillbox
exit "$status"
