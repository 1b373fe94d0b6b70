#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Wine prefixes of the launcher tests, inside the build tree.
#   wine_prefix.sh create PREFIX          make PREFIX from nothing (slow, once)
#   wine_prefix.sh install PREFIX DOUBLE  put the wslapi.dll double into PREFIX's
#                                         system32, and make PREFIX-without-NAME
#                                         (a hard-linked copy whose double lacks
#                                         export NAME) for each DOUBLE/without-NAME,
#                                         and PREFIX-without-library (none at all)
#   wine_prefix.sh stop PREFIX            stop the wineservers of all of them
# WINE and WINESERVER name the programs; the defaults are Debian's.
set -euo pipefail
wine=${WINE:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}
export WINEDEBUG=-all
mode=$1
prefix=$2

exists() { ls -d -- "$1" >/dev/null 2>&1; }

# Replaces DEST by a copy of SOURCE unless they already agree; never writes
# through a hard link that another prefix shares.
put() {
    if ! cmp -s -- "$1" "$2"; then
        rm -f -- "$2"
        cp -- "$1" "$2"
    fi
}

case $mode in
create)
    rm -rf -- "$prefix" "$prefix"-without-* "$prefix-home"
    mkdir -p -- "$prefix-home"
    # No Mono, no Gecko, no menu entries: headless.  The user's shell folders
    # (Desktop, Documents, ...) link to a folder beside the prefix, not to
    # the real home folder.
    HOME=$prefix-home WINEPREFIX=$prefix WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" \
        "$wine" wineboot -i >/dev/null 2>&1
    WINEPREFIX=$prefix "$wineserver" -w
    ;;
install)
    double=$3
    sys=drive_c/windows/system32
    put "$double/wslapi.dll" "$prefix/$sys/wslapi.dll"
    put "$double/wsl_double_child.exe" "$prefix/$sys/wsl_double_child.exe"
    for variant in "$double"/without-*/ library; do
        name=$(basename -- "$variant")
        name=${name#without-}
        copy=$prefix-without-$name
        if ! exists "$copy/system.reg"; then
            WINEPREFIX=$prefix "$wineserver" -w || true
            rm -rf -- "$copy"
            cp -al -- "$prefix" "$copy"
            # The registry is the one thing a wineserver writes: own copies.
            for reg in "$copy"/*.reg; do cp --remove-destination -- "$prefix/${reg##*/}" "$reg"; done
        fi
        put "$double/wsl_double_child.exe" "$copy/$sys/wsl_double_child.exe"
        case $name in
        library) rm -f -- "$copy/$sys/wslapi.dll" ;;
        *) put "$variant/wslapi.dll" "$copy/$sys/wslapi.dll" ;;
        esac
    done
    ;;
stop)
    for p in "$prefix" "$prefix"-without-*; do
        if exists "$p/system.reg"; then
            WINEPREFIX=$p "$wineserver" -k >/dev/null 2>&1 || true
        fi
    done
    ;;
*)
    echo "usage: wine_prefix.sh create|install|stop PREFIX [DOUBLE]" >&2
    exit 2
    ;;
esac
