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
    i386) triplet=i686-linux-gnu qemu= ;;
    ppc64el) triplet=powerpc64le-linux-gnu qemu=ppc64le ;;
    s390x) triplet=s390x-linux-gnu qemu=s390x ;;
    riscv64) triplet=riscv64-linux-gnu qemu=riscv64 ;;
    *) echo "$usage" >&2; exit 2 ;;
esac

# What the utility's half needs and the cross compiler; and through
# multiarch the target's C and C++ libraries, for dpkg-shlibdeps and for the
# programs that run.
wanted=($(awk '/^## /{ keep = ($0 == "## both halves" || $0 == "## utility" || $0 == "## cross builds"); next }
               /^#/ || NF == 0 { next } keep' "$top/tools/debian-packages.txt"))
wanted+=("g++-$triplet")
target_libraries=("libc6:$arch" "libstdc++6:$arch")
missing() {
    local pkg status
    for pkg; do
        status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
        case $status in "install ok installed") ;; *) echo "$pkg" ;; esac
    done
}
apt_install() {
    echo "installing: $*"
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
        --no-install-recommends "$@" >/dev/null
}
missing=($(missing "${wanted[@]}" "${target_libraries[@]}"))
if ((${#missing[@]})); then
    if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        dpkg --add-architecture "$arch"
    fi
    # Another apt may hold the lists' lock, which DPkg::Lock::Timeout does not cover.
    for try in 1 2 3 4 5 6 7 8 9 10; do
        if apt-get -o DPkg::Lock::Timeout=900 update -qq; then break; fi
        if ((try == 10)); then exit 1; fi
        sleep 30
    done
    missing=($(missing "${wanted[@]}"))
    if ((${#missing[@]})); then apt_install "${missing[@]}"; fi
    # Multiarch needs the very version of this machine's own C library,
    # which the archive may lack for some architecture.
    missing=($(missing "${target_libraries[@]}"))
    apt_install "${missing[@]}" 2>/dev/null || true
fi
missing=($(missing "${target_libraries[@]}"))
if ((${#missing[@]})); then
    echo "the archive has no ${missing[*]} of this machine's libc6 version: the tests run on the cross compiler's libraries, but no package can be made"
fi

emulator=""
if [ -n "$qemu" ]; then
    # qemu runs the target's programs in a root of this tree that adds to the
    # machine's what the target reads differently: the C.UTF-8 locale in the
    # target's byte order, and, without the multiarch libraries, the cross
    # compiler's (never both: its loader would take the other's C library).
    sysroot=$build/sysroot
    mkdir -p "$sysroot/usr/lib/locale"
    rm -f "$sysroot/lib" "$sysroot/lib64"
    if ((${#missing[@]})); then
        ln -s "/usr/$triplet/lib" "$sysroot/lib"
        if [ -d "/usr/$triplet/lib64" ]; then ln -s "/usr/$triplet/lib64" "$sysroot/lib64"; fi
    fi
    header=$(od -An -tx1 -N20 -v "/usr/$triplet/lib/libc.so.6" | tr -d ' \n')
    case ${header:10:2} in
        01) byte_order=--little-endian type=0200 type_mask=feff ;;
        *) byte_order=--big-endian type=0002 type_mask=fffe ;;
    esac
    if [ ! -e "$sysroot/usr/lib/locale/C.utf8/LC_CTYPE" ]; then
        localedef $byte_order -i C -f UTF-8 "$sysroot/usr/lib/locale/C.utf8"
    fi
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
fi

cmake -S "$top" -B "$build" --log-level=WARNING \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchains/$arch.cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_LAUNCHER=OFF
cmake --build "$build" -j "$jobs" -- --no-print-directory >/dev/null
# Left out: what qemu-user itself changes.  It reports a program that
# aborts ("qemu: uncaught target signal 6") where the tests expect silence,
# and, being a program of the build machine, takes LD_PRELOAD for itself.
emulator_blind='^$'
if [ -n "$qemu" ]; then
    emulator_blind='^(QuoteSlotsDeathTest\.NegativeSlotAbortsSilently|ReportError\.(UnformattableMessageAborts|NullArgv0Aborts)|ExitStreamsTest\.Standard(Output|Error)CloseFails)$'
fi
ctest --test-dir "$build" -L utility -E "$emulator_blind" --output-on-failure -j "$jobs" --timeout 900
if ((${#missing[@]})); then exit 1; fi
(cd "$build" && umask 022 && cpack -G DEB >/dev/null)
deb=$(ls "$build"/quillbox_*_"$arch".deb)
echo "made $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends
lintian --fail-on error,warning "$deb"
