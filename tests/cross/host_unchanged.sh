#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tests/cross/host_unchanged.sh SOURCE-DIR BUILD-DIR ARCH
# Cross-builds with tools/cross.sh ARCH in BUILD-DIR, and fails unless the
# build passes and the machine is then as it was before in the terms of
# tools/host-state.sh.  Status 77 (skipped) where no cross build can run:
# no architecture asked for, not root (binfmt_misc), not Debian, or a
# kernel without binfmt_misc.
set -euo pipefail
top=$1 build=$2 arch=$3
skip() { echo "skipped: $*"; exit 77; }
if [ "$arch" = none ]; then
    skip "no architecture: configure with -DQUILLBOX_CROSS_TESTS=\"i386;s390x\" (say) to cross-build them here"
fi
((EUID == 0)) || skip "a cross build registers a binfmt_misc entry, which needs root"
command -v apt-get >/dev/null || skip "a cross build installs Debian's cross compilers, and this is no Debian"
grep -qw binfmt_misc /proc/filesystems || skip "this kernel has no binfmt_misc"
mkdir -p "$build"
before=$build/host-before
bash "$top/tools/host-state.sh" save "$before"
bash "$top/tools/cross.sh" "$arch" "$build"
bash "$top/tools/host-state.sh" compare "$before"
