#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Judges with Debian's reprotest whether a release tree of the current
# commit makes the same Debian package, launcher zip, app package, .wsl
# image and its distribution list when built twice, the second time with
# every variation that this machine allows: build path, time, umask, locale,
# time zone, host name and domain, file order (disorderfs), number of CPUs,
# kernel personality, address layout, environment, home and PATH.  Left out: the
# user and group, for which reprotest needs sudo and a second account (the
# builds run as root).  The vendor's root file system is an input, made
# once.  Needs root (disorderfs, unshare).
# Usage: tools/reprotest.sh [WORK]     (default build-reprotest/)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$top/build-reprotest}
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")

# The source: a clean clone of the commit, which reprotest copies for each build.
git clone --quiet --no-hardlinks --no-checkout "$top" "$work/source"
git -C "$work/source" checkout --quiet --detach "$(git -C "$top" rev-parse HEAD)"

# The root file system: the first-boot program, a shell, and root in
# /etc/passwd and /etc/shadow, with the owners and modes that the listing says.
program=/usr/lib/Forvik2/startup/Forvik2.call
printf '#!/bin/sh\nexit 0\n' >"$work/first-boot"
printf 'root:x:0:0:root:/root:/bin/sh\n' >"$work/passwd"
printf 'root:*:19000:0:99999:7:::\n' >"$work/shadow"
{
    echo "#mtree"
    echo "/set uid=0 gid=0 time=1600000000 type=dir mode=0755"
    printf '%s\n' . ./etc ./usr ./usr/bin ./usr/lib ./usr/lib/Forvik2 ./usr/lib/Forvik2/startup
    echo "./bin type=link link=usr/bin mode=0777"
    echo ".$program type=file contents=$work/first-boot"
    echo "./usr/bin/sh type=file contents=/usr/bin/dash"
    echo "./etc/passwd type=file mode=0644 contents=$work/passwd"
    echo "./etc/shadow type=file mode=0640 contents=$work/shadow"
} >"$work/rootfs.mtree"
bsdtar -czf "$work/install.tar.gz" "@$work/rootfs.mtree"

# The locale that the second build takes, in a folder of this run's own.
locales=$work/locales
mkdir "$locales"
localedef -i C -f UTF-8 "$locales/C.UTF-8"
localedef -i fr_CH -f UTF-8 "$locales/fr_CH.UTF-8"
export LOCPATH=$locales

# One line: reprotest puts it into a script of its own.  cpack refuses any
# other umask than 022, which would go into the packages' modes: the build
# runs under reprotest's, cpack under 022.
build="cmake -S . -B build-release -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF"
build+=" -DORVANE_ROOTFS=$work/install.tar.gz -DQUILLBOX_CONTACT=bugs@distribution.example"
build+=" '-DQUILLBOX_PACKAGE_MAINTAINER=Distribution Packagers <packagers@distribution.example>' >/dev/null"
build+=" && cmake --build build-release -j $(nproc) >/dev/null && cd build-release && umask 022 && cpack >/dev/null"
artifacts='build-release/*.deb build-release/*.zip build-release/*.msix build-release/*.wsl build-release/*.json'
# diffoscope compares where it is installed; reprotest falls back to diff -ru.
env -C "$work" -u SOURCE_DATE_EPOCH -u DESTDIR reprotest --verbosity 1 --store-dir="$work/store" \
    --variations=+all,-user_group --vary=locales.locale=fr_CH.UTF-8 \
    --source-root="$work/source" "$build" "$artifacts" 2>&1 | tee "$work/log"
