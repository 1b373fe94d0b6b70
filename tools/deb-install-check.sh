#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package that the tests of BUILD made, through its life on a
# real system with apt and dpkg as an admin runs them, from the version
# below (tools/make-package-at-version.sh) to its purge, and refused, with
# nothing changed, where something is in the way; the system checked after
# every step (check, below).  It changes the system, so it runs only in a
# throw-away root (tools/debian-root.sh).
# Usage: tools/deb-install-check.sh BUILD
set -euo pipefail
build=${1:?usage: tools/deb-install-check.sh BUILD}
if ! ischroot; then
    echo "deb-install-check.sh replaces the system's test program: run it in a throw-away root (tools/debian-root.sh)" >&2
    exit 2
fi
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/common.sh"
deb=$(release_package "$build")
version=$(dpkg-deb --field "$deb" Version)
status=0
complain() { echo "FAILED: $*"; status=1; }
export DEBIAN_FRONTEND=noninteractive
apt_get() { apt-get -y -q -o Dpkg::Use-Pty=0 "$@"; }

echo "$deb: Depends: $(dpkg-deb --field "$deb" Depends); this system's libc6 is $(dpkg-query -W -f='${Version}' libc6)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

previous_version=$(version_below "$version")
previous=$(bash "$top/tools/make-package-at-version.sh" "$previous_version" "$work/previous" | tail -n 1)
echo "the version below: $previous"

dpkg-deb --extract "$deb" "$work/ours"
dpkg-deb --extract "$previous" "$work/previous-files"
mapfile -t files < <(cd "$work/ours" && find . ! -type d | sed 's/^\.//' | sort)
# The diverted paths: the program and its manual pages, each to its
# .distrib name, whether the system has a file there or not.
# The package does not own /usr/bin/test: its scripts put its program there.
declare -A moved=([/usr/bin/test]=/usr/bin/test.distrib)
for f in "${files[@]}"; do
    case $f in
        /usr/share/man/*/test.1.gz) moved[$f]=${f%/test.1.gz}/test.distrib.1.gz ;;
    esac
done
expected_diversions=$(for f in "${!moved[@]}"; do echo "diversion of $f to ${moved[$f]} by quillbox"; done | sort)
# The system's own files at the package's paths, the packages they come
# from, and their digests as those packages' md5sums give them.
replaced=()
declare -A owner digest
for f in "${!moved[@]}"; do
    if [[ -e $f ]]; then
        replaced+=("$f")
        owner[$f]=$(dpkg-query -S "$f" | sed 's/: .*//')
        digest[$f]=$(dpkg-query --control-show "${owner[$f]}" md5sums | awk -v p="${f#/}" '$2 == p { print $1 }')
        [[ -n ${digest[$f]} ]] || complain "$f: no digest in the md5sums of ${owner[$f]}"
    fi
done
echo "system files that the package replaces: ${replaced[*]}"
# Without them the check would prove nothing about diversions.
[[ -n ${owner[/usr/bin/test]:-} ]] || complain "/usr/bin/test is not on the system"
system_packages=$(printf '%s\n' "${owner[@]}" | sort -u)
others_diversions=$(LC_ALL=C dpkg-divert --list | sort)

md5_of() { md5sum <"$1" | cut -d' ' -f1; }

# check STEP installed|removed [TREE]: the state after STEP; the files of
# the installed package are those of TREE (the package's, by default).
check() {
    local step=$1 state=$2 tree=${3:-$work/ours} f out left
    out=$(dpkg --audit 2>&1) || complain "$step: dpkg --audit failed"
    [[ -z $out ]] || complain "$step: dpkg --audit: $out"
    local verified=$system_packages
    [[ $state == removed ]] || verified+=" quillbox"
    # shellcheck disable=SC2086 # one word a package
    out=$(dpkg --verify $verified 2>&1) || complain "$step: dpkg --verify: $out"
    [[ -z $out ]] || complain "$step: dpkg --verify: $out"
    local held
    held=$(dpkg-query -W -f='${db:Status-Abbrev}' quillbox 2>/dev/null || true)
    case $state:$held in
        installed:"ii ") ;;
        # Not installed: known to dpkg or not, whatever apt last asked for.
        removed:?n\ |removed:rc\ |removed:) ;;
        *) complain "$step: quillbox is '$held', expected $state" ;;
    esac
    held=$(LC_ALL=C dpkg-divert --list | sort)
    if [[ $state == installed ]]; then
        [[ $held == "$(printf '%s\n' "$others_diversions" "$expected_diversions" | sed '/^$/d' | sort)" ]] ||
            complain "$step: the diversions are"$'\n'"$held"
        for f in "${files[@]}" /usr/lib/quillbox/test:/usr/bin/test; do
            cmp -s "$tree${f%:*}" "${f#*:}" || complain "$step: ${f#*:} is not the package's"
        done
        for f in "${replaced[@]}"; do
            [[ -f ${moved[$f]} && ! -L ${moved[$f]} && $(md5_of "${moved[$f]}") == "${digest[$f]}" ]] ||
                complain "$step: ${moved[$f]} is not the system's $f"
        done
    else
        [[ $held == "$others_diversions" ]] || complain "$step: the diversions are"$'\n'"$held"
        for f in "${replaced[@]}"; do
            [[ -f $f && ! -L $f && $(md5_of "$f") == "${digest[$f]}" ]] ||
                complain "$step: $f is not the system's"
        done
    fi
    left=$(find /usr /etc /var -xdev \( -name '*.dpkg-new' -o -name '*.dpkg-tmp' -o -name '*.quillbox-new' \
        -o -path /var/lib/quillbox \) -print)
    if [[ $state != installed ]]; then
        left+=$(find /usr/bin /usr/share/man -xdev -name 'test.distrib*' -print)
    fi
    [[ -z $left ]] || complain "$step: left behind: $left"
    echo "checked: $step"
}

