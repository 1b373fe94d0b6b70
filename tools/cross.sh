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

# What the utility's half needs, the cross compiler, and the target's C and
# C++ libraries through multiarch: for dpkg-shlibdeps and for the programs
# that qemu runs.
wanted=($(awk '/^## /{ keep = ($0 == "## both halves" || $0 == "## utility" || $0 == "## cross builds"); next }
               /^#/ || NF == 0 { next } keep' "$top/tools/debian-packages.txt"))
wanted+=("g++-$triplet" "libc6:$arch" "libstdc++6:$arch")
missing=()
for pkg in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    case $status in "install ok installed") ;; *) missing+=("$pkg") ;; esac
done
if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        dpkg --add-architecture "$arch"
    fi
    apt-get -o DPkg::Lock::Timeout=900 update -qq
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
        --no-install-recommends "${missing[@]}" >/dev/null
fi

# The tests start the target's programs as children, which the kernel hands
# to qemu through binfmt_misc; flag P keeps their argv[0], which the tests of
# the program name check.  The amd64 kernel runs i386 programs itself, the
# tests too.  The
# entry matches the ELF header of the target's C library, whatever its type.
if [ "$arch" != i386 ]; then
    binfmt=/proc/sys/fs/binfmt_misc
    if [ ! -e $binfmt/register ]; then
        mount -t binfmt_misc binfmt_misc $binfmt
    fi
    entry=$binfmt/qemu-$qemu
    if [ -e "$entry" ]; then
        if ! grep -qx "interpreter /usr/bin/qemu-$qemu" "$entry" || ! grep -q '^flags: .*P' "$entry"; then
            echo -1 > "$entry"
        fi
    fi
    if [ ! -e "$entry" ]; then
        # Any OS ABI; type 2 or 3 (a program or PIE) in the target's byte order.
        header=$(od -An -tx1 -N20 -v "/usr/lib/$triplet/libc.so.6" | tr -d ' \n')
        case ${header:10:2} in
            01) type=0200 type_mask=feff ;;
            *) type=0002 type_mask=fffe ;;
        esac
        mask=ffffffffffffff00ffffffffffffffff${type_mask}ffff
        magic=${header:0:14}00${header:16:16}${type}${header:36:4}
        hex() { sed 's/../\\x&/g' <<< "$1"; }
        printf ':qemu-%s:M::%s:%s:/usr/bin/qemu-%s:P\n' \
            "$qemu" "$(hex "$magic")" "$(hex "$mask")" "$qemu" > $binfmt/register
    fi
fi

emulator=/usr/bin/qemu-$qemu
if [ "$arch" = i386 ]; then emulator=; fi
cmake -S "$top" -B "$build" --log-level=WARNING \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchains/$arch.cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_LAUNCHER=OFF
cmake --build "$build" -j "$jobs" -- --no-print-directory >/dev/null
# Left out: what qemu-user itself changes.  It reports a program that
# aborts ("qemu: uncaught target signal 6") where the tests expect silence,
# and, being a program of the build machine, takes LD_PRELOAD for itself.
emulator_blind='^(QuoteSlotsDeathTest\.NegativeSlotAbortsSilently|ReportError\.(UnformattableMessageAborts|NullArgv0Aborts)|ExitStreamsTest\.Standard(Output|Error)CloseFails)$'
if [ -z "$emulator" ]; then emulator_blind='^$'; fi
ctest --test-dir "$build" -L utility -E "$emulator_blind" --output-on-failure -j "$jobs" --timeout 900
(cd "$build" && umask 022 && cpack -G DEB >/dev/null)
deb=$(ls "$build"/quillbox_*_"$arch".deb)
echo "made $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends
lintian --fail-on error,warning "$deb"
