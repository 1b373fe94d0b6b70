#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Time and peak memory of the app package maker on the Debian 12 root's
# tarball (tools/debian-base.sh, gzip-compressed here) and on one ten times
# its size (ten copies of it end to end, a gzip stream of ten members: the
# maker stores it as it is, so its contents do not matter), beside
# "sha256sum IN && cp IN OUT" on the same file: one hash and one copy, the
# floor of storing a compressed payload with its block hashes.  The best of
# RUNS runs (default 3) of each; it prints figures and checks nothing.
# Usage: bench/app_package_bench.sh [BUILD_DIR [RUNS]]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
runs=${2:-3}
cmake --build "$build" --target app_package >/dev/null
maker=$build/apppackage/app-package
base=$(bash "$top/tools/debian-base.sh" 12)
work=$(mktemp -d "${TMPDIR:-/tmp}/app-package-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "making the inputs in $work" >&2
mkdir "$work/logos"
"$maker" --list-logos | while read -r name size; do
    rsvg-convert --width="$size" --height="$size" --format=png --output="$work/logos/$name" \
        "$top/launcher/icon/orvane_icon.svg"
done
exe=$build/windows/bin/Orvane.exe
if [[ ! -f $exe ]]; then
    exe=$work/Orvane.exe
    head -c 400000 /dev/urandom >"$exe"
fi
gzip -n <"$base" >"$work/debian.tar.gz"
for i in 1 2 3 4 5 6 7 8 9 10; do cat "$work/debian.tar.gz"; done >"$work/ten.tar.gz"

source "$top/bench/best_of.sh"

printf '%-10s %10s %10s %12s %10s %12s %7s\n' tarball "in (MiB)" "msix s" "msix KiB" "floor s" "floor KiB" ratio
for tree in debian ten; do
    in=$work/$tree.tar.gz
    read -r msix_s msix_k < <(best "$work/time" "$maker" --output "$work/out/bench.msix" --name Bench-Root \
        --version 1 --publisher "CN=Bench" --display-name Bench --publisher-display-name Bench \
        --executable "$exe" --rootfs "$in" --logos "$work/logos" --source-date "$(date +%s)")
    read -r floor_s floor_k < <(best "$work/time" sh -c 'sha256sum "$0" >/dev/null && cp "$0" "$1"' \
        "$in" "$work/out/floor.tar.gz")
    printf '%-10s %10d %10.2f %12d %10.2f %12d %7.2f\n' "$tree" $(($(stat -c %s "$in") >> 20)) \
        "$msix_s" "$msix_k" "$floor_s" "$floor_k" "$(awk "BEGIN { print $msix_s / $floor_s }")"
done
