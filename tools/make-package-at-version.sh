#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the Debian package of the current commit (or COMMIT, one of an
# earlier design) as if its version were VERSION: a clean clone with
# project(... VERSION ...) set to VERSION and packaging/changelog given an
# entry for it, built as a release tree the way README.md says, and copied
# to OUTDIR; prints the package's path.  The work tree and the repository
# are only read, so it serves upgrade and downgrade tests from any checkout.
# Usage: tools/make-package-at-version.sh [--commit COMMIT] VERSION OUTDIR [CMAKE_OPTION...]
#   VERSION: one to four dot-separated numbers, as project() takes them
#   CMAKE_OPTION: passed on to the configuration of the release tree
#     (-DQUILLBOX_CONTACT=..., -DQUILLBOX_PACKAGE_MAINTAINER=...)
set -euo pipefail
usage() { echo "usage: tools/make-package-at-version.sh [--commit COMMIT] VERSION OUTDIR [CMAKE_OPTION...]" >&2; exit 2; }
revision=HEAD
if (($# >= 2)) && [[ $1 == --commit ]]; then
    revision=$2
    shift 2
fi
(($# >= 2)) || usage
version=$1
outdir=$2
shift 2
# No leading zeros, so that dpkg and CMake read the same text as one version.
if ! [[ $version =~ ^(0|[1-9][0-9]{0,8})(\.(0|[1-9][0-9]{0,8})){0,3}$ ]]; then
    echo "make-package-at-version.sh: $version is no version that project() takes (one to four dot-separated numbers)" >&2
    exit 2
fi
top=$(cd "$(dirname "$0")/.." && pwd)
if ! commit=$(git -C "$top" rev-parse --verify --quiet "$revision^{commit}"); then
    echo "make-package-at-version.sh: $revision is no commit of this repository" >&2
    exit 2
fi
mkdir -p "$outdir"
outdir=$(cd "$outdir" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/quillbox-at-$version.XXXXXX")
trap 'rm -rf "$work"' EXIT
src=$work/src
# --shared reads the commit from the repository's own objects, so a
# detached HEAD is found too; the clone is gone when the script ends.
git clone --quiet --shared --no-checkout "$top" "$src"
git -C "$src" checkout --quiet --detach "$commit"

# The version is set in the project() line alone.
sed -E -i "s/^(project\([A-Za-z0-9_]+ VERSION )[0-9.]+( )/\1$version\2/" "$src/CMakeLists.txt"
if ! grep -q -E "^project\([A-Za-z0-9_]+ VERSION $version " "$src/CMakeLists.txt"; then
    echo "make-package-at-version.sh: no project(NAME VERSION ...) line in CMakeLists.txt to set" >&2
    exit 1
fi

# The changelog of the package at VERSION: the entries up to VERSION, and
# a new first one for VERSION where none is there.  Its date is the
# commit's, which keeps the package reproducible, and follows the entry
# below it.
changelog=$src/packaging/changelog
maintainer=$(dpkg-parsechangelog -l "$changelog" -S Maintainer)
kept=""
while IFS=: read -r line header; do
    entry_version=$(sed -E 's/^[^ ]+ \(([^)]+)\).*/\1/' <<<"$header")
    if dpkg --compare-versions "$entry_version" le "$version"; then
        kept=$(tail -n "+$line" "$changelog")
        break
    fi
done < <(grep -n -E '^[a-z0-9][a-z0-9.+-]* \(' "$changelog")
case $(head -n1 <<<"$kept") in
    *"($version)"*) printf '%s\n' "$kept" > "$changelog" ;;
    *)
        when=$(git -C "$src" log -1 --format=%ct)
        if [[ -n $kept ]]; then
            below=$(dpkg-parsechangelog -l - -S Timestamp <<<"$kept")
            ((when > below)) || when=$((below + 1))
        fi
        {
            printf 'quillbox (%s) unstable; urgency=medium\n\n' "$version"
            printf '  * Package of commit %s at version %s.\n\n' "${commit:0:12}" "$version"
            printf ' -- %s  %s\n' "$maintainer" "$(date -u -R -d "@$when")"
            if [[ -n $kept ]]; then
                printf '\n%s\n' "$kept"
            fi
        } > "$changelog"
        ;;
esac

tree=$src/build-release
(
    umask 022
    unset SOURCE_DATE_EPOCH DESTDIR
    cmake -S "$src" -B "$tree" -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF \
        -DBUILD_LAUNCHER=OFF "$@"
    cmake --build "$tree" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
    cd "$tree" && cpack -G DEB
) > "$work/log" 2>&1 || {
    tail -n 40 "$work/log" >&2
    echo "make-package-at-version.sh: building the package at $version failed" >&2
    exit 1
}
debs=("$tree"/quillbox_"$version"_*.deb)
if ((${#debs[@]} != 1)) || [[ ! -f ${debs[0]} ]]; then
    echo "make-package-at-version.sh: cpack made no quillbox_${version}_*.deb" >&2
    exit 1
fi
cp "${debs[0]}" "$outdir/"
echo "$outdir/${debs[0]##*/}"
