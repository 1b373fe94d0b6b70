#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds test for one Debian architecture in BUILD-DIR (default
# build-ARCH/), runs its tests there under qemu-user and makes
# BUILD-DIR/quillbox_VERSION_ARCH.deb, having installed what is missing.
# The sanitized tests and the fuzzers stay with the native build.  Nothing
# of it outlasts the run but the build tree and what it installed.
# Usage: tools/cross.sh arm64|armhf|i386|ppc64el|s390x|riscv64 [BUILD-DIR]
set -euo pipefail
usage="usage: tools/cross.sh arm64|armhf|i386|ppc64el|s390x|riscv64 [BUILD-DIR]"
(($# == 1 || $# == 2)) || { echo "$usage" >&2; exit 2; }
arch=$1
# The one table: qemu-user's name for each Debian architecture.
case $arch in
    arm64) qemu=aarch64 ;;
    armhf) qemu=arm ;;
    i386) qemu=i386 ;;
    ppc64el) qemu=ppc64le ;;
    s390x) qemu=s390x ;;
    riscv64) qemu=riscv64 ;;
    *) echo "$usage" >&2; exit 2 ;;
esac
top=$(cd "$(dirname "$0")/.." && pwd)

. "$top/tools/common.sh"

# mmdebstrap's mounts and the binfmt_misc file system stay in this run.
# From Linux 6.7, in a user namespace of its own too (isolated), whose
# binfmt_misc entry goes with it even when the run is killed; or one that
# tools/debian-root.sh made, since a chroot can make none.
if dpkg --compare-versions "$(uname -r)" ge 6.7; then
    if [ "$(readlink /proc/self/ns/user)" = "user:[4026531837]" ]; then
        isolated --user --mount-proc -- bash "$0" "$@" || exit
        exit 0
    fi
elif [ "$(readlink /proc/self/ns/mnt)" = "$(readlink /proc/$PPID/ns/mnt)" ]; then
    # In a chroot, whose / is no mount, the mounts keep the propagation
    # that they have, which tools/debian-root.sh makes private.
    propagation=private
    if ! unshare --mount --propagation private true 2>/dev/null; then
        propagation=unchanged
    fi
    exec unshare --mount --propagation $propagation -- bash "$0" "$@"
fi

build=${2:-$top/build-$arch}
mkdir -p "$build"
build=$(realpath "$build")
# The tests run the program as user nobody too, and qemu then reads the
# target's libraries in the tree as nobody.
if ! setpriv --reuid=nobody --regid=nogroup --clear-groups -- env -C "$build" true 2>/dev/null; then
    echo "$build is out of reach of user nobody, whom the tests run the program as: it or a folder above it is closed to other users; build elsewhere" >&2
    exit 1
fi
jobs=${JOBS:-$(nproc)}
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
if [ "$arch:$suite" = riscv64:bookworm ]; then
    echo "riscv64 is no architecture of Debian 12: tools/debian-root.sh 13 cross riscv64 builds it in a Debian 13 root" >&2
    exit 1
fi

# What the utility's half needs, then the target's cross compiler, whose
# name dpkg-architecture (dpkg-dev, of the first) gives.
mapfile -t wanted < <(awk '/^## /{ keep = ($0 == "## both halves" || $0 == "## utility" || $0 == "## cross builds and Debian roots"); next }
               /^#/ || NF == 0 { next } keep' "$top/tools/debian-packages.txt")
install_missing "${wanted[@]}"
triplet=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)
install_missing "g++-$triplet"

