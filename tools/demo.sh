#!/usr/bin/env bash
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
