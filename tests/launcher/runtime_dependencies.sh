#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks what a built program needs at run time.
#   runtime_dependencies.sh imports OBJDUMP FILE.exe
#       every imported DLL is a Windows system library or msvcrt.dll (the GCC
#       runtime is linked in), and kernel32 and msvcrt are among them
#   runtime_dependencies.sh needed READELF FILE
#       the only shared library needed is the C library, and the interpreter
#       is the system's dynamic loader
set -uo pipefail
mode=$1 tool=$2 file=$3
status=0
complain() { echo "$file: $*" >&2; status=1; }

case $mode in
imports)
    dlls=$("$tool" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z') ||
        complain "cannot read the import table"
    case " $(echo $dlls) " in *" kernel32.dll "*) ;; *) complain "does not import kernel32.dll" ;; esac
    case " $(echo $dlls) " in *" msvcrt.dll "*) ;; *) complain "does not import msvcrt.dll" ;; esac
    for dll in $dlls; do
        case $dll in
        kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll|ntdll.dll|gdi32.dll|shell32.dll|\
        ole32.dll|oleaut32.dll|shlwapi.dll|version.dll|kernelbase.dll) ;;
        *) complain "imports $dll, which is not a Windows system library" ;;
        esac
    done
    ;;
needed)
    dynamic=$("$tool" -d "$file") || complain "cannot read the dynamic section"
    needed=$(echo "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    case $needed in libc.so.6) ;; *) complain "needs: $(echo $needed)  (only libc.so.6 expected)" ;; esac
    interp=$("$tool" -l "$file" | sed -n 's/.*Requesting program interpreter: \(.*\)\]/\1/p')
    case $interp in /lib64/ld-linux-x86-64.so.2) ;; *) complain "interpreter is '$interp'" ;; esac
    ;;
*)
    echo "usage: runtime_dependencies.sh imports|needed TOOL FILE" >&2
    exit 2
    ;;
esac
if ((status == 0)); then echo "$file: ok"; fi
exit $status
