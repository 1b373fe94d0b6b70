#!/bin/sh
# SPDX-License-Identifier: MIT
# Run by piuparts in its root after each installation (as post_install_*)
# and after each removal and purge (as post_remove_*, post_purge_*), where
# piuparts itself compares files only by type, owner and size: the files of
# coreutils, the system's test among them, and of quillbox while installed,
# match their packages' checksums at the paths the diversions give them;
# /usr/bin/test is diverted by quillbox exactly while quillbox is installed;
# and once it is gone no test.distrib or dpkg-new/-tmp name is left.
set -eu
fail() { echo "piuparts-state: $*" >&2; exit 1; }
installed=$(dpkg-query -W -f '${db:Status-Status}' quillbox 2>/dev/null || true)
case $0 in
    */post_install_*) want=installed ;;
    *) want=gone ;;
esac
case $want:$installed in
    installed:installed) packages="coreutils quillbox" expected=quillbox ;;
    gone:installed) fail "quillbox is still installed" ;;
    installed:*) fail "quillbox is not installed (${installed:-unknown to dpkg})" ;;
    *) packages=coreutils expected="" ;;
esac
# shellcheck disable=SC2086 # one word per package
changed=$(dpkg --verify $packages 2>&1) || fail "dpkg --verify $packages failed: $changed"
[ -z "$changed" ] || fail "dpkg --verify $packages: $changed"
diverter=$(dpkg-divert --listpackage /usr/bin/test)
[ "$diverter" = "$expected" ] || fail "/usr/bin/test is diverted by '$diverter', expected '$expected'"
if [ "$want" = gone ]; then
    left=$(find /usr/bin /usr/share/man \( -name 'test.distrib*' -o -name 'test*.dpkg-*' \) 2>&1)
    [ -z "$left" ] || fail "left behind: $left"
fi
echo "piuparts-state: $want, as dpkg says"
