#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tests/cross/host_unchanged.sh SOURCE-DIR BUILD-DIR ARCH [killed]
# Cross-builds with tools/cross.sh ARCH in BUILD-DIR, and fails unless the
# build passes and the machine is then as it was before in the terms of
# tools/host-state.sh.  With "killed", the run is killed outright (SIGKILL,
# as ctest's timeout does) once its binfmt_misc entry is registered, and
# the machine must be as it was all the same, with no process of the run
# left.  Status 77 (skipped) where no cross build can run: no architecture
# asked for, not root (binfmt_misc), not Debian, or a kernel without
# binfmt_misc; and "killed" on a kernel before 6.7, where the entry stays.
set -euo pipefail
top=$1 build=$2 arch=$3 mode=${4:-built}
skip() { echo "skipped: $*"; exit 77; }
if [ "$arch" = none ]; then
    skip "no architecture: configure with -DQUILLBOX_CROSS_TESTS=\"i386;s390x\" (say) to cross-build them here"
fi
((EUID == 0)) || skip "a cross build registers a binfmt_misc entry, which needs root"
command -v apt-get >/dev/null || skip "a cross build installs Debian's cross compilers, and this is no Debian"
grep -qw binfmt_misc /proc/filesystems || skip "this kernel has no binfmt_misc"
if [ "$mode" = killed ] && ! dpkg --compare-versions "$(uname -r)" ge 6.7; then
    skip "before kernel 6.7 a run killed outright leaves its binfmt_misc entry (README.md, Other architectures)"
fi
mkdir -p "$build"
before=$build/host-before
bash "$top/tools/host-state.sh" save "$before"
case $mode in
    built) bash "$top/tools/cross.sh" "$arch" "$build" ;;
    killed)
        # As on a machine that has binfmt_misc mounted (systemd mounts it),
        # where an entry registered there outlives the run that it was for.
        unshare --mount --propagation private -- bash -c \
            'mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc && exec sleep 3600' &
        holder=$!
        trap 'kill "$holder"' EXIT
        log=$build/killed.log
        bash "$top/tools/cross.sh" "$arch" "$build" >"$log" 2>&1 &
        pid=$!
        for ((i = 0; i < 600; i++)); do
            if grep -q "binfmt_misc entry runs the target's programs" "$log"; then break; fi
            if ! kill -0 "$pid" 2>/dev/null; then cat "$log"; echo "the run ended before its entry was registered" >&2; exit 1; fi
            sleep 0.5
        done
        sed -n '/binfmt_misc entry/p' "$log"
        kill -KILL "$pid"
        wait "$pid" || true
        echo "killed the run with SIGKILL"
        for ((i = 0; i < 50; i++)); do
            # The run's script, and whatever works in its tree.
            left=$(pgrep -a -f -- "cross\.sh $arch $build( |\$)|$build/" || true)
            if [ -z "$left" ]; then break; fi
            sleep 0.2
        done
        if [ -n "$left" ]; then echo "processes of the killed run are left:"$'\n'"$left" >&2; exit 1; fi
        ;;
esac
bash "$top/tools/host-state.sh" compare "$before"
