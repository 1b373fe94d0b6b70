#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Judges the Debian package that the tests of BUILD made with piuparts, in
# a fresh minimal root of Debian RELEASE (tools/debian-base.sh's): install,
# remove and purge, and an upgrade to it from the package of the commit at
# the version just below (tools/make-package-at-version.sh).  The verdict
# must be PASS.  On Debian 13 this installs the package made on this
# machine, so a Debian 12 machine shows that its package installs on both.
# piuparts and its roots, in a tmpfs, are in namespaces that end with this
# script (isolated); the log stays in the run's folder (run_folder).
# Usage: tools/piuparts-check.sh 12|13 [BUILD]
set -euo pipefail
usage() { echo "usage: tools/piuparts-check.sh 12|13 [BUILD]" >&2; exit 2; }
(($# >= 1 && $# <= 2)) || usage
case $1 in 12) suite=bookworm ;; 13) suite=trixie ;; *) usage ;; esac
release=$1
if ((EUID != 0)); then
    echo "piuparts-check.sh: piuparts makes roots with mounts, which needs root" >&2
    exit 2
fi
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/common.sh"
build=${2:-$top/build}
read -r host_release host_suite < <(. /etc/os-release && echo "$VERSION_ID $VERSION_CODENAME")

deb=$(release_package "$build")
if [[ $host_release == 13 && $release == 12 ]]; then
    echo "Debian 12: skipped, a package made on Debian 13 depends on its newer C library and installs there only"
    exit 0
fi

version=$(dpkg-deb --field "$deb" Version)
if ! previous=$(version_below "$version"); then
    echo "piuparts-check.sh: no version below $version to upgrade from" >&2
    exit 1
fi

# The archive that this machine's apt takes its own release from, which
# serves the other release too.
mirror=$(apt-get indextargets --format '$(REPO_URI)' "Release: $host_suite" 'Component: main' 'Identifier: Packages' | head -n 1)
if [[ -z $mirror ]]; then
    echo "piuparts-check.sh: this machine's apt sources name no main component of $host_suite to give piuparts as its mirror" >&2
    exit 1
fi
base=$(bash "$top/tools/debian-base.sh" "$release" minbase tar.gz)

# The run's folder; one under way holds its roots' folder, and is never pruned.
run_folder "piuparts-$release" tmp
mkdir "$work/tmp"
log=$work/log
cleanup() {
    # The roots went with the namespace, which has ended with its tmpfs.
    find "$work" -mindepth 1 -maxdepth 1 ! -name log ! -name .quillbox-run -exec rm -rf --one-file-system {} +
    echo "log: $log"
}
on_exit cleanup

# The package to upgrade from, in a repository of its own that apt in the
# root reads, since piuparts installs the old version by name.
repo=$work/repo
old=$(bash "$top/tools/make-package-at-version.sh" "$previous" "$repo" \
    "-DQUILLBOX_PACKAGE_MAINTAINER=$(dpkg-deb --field "$deb" Maintainer)")
(cd "$repo" && dpkg-scanpackages --multiversion . > Packages 2>/dev/null)
# piuparts compares the files before and after only by type, owner and
# size; tools/piuparts-state.sh checks their bytes after every step.
scripts=$work/scripts
mkdir "$scripts"
for step in post_install post_remove post_purge; do
    install -m 0755 "$top/tools/piuparts-state.sh" "$scripts/${step}_quillbox_state"
done

options=(
    # Debian 12's piuparts unpacks its base with tar -z.
    --basetgz="$base"
    --distribution="$suite"
    --mirror="$mirror main"
    # In the namespace's tmpfs (below).
    --tmpdir="$work/tmp"
    # The upgrade test installs the old version by name, with apt.
    --bindmount="$repo"
    --extra-repo="deb [trusted=yes] file://$repo ./"
    --scriptsdir="$scripts"
    # Stricter than the defaults, which only warn of a broken link and
    # overlook what a purge leaves in /tmp.
    --fail-on-broken-symlinks
    --pedantic-purge-test
)
if ((release == 13)); then
    # debconf's apt hook makes this empty directory whenever apt installs a
    # package where apt-extracttemplates is there, which Debian 13's apt
    # ships and Debian 12's minimal root lacks.  Debian 12's piuparts does
    # not expect it, and the purge test would report it as left behind.
    options+=(--ignore=/var/cache/debconf/tmp.ci/)
fi
echo "Debian $release: piuparts on $(basename "$deb") (made on Debian $host_release), upgrade from $(basename "$old"); log: $log"
status=0
isolated --mount-proc -- bash -c 'mount -t tmpfs -o mode=0755,size=1G piuparts-roots "$1" && shift && exec piuparts "$@"' \
    piuparts "$work/tmp" "${options[@]}" "$deb" >>"$log" 2>&1 || status=$?

# adequate's program-name-collision is the one finding expected: the shells
# run their built-in test, and this program only by its path (README.md,
# "Judged by piuparts").  It stays in the output; any other finding fails.
collision='program-name-collision /usr/bin/test (bash builtin command)'
findings=$(sed -n 's/^  quillbox: //p' "$log" | sort -u)
if [[ -n $findings ]]; then
    echo "  adequate: ${findings//$'\n'/; }"
fi
if [[ -n $(grep -v -x -F "$collision" <<<"$findings" || true) ]]; then
    status=1
fi
sed -n 's/^[0-9ms.]* INFO: \(PASS: .*\)/  \1/p' "$log"
if ((status != 0)) || ! grep -q -x '[0-9ms.]* INFO: PASS: All tests\.' "$log"; then
    grep -E '^[0-9ms.]* (ERROR|INFO: FAIL)' "$log" >&2 || true
    tail -n 40 "$log" >&2
    echo "Debian $release: piuparts failed (status $status)"
    exit 1
fi
echo "Debian $release: piuparts PASS"
