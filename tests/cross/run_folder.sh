#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tests/cross/run_folder.sh SOURCE-DIR WORK-DIR
# The tools' kit (tools/common.sh): a run's folder under DEBIAN_ROOT_WORK,
# which is made where it is missing; the folders pruned before it are only
# the oldest finihed ones that carry the project's mark for that kind and
# belong to this user, the newest 4 kept; and the version below a package's.
set -euo pipefail
top=$1 parent=$2
. "$top/tools/common.sh"
failed=0
fail() { echo "FAILED: $*" >&2; failed=1; }
rm -rf "$parent"
mkdir -p "$parent"
# folder NAME DAY [MARK [BUSY]]: a folder of an earlier run, dated that day of December.
folder() {
    mkdir "$parent/$1"
    if [ -n "${3:-}" ]; then echo "$3" >"$parent/$1/.quillbox-run"; fi
    if [ -n "${4:-}" ]; then mkdir "$parent/$1/$4"; fi
    touch -d "2026-12-$2" "$parent/$1"
}
for day in 01 02 03 04 05 06; do folder "piuparts-12.fini$day" "$day" piuparts-12; done
folder piuparts-12.nomark 01
folder piuparts-12.othrkd 01 debian-12-test
folder piuparts-12.underw 01 piuparts-12 tmp
mkdir "$parent/piuparts-12.linked"
ln -s "$parent/piuparts-12.fini06/.quillbox-run" "$parent/piuparts-12.linked/.quillbox-run"
touch -d 2026-12-01 "$parent/piuparts-12.linked"
if ((EUID == 0)); then
    folder piuparts-12.others 01 piuparts-12
    chown nobody "$parent/piuparts-12.others"
fi
DEBIAN_ROOT_WORK=$parent run_folder piuparts-12 tmp
[ "$(cat "$work/.quillbox-run")" = piuparts-12 ] || fail "the new folder $work carries no mark"
expected="piuparts-12.fini03 piuparts-12.fini04 piuparts-12.fini05 piuparts-12.fini06 piuparts-12.linked
piuparts-12.nomark piuparts-12.othrkd piuparts-12.underw ${work##*/}"
if ((EUID == 0)); then expected+=" piuparts-12.others"; fi
left=$(cd "$parent" && ls -d piuparts-12.* | sort | paste -s -d ' ')
expected=$(tr ' \n' '\n\n' <<<"$expected" | sort | paste -s -d ' ')
[ "$left" = "$expected" ] || fail "after pruning: [$left], expected [$expected]"

(DEBIAN_ROOT_WORK=$parent/made/here run_folder debian-12-test root && [ -d "$work" ]) ||
    fail "a missing DEBIAN_ROOT_WORK was not made"
out=$( (DEBIAN_ROOT_WORK="$parent/a b" run_folder debian-12-test root) 2>&1) && fail "a space in DEBIAN_ROOT_WORK was taken"
[[ $out == *"has a character that the mount table escapes"* && ! -e "$parent/a b" ]] ||
    fail "a space in DEBIAN_ROOT_WORK: $out"

for case in 1.0.0:0.9.9 1.2.3:1.2.2 2:1 1.0:0.9 10.0.1:10.0.0 0.0.0:; do
    got=$(version_below "${case%%:*}") || got=""
    [ "$got" = "${case#*:}" ] || fail "the version below ${case%%:*}: [$got], expected [${case#*:}]"
done
rm -rf "$parent"
exit "$failed"
