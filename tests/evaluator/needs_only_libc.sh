#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks what the built program needs at run time: the only shared library
# is the C library, and the interpreter is the system's dynamic loader.
# Usage: needs_only_libc.sh READELF FILE
set -uo pipefail
readelf=$1 file=$2
status=0
complain() { echo "$file: $*" >&2; status=1; }

dynamic=$("$readelf" -d "$file") || complain "cannot read the dynamic section"
needed=$(echo "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
case $needed in libc.so.6) ;; *) complain "needs: $(echo $needed)  (only libc.so.6 expected)" ;; esac
interp=$("$readelf" -l "$file" | sed -n 's/.*Requesting program interpreter: \(.*\)\]/\1/p')
case $interp in /lib64/ld-linux-x86-64.so.2) ;; *) complain "interpreter is '$interp'" ;; esac
if ((status == 0)); then echo "$file: ok"; fi
exit $status
