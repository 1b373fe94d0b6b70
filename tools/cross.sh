#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds test for one Debian architecture in build-ARCH/, runs its
# tests there under qemu-user and makes build-ARCH/quillbox_VERSION_ARCH.deb.
# Installs what is missing first.  The sanitized tests and the fuzzers stay
# with the native build.
# Usage: tools/cross.sh arm64|armhf|i386|ppc64el|s390x|riscv64
set -euo pipefail
usage="usage: tools/cross.sh arm64|armhf|i386|ppc64el|s390x|riscv64"
arch=${1:?$usage}
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build-$arch
jobs=${JOBS:-$(nproc)}

case $arch in
    arm64) triplet=aarch64-linux-gnu qemu=aarch64 ;;
    armhf) triplet=arm-linux-gnueabihf qemu=arm ;;
    i386) triplet=i686-linux-gnu qemu=i386 ;;
    ppc64el) triplet=powerpc64le-linux-gnu qemu=ppc64le ;;
    s390x) triplet=s390x-linux-gnu qemu=s390x ;;
    riscv64) triplet=riscv64-linux-gnu qemu=riscv64 ;;
    *) echo "$usage" >&2; exit 2 ;;
esac

# What the utility's half needs and the cross compiler.  The target's C and
# C++ libraries are fetched as files, never installed: multiarch would need
# the very version of this machine's own C library, which the archive may
# not yet have for the target.
wanted=($(awk '/^## /{ keep = ($0 == "## both halves" || $0 == "## utility" || $0 == "## cross builds"); next }
               /^#/ || NF == 0 { next } keep' "$top/tools/debian-packages.txt"))
wanted+=("g++-$triplet")
target_libraries=("libc6:$arch" "libgcc-s1:$arch" "libstdc++6:$arch")
debs=$build/debs
missing() {
    local pkg status
    for pkg; do
        status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
        case $status in "install ok installed") ;; *) echo "$pkg" ;; esac
    done
}
fetched() {
    local pkg
    for pkg in "${target_libraries[@]}"; do
        compgen -G "$debs/${pkg%:*}_*_$arch.deb" >/dev/null || return 1
    done
}
missing=($(missing "${wanted[@]}"))
if ((${#missing[@]})) || ! fetched; then
    if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        dpkg --add-architecture "$arch"
    fi
    # Another apt may hold the lists' lock, which DPkg::Lock::Timeout does not cover.
    for try in 1 2 3 4 5 6 7 8 9 10; do
        if apt-get -o DPkg::Lock::Timeout=900 update -qq; then break; fi
        if ((try == 10)); then exit 1; fi
        sleep 30
    done
    if ((${#missing[@]})); then
        echo "installing: ${missing[*]}"
        DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
            --no-install-recommends "${missing[@]}" >/dev/null
    fi
    if ! apt-cache show "libc6:$arch" >/dev/null 2>&1; then
        echo "the archive has no libc6:$arch: $arch is no architecture of this Debian release" >&2
        exit 1
    fi
    rm -rf "$debs"
    mkdir -p "$debs"
    (cd "$debs" && apt-get -o APT::Sandbox::User=root download -qq "${target_libraries[@]}")
fi

# qemu runs the target's programs in a root of this tree that adds to the
# machine's files the target's libraries, gconv modules included, and the
# C.UTF-8 locale in the target's byte order.  i386 too, which the kernel
# could run itself, but only with a loader that multiarch would install.
sysroot=$build/sysroot
rm -rf "$sysroot"
for deb in "$debs"/*.deb; do dpkg-deb -x "$deb" "$sysroot"; done
# A release with merged /usr ships the loader under usr/ alone, while the
# programs name it by its /lib path.
for dir in lib lib32 lib64 libx32; do
    if [ -d "$sysroot/usr/$dir" ] && [ ! -e "$sysroot/$dir" ]; then
        ln -s "usr/$dir" "$sysroot/$dir"
    fi
done
header=$(od -An -tx1 -N20 -v "/usr/$triplet/lib/libc.so.6" | tr -d ' \n')
case ${header:10:2} in
    01) byte_order=--little-endian type=0200 type_mask=feff ;;
    *) byte_order=--big-endian type=0002 type_mask=fffe ;;
esac
mkdir -p "$sysroot/usr/lib/locale"
localedef $byte_order -i C -f UTF-8 "$sysroot/usr/lib/locale/C.utf8"
emulator="/usr/bin/qemu-$qemu;-L;$sysroot"

# The tests start the target's programs as children, which the kernel
# hands to qemu through binfmt_misc; flag P keeps their argv[0], which
# the tests of the program name check.  The entry matches the ELF header
# of the target's C library: any OS ABI, a program or a PIE.
runner=$build/qemu-run
# (sh -p: a program started with another effective user keeps it.)
printf '#!/bin/sh -p\n# binfmt_misc, flag P: the program, its argv[0], its arguments\nfile=$1 argv0=$2\nshift 2\nexec /usr/bin/qemu-%s -L "%s" -0 "$argv0" "$file" "$@"\n' \
    "$qemu" "$sysroot" > "$runner"
chmod 755 "$runner"
binfmt=/proc/sys/fs/binfmt_misc
if [ ! -e $binfmt/register ]; then
    mount -t binfmt_misc binfmt_misc $binfmt
fi
entry=$binfmt/qemu-$qemu
if [ "$arch" = i386 ]; then
    # Left behind, the entry would take every i386 program of this machine.
    trap 'if [ -e "$entry" ]; then echo -1 > "$entry"; fi' EXIT
fi
if [ -e "$entry" ]; then
    if ! grep -qx "interpreter $runner" "$entry" || ! grep -q '^flags: .*P' "$entry"; then
        echo -1 > "$entry"
    fi
fi
if [ ! -e "$entry" ]; then
    mask=ffffffffffffff00ffffffffffffffff${type_mask}ffff
    magic=${header:0:14}00${header:16:16}${type}${header:36:4}
    hex() { sed 's/../\\x&/g' <<< "$1"; }
    printf ':qemu-%s:M::%s:%s:%s:P\n' "$qemu" "$(hex "$magic")" "$(hex "$mask")" "$runner" \
        > $binfmt/register
fi

cmake -S "$top" -B "$build" --log-level=WARNING \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchains/$arch.cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_LAUNCHER=OFF
cmake --build "$build" -j "$jobs" -- --no-print-directory >/dev/null
# The package's Depends, read by dpkg-shlibdeps from the target's libraries
# and their symbols files in the fetched packages, since none is installed;
# the tree's packages, its tests' included, take it from the cache.
shlibdeps=$build/shlibdeps
rm -rf "$shlibdeps"
mkdir -p "$shlibdeps/debian/quillbox/DEBIAN"
: > "$shlibdeps/debian/control"
search=()
for deb in "$debs"/*.deb; do
    unpacked=$shlibdeps/$(basename "$deb" .deb)
    dpkg-deb -R "$deb" "$unpacked"
    search+=("-S$unpacked")
done
DESTDIR=$shlibdeps/debian/quillbox cmake --install "$build" --component utility >/dev/null
depends=$(cd "$shlibdeps" && DEB_HOST_ARCH=$arch dpkg-shlibdeps -O "${search[@]}" debian/quillbox/usr/bin/test)
cmake "$build" --log-level=WARNING "-DQUILLBOX_DEB_DEPENDS=${depends#shlibs:Depends=}"
# Left out: what qemu-user itself changes.  It reports a program that
# aborts ("qemu: uncaught target signal 6") where the tests expect silence,
# and, being a program of the build machine, takes LD_PRELOAD for itself.
emulator_blind='^(QuoteSlotsDeathTest\.NegativeSlotAbortsSilently|ReportError\.(UnformattableMessageAborts|NullArgv0Aborts)|ExitStreamsTest\.Standard(Output|Error)CloseFails)$'
ctest --test-dir "$build" -L utility -E "$emulator_blind" --output-on-failure -j "$jobs" --timeout 900
(cd "$build" && umask 022 && cpack -G DEB >/dev/null)
deb=$(ls "$build"/quillbox_*_"$arch".deb)
echo "made $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends
lintian --fail-on error,warning "$deb"
