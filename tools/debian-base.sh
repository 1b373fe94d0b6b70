#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Prints the path of a cached base root of a Debian release, made with
# mmdebstrap when it is missing or a week old.  The cache is
# DEBIAN_ROOT_CACHE (default /var/cache/debian-roots); each variant and
# format has a file of its own, named after them, and one run at a time
# makes each while the others wait for it.  Status 75 where apt could not
# download from the archive, and no root could be made.
# Usage: tools/debian-base.sh 12|13 [VARIANT [EXTENSION]]
#   VARIANT: mmdebstrap's --variant (default apt)
#   EXTENSION: the tarball's, which sets its compression (default tar)
set -euo pipefail
usage() { echo "usage: tools/debian-base.sh 12|13 [VARIANT [EXTENSION]]" >&2; exit 2; }
(($# >= 1 && $# <= 3)) || usage
case $1 in 12) suite=bookworm ;; 13) suite=trixie ;; *) usage ;; esac
variant=${2:-apt}
extension=${3:-tar}
case $variant in extract|custom|essential|apt|required|minbase|buildd|important|standard) ;; *) usage ;; esac
case $extension in tar|tar.gz|tgz|tar.xz|tar.zst) ;; *) usage ;; esac
cache=${DEBIAN_ROOT_CACHE:-/var/cache/debian-roots}
# The name of the default variant is the one earlier runs cached.
case $variant in apt) name=debian-$1 ;; *) name=debian-$1-$variant ;; esac
base=$cache/$name.$extension

mkdir -p "$cache"
exec 9>"$cache/$name.$extension.lock"
flock 9
if [ -z "$(find "$base" -maxdepth 0 -mtime -7 2>/dev/null)" ]; then
    echo "making the Debian $1 base root ($variant) in $base" >&2
    rm -f "$base.new.$extension"
    output=$(mktemp)
    trap 'rm -f "$output"' EXIT
    status=0
    # Its whole output, apt's included, shown where it fails.
    mmdebstrap --variant="$variant" "$suite" "$base.new.$extension" >"$output" 2>&1 || status=$?
    if ((status != 0)); then
        tail -n 40 "$output" >&2
        # mmdebstrap's words for its apt's downloads failing, and apt's for
        # an archive it could not reach.
        if grep -q -E '^E: apt download failed|^(Err:|[EW]: Failed to fetch)|Temporary failure resolving|Could not (connect|resolve)|index files failed to download' "$output"; then
            echo "debian-base.sh: apt could not download from the archive: no Debian $1 base root" >&2
            exit 75
        fi
        echo "debian-base.sh: mmdebstrap failed (status $status)" >&2
        exit 1
    fi
    mv "$base.new.$extension" "$base"
fi
echo "$base"
