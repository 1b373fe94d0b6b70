#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Removes the folders of old runs of a tool, kept for their logs, but the
# newest 4 finished ones, so that 5 stay with that of the run about to
# start.  A folder that still holds BUSY (a run under way, or a root left
# because something is mounted in it) is never touched.
# Usage: tools/prune-runs.sh PARENT NAME-PATTERN BUSY
set -euo pipefail
(($# == 3)) || { echo "usage: tools/prune-runs.sh PARENT NAME-PATTERN BUSY" >&2; exit 2; }
parent=$1 pattern=$2 busy=$3
kept=4
finished=()
while IFS= read -r -d '' dir; do
    if [ ! -e "$dir/$busy" ] && [ ! -L "$dir/$busy" ]; then finished+=("$dir"); fi
done < <(find "$parent" -mindepth 1 -maxdepth 1 -type d -name "$pattern" -printf '%T@ %p\0' |
    sort -z -n -r | cut -z -d ' ' -f 2-)
for dir in "${finished[@]:kept}"; do
    rm -rf --one-file-system "$dir"
done