# snapshot: what a refused installation must leave as it was.
snapshot() {
    find /usr/bin /usr/share/man -xdev \( -name 'test*' -o -path '*/test*/*' \) -printf '%p %y %i %s %l\n' | sort
    LC_ALL=C dpkg-divert --list | sort
    dpkg-query -W -f='${db:Status-Status}' quillbox 2>/dev/null || echo not-installed
}

# refused WHAT LINE: installing is refused with LINE and nothing changes.
refused() {
    local what=$1 line=$2 before after out
    before=$(snapshot)
    if out=$(apt_get install "$deb" 2>&1); then
        complain "$what: the installation was not refused"
    fi
    grep -q -F -- "$line" <<<"$out" || complain "$what: not refused with [$line]: $out"
    after=$(snapshot)
    [[ $before == "$after" ]] || complain "$what: the refused installation changed"$'\n'"$(diff <(echo "$before") <(echo "$after"))"
    echo "refused: $what"
}

apt_get install "$previous"
check "installed at $previous_version" installed "$work/previous-files"
apt_get install "$deb"
check "upgraded to $version" installed
apt_get install --reinstall "$deb"
check "reinstalled" installed
# The system's package installed again: its files go to the diverted names,
# and removal gives back exactly those.
# shellcheck disable=SC2086 # one word a package
apt_get install --reinstall $system_packages
inode=$(stat -c %i /usr/bin/test.distrib)
check "the system's package reinstalled" installed
apt_get install --allow-downgrades "$previous"
check "downgraded to $previous_version" installed "$work/previous-files"
apt_get install "$deb"
check "upgraded to $version again" installed
apt_get remove quillbox
check "removed" removed
[[ $(stat -c %i /usr/bin/test) == "$inode" ]] || complain "removed: /usr/bin/test is not the file that the system's package put there"
apt_get purge quillbox
check "purged" removed
# apt no longer knows the package; dpkg says so and does nothing.
dpkg --purge quillbox
check "purged again" removed

# The admin's diversion, with a wrapper of their own at the path.
dpkg-divert --local --rename --divert /usr/bin/test.distrib --add /usr/bin/test
printf '#!/bin/sh\nexec /usr/bin/test.distrib "$@"\n' >/usr/bin/test
chmod 755 /usr/bin/test
refused "a local diversion" "quillbox: /usr/bin/test has a local diversion to /usr/bin/test.distrib"
rm /usr/bin/test
dpkg-divert --local --rename --remove /usr/bin/test
page=/usr/share/man/man1/test.1.gz
dpkg-divert --package other --rename --divert /usr/share/man/man1/test.other.1.gz --add "$page"
refused "another package's diversion" "quillbox: $page is diverted to /usr/share/man/man1/test.other.1.gz by the package other"
dpkg-divert --package other --rename --remove "$page"
mkdir /usr/bin/test.distrib
echo "the admin's" >/usr/bin/test.distrib/kept
refused "a directory at the diverted name" "quillbox: /usr/bin/test.distrib is in the way, as a directory"
rm -r /usr/bin/test.distrib
check "after the refusals" removed

if ((status == 0)); then
    echo "$deb: installed, upgraded, downgraded, removed and purged, refused where something is in the way; the system's ${#replaced[@]} files are back"
fi
exit "$status"
