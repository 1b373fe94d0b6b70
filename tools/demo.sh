#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The main job: show both programs at work from a build tree.
set -uo pipefail
build=${1:?usage: tools/demo.sh BUILD_DIR}
build=$(cd "$build" && pwd)

echo "== test: the answer is the exit status =="
show() {
    "$build/test" "$@"
    local status=$?
    printf '  test'; printf ' %q' "$@"; printf '   -> exit status %d\n' "$status"
}
show -f /etc/hosts
show -n abc -a 5 -lt 7
show abc = abd
show 123456789012345678901234567890 -gt 99
show -d /nonexistent -o '(' -z "" ')'
show 1 -eq x

echo
echo "== Orvane.exe under Wine, against the wslapi.dll double of the tests =="
# A fresh distribution that is not registered yet, and install.tar.gz in the
# directory the launcher starts in: the first run installs, then runs.
wine=$(sed -n 's/^WINE_PROGRAM:FILEPATH=//p' "$build/CMakeCache.txt")
wineserver=$(sed -n 's/^WINESERVER_PROGRAM:FILEPATH=//p' "$build/CMakeCache.txt")
export WINEPREFIX=$build/wine/prefix WINEDEBUG=-all
work=$(mktemp -d)
trap 'WINEPREFIX=$WINEPREFIX "$wineserver" -k 2>/dev/null; rm -rf "$work"' EXIT
winpath() { printf 'Z:%s' "${1//\//\\}"; }
state=$work/state
mkdir -p "$state/rootfs/etc" "$state/rootfs/run" "$work/cwd"
printf 'registered\t0\ndefault_uid\t0\nflags\t7\n' > "$state/distro.txt"
printf 'root:x:0:0:root:/root:/bin/bash\ntux:x:1000:100:Tux:/home/tux:/bin/bash\n' > "$state/rootfs/etc/passwd"
printf 'nameserver 192.0.2.53\n' > "$state/rootfs/etc/resolv.conf"
printf '1000\n' > "$state/first_boot_uid"
printf 'first_boot\t1\t1\n' > "$state/control.txt"
printf 'not really a tar archive\n' > "$work/cwd/install.tar.gz"
export ORVANE_WSL_STATE=$(winpath "$state")

orvane() {
    local run=$work/run.$RANDOM
    mkdir -p "$run"
    printf '"%s" %s' "$(winpath "$build/windows/bin/Orvane.exe")" "$*" | iconv -f UTF-8 -t UTF-16LE > "$run/cmdline"
    (cd "$work/cwd" && "$wine" "$build/windows/test-bin/run_orvane.exe" \
        "$(winpath "$build/windows/bin/Orvane.exe")" "$(winpath "$run/cmdline")" \
        "$(winpath "$run/out")" "$(winpath "$run/err")" "$(winpath "$run/exit")" </dev/null)
    echo "  Orvane.exe $*"
    echo "  standard output (carriage returns shown as \\r):"
    sed 's/\r/\\r/g; s/^/    /' "$run/out"
    echo "  standard error: $(wc -c < "$run/err") bytes;  exit code: $(cat "$run/exit")"
}
orvane run echo hello
echo "  the WSL calls it made, in order:"
cut -f1,3 "$state/journal.txt" | sed 's/^/    /'
echo "  the distribution now: $(tr '\t\n' '= ' < "$state/distro.txt")"
rm -f "$state/journal.txt"
echo
orvane run echo hello again
