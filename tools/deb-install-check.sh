#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian package that the tests of BUILD made, with apt, over
# the system's own files, and removes it again: while it is installed each
# of its files is its own and each system file it replaces is diverted; once
# it is removed the system's files are back, byte for byte, and no diversion
# is left.  It changes the system, so it runs only in a throw-away root
# (tools/debian-root.sh).
# Usage: tools/deb-install-check.sh BUILD
set -euo pipefail
build=${1:?usage: tools/deb-install-check.sh BUILD}
if ! ischroot; then
    echo "deb-install-check.sh replaces the system's test program: run it in a throw-away root (tools/debian-root.sh)" >&2
    exit 2
fi
debs=("$build"/tests/install/release/packages/quillbox_*.deb)
if ((${#debs[@]} != 1)) || ! ls "${debs[0]}" >/dev/null; then
    echo "expected one package in $build/tests/install/release/packages" >&2
    exit 1
fi
deb=$(realpath "${debs[0]}")
status=0
complain() { echo "FAILED: $*"; status=1; }

echo "$deb: Depends: $(dpkg-deb --field "$deb" Depends); this system's libc6 is $(dpkg-query -W -f='${Version}' libc6)"
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb --extract "$deb" "$unpacked"
mapfile -t files < <(cd "$unpacked" && find . ! -type d | sed 's/^\.//' | sort)
# The system's own files at the package's paths, and their bytes.
replaced=()
declare -A before
for f in "${files[@]}"; do
    if stat -L -- "$f" >/dev/null 2>&1; then
        replaced+=("$f")
        before[$f]=$(sha256sum <"$f")
    fi
done
echo "system files that the package replaces: ${replaced[*]:-none}"
# Without them the check would prove nothing about diversions.
case " ${replaced[*]:-} " in *" /usr/bin/test "*) ;; *) complain "/usr/bin/test is not on the system" ;; esac

DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb"
for f in "${files[@]}"; do
    cmp -s "$unpacked$f" "$f" || complain "$f is not the package's while it is installed"
done
for f in "${replaced[@]}"; do
    case $(dpkg-divert --listpackage "$f") in
        quillbox) ;;
        *) complain "$f is not diverted by quillbox" ;;
    esac
done
dpkg-divert --list quillbox

DEBIAN_FRONTEND=noninteractive apt-get remove -y -q quillbox
for f in "${replaced[@]}"; do
    case $(sha256sum <"$f" 2>/dev/null) in
        "${before[$f]}") ;;
        *) complain "$f does not hold the system's bytes after removal" ;;
    esac
done
if dpkg-divert --list quillbox | grep .; then
    complain "diversions are left after removal"
fi
if ((status == 0)); then
    echo "installed and removed $deb: the system's ${#replaced[@]} files are back"
fi
exit "$status"