# The target's C and C++ libraries of this Debian release, fetched as files
# by mmdebstrap with an apt of its own: nothing of the target is installed,
# and the host's dpkg and apt are not asked.
# Their folder is there once all are: it is renamed into place.
debs=$build/debs-$arch
if [ ! -d "$debs" ]; then
    fetch=$build/fetch
    rm -rf "$fetch"
    mmdebstrap --quiet --variant=extract --architectures="$arch" \
        --include=libc6,libgcc-s1,libstdc++6 --skip=cleanup/apt/cache "$suite" "$fetch"
    mv "$fetch/var/cache/apt/archives" "$debs"
    rm -rf "$fetch"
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
# An absolute link (ppc64el's /lib64/ld64.so.2) would be followed on this
# machine, outside the root: each points within the root instead.
while IFS= read -r -d '' link; do
    path=/${link#"$sysroot"/}
    ln -sfn "$(realpath -s -m --relative-to="${path%/*}/" "$(readlink "$link")")" "$link"
done < <(find "$sysroot" -type l -lname '/*' -print0)
header=$(od -An -tx1 -N20 -v "/usr/$triplet/lib/libc.so.6" | tr -d ' \n')
case ${header:10:2} in
    01) byte_order=--little-endian type=0200 type_mask=feff ;;
    *) byte_order=--big-endian type=0002 type_mask=fffe ;;
esac
mkdir -p "$sysroot/usr/lib/locale"
localedef $byte_order -i C -f UTF-8 "$sysroot/usr/lib/locale/C.utf8"
# qemu takes the root from QEMU_LD_PREFIX and leaves it in the program's
# environment, where the programs that it starts find it again.
export QEMU_LD_PREFIX=$sysroot
emulator="/usr/bin/env;QEMU_LD_PREFIX=$sysroot;/usr/bin/qemu-$qemu"

# The tests start the target's programs as children, which the kernel hands
# to qemu through binfmt_misc; flag P keeps their argv[0], which the tests
# of the program name check.  In its own user namespace the run mounts its
# own binfmt_misc; in the machine's, Debian's own entry (qemu-user-binfmt's)
# serves where it is there.  Otherwise the run registers one of its own
# name, for the ELF header of the target's C library (any OS ABI, a program
# or a PIE); every such entry runs the same qemu, so two runs never fight.
binfmt=/proc/sys/fs/binfmt_misc
if [ "$(readlink /proc/self/ns/user)" != "user:[4026531837]" ] || [ ! -e $binfmt/register ]; then
    mount -t binfmt_misc binfmt_misc $binfmt
fi
system=$binfmt/qemu-$qemu
if [ -e "$system" ] && grep -qx enabled "$system" && grep -q '^flags: .*P' "$system" &&
    grep -qx "interpreter /usr/libexec/qemu-binfmt/$qemu-binfmt-P" "$system"; then
    echo "qemu-$qemu: the system's binfmt_misc entry runs the target's programs"
else
    entry=quillbox-cross-$arch-$(head -c 6 /dev/urandom | od -An -tx1 | tr -d ' \n')
    # Removed when the run ends; one killed outright leaves it where it is
    # the machine's binfmt_misc (before Linux 6.7; README.md, "Other
    # architectures", removes it).
    remove_entry() { if [ -e "$binfmt/$entry" ]; then echo -1 > "$binfmt/$entry"; fi; }
    on_exit remove_entry
    mask=ffffffffffffff00ffffffffffffffff${type_mask}ffff
    magic=${header:0:14}00${header:16:16}${type}${header:36:4}
    hex() { sed 's/../\\x&/g' <<< "$1"; }
    printf ':%s:M::%s:%s:/usr/bin/qemu-%s:P\n' "$entry" "$(hex "$magic")" "$(hex "$mask")" "$qemu" \
        > $binfmt/register
    echo "$entry: this run's binfmt_misc entry runs the target's programs"
fi

cmake -S "$top" -B "$build" --log-level=WARNING \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchains/debian.cmake" -DDEB_HOST_ARCH="$arch" \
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
depends=$(cd "$shlibdeps" && DEB_HOST_ARCH=$arch dpkg-shlibdeps -O "${search[@]}" debian/quillbox/usr/lib/quillbox/test)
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
