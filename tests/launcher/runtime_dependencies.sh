#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks what a built program needs at run time.
#   runtime_dependencies.sh imports PE_NAMES FILE.exe
#       every imported DLL is a Windows system library or msvcrt.dll (the GCC
#       runtime is linked in), and kernel32 and msvcrt are among them
set -uo pipefail
mode=$1 tool=$2 file=$3
status=0
complain() { echo "$file: $*" >&2; status=1; }

case $mode in
imports)
    dlls=$("$tool" imports "$file" | tr 'A-Z' 'a-z') ||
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
*)
    echo "usage: runtime_dependencies.sh imports PE_NAMES FILE" >&2
    exit 2
    ;;
esac
if ((status == 0)); then echo "$file: ok"; fi
exit $status
