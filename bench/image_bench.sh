#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Time and peak memory of the .wsl image maker on the Debian 12 root
# (tools/debian-base.sh) and on a tree ten times its size (the root and nine
# copies of it under /copies/N), beside "gzip -dc IN | gzip -n > OUT" on the
# same install.tar.gz: one decompression and one compression, the floor of
# this work.  The best of RUNS runs (default 3) of each; it prints figures
# and checks nothing.
# Usage: bench/image_bench.sh [BUILD_DIR [RUNS]]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
runs=${2:-3}
cmake --build "$build" --target wsl_image >/dev/null
maker=$build/wslimage/wsl-image
base=$(bash "$top/tools/debian-base.sh" 12)
work=$(mktemp -d "${TMPDIR:-/tmp}/image-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

cmake -DSVG="$top/launcher/icon/orvane_icon.svg" -DICO="$work/icon.ico" \
    -DRSVG_CONVERT="$(command -v rsvg-convert)" -DICOTOOL="$(command -v icotool)" \
    -P "$top/cmake/RenderIcon.cmake"
echo "making the trees in $work" >&2
gzip -n <"$base" >"$work/debian.tar.gz"
parts=("@$base")
for i in 1 2 3 4 5 6 7 8 9; do
    bsdtar -cf "$work/copy$i.tar" -s ",^\./,./copies/$i/," "@$base"
    parts+=("@$work/copy$i.tar")
done
bsdtar -cf - "${parts[@]}" | gzip -n >"$work/ten.tar.gz"
rm -f "$work"/copy*.tar

source "$top/bench/best_of.sh"

printf '%-22s %10s %10s %12s %10s %12s %7s\n' tree "in (MiB)" "image s" "image KiB" "floor s" "floor KiB" ratio
for tree in debian ten; do
    in=$work/$tree.tar.gz
    read -r image_s image_k < <(best "$work/time" "$maker" --rootfs "$in" --output-dir "$work/out" \
        --icon "$work/icon.ico" --name Bench --version 1 --title Bench \
        --first-boot "/bin/sh -c true" --source-date "$(date +%s)")
    read -r floor_s floor_k < <(best "$work/time" sh -c 'gzip -dc "$0" | gzip -n > "$1"' "$in" "$work/out/floor.gz")
    printf '%-22s %10d %10.2f %12d %10.2f %12d %7.2f\n' "$tree" $(($(stat -c %s "$in") >> 20)) \
        "$image_s" "$image_k" "$floor_s" "$floor_k" "$(awk "BEGIN { print $image_s / $floor_s }")"
done
