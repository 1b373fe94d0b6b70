#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks what the built program needs at run time: the only shared library
# is the C library, and the interpreter is the system's dynamic loader, which
# some targets also name as a library (arm64's stack protector guard lives in
# it).
# Usage: needs_only_libc.sh READELF FILE
set -uo pipefail
readelf=$1 file=$2
status=0
complain() { echo "$file: $*" >&2; status=1; }

dynamic=$("$readelf" -d "$file") || complain "cannot read the dynamic section"
needed=$(echo "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
interp=$("$readelf" -l "$file" | sed -n 's/.*Requesting program interpreter: \(.*\)\]/\1/p')
case $interp in /lib/ld*.so.[0-9] | /lib64/ld*.so.[0-9]) ;; *) complain "interpreter is '$interp'" ;; esac
for lib in $needed; do
    case $lib in libc.so.6 | "${interp##*/}") ;; *) complain "needs: $(echo $needed)  (only libc.so.6 expected)" ;; esac
done
case " $(echo $needed) " in *" libc.so.6 "*) ;; *) complain "does not need libc.so.6" ;; esac
if ((status == 0)); then echo "$file: ok"; fi
exit $status
