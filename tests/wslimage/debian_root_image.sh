#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The image of a real Debian 12 root (tools/debian-base.sh, made with
# mmdebstrap): the linter finds nothing; the image lists the vendor's
# entries in their order, each with its type, mode, owner, time, size, link
# and SHA-256, less /etc/resolv.conf, and then exactly the added files; and
# its first-boot step, run in the unpacked image, makes the user that the
# first-boot command leaves the default user.
# Usage: debian_root_image.sh SOURCE_DIR WSL_IMAGE WSL_IMAGE_LINT ICON WORK_DIR
set -euo pipefail
source_dir=$1 maker=$2 lint=$3 icon=$4 work=$5
rm -rf "$work"
mkdir -p "$work/out"
# Where apt cannot download from the archive, and no base root be made, the
# test is skipped (mmdebstrap inside a root of Debian 13 fails so); any
# other failure fails it.
status=0
base=$(bash "$source_dir/tools/debian-base.sh" 12) || status=$?
case $status in
    0) ;;
    75) echo "no Debian 12 base root could be made here: the image of a real root is not checked"; exit 77 ;;
    *) echo "tools/debian-base.sh 12 failed with status $status" >&2; exit 1 ;;
esac
gzip -1 -n <"$base" >"$work/install.tar.gz"

# No time of the tree is clamped: the source date is now, and the base root
# was made before it.
now=$(date +%s)
command="/bin/sh -c 'useradd --uid \${FIRST_UID:-1000} --create-home ana && case \${NO_UID:-} in \"\") id -u ana > /run/wsl_firstboot_uid ;; esac'"
image=$("$maker" --rootfs "$work/install.tar.gz" --output-dir "$work/out" --icon "$icon" \
    --name Debian-12 --version 12.0 --title "Debian 12" --first-boot "$command" --source-date "$now")
echo "made $image, $(stat -c %s "$image") bytes"
"$lint" "$image" | tee "$work/lint.txt"
if ! diff <(echo "$image: 0 errors, 0 warnings") "$work/lint.txt"; then
    echo "the linter found something in the image of the Debian root" >&2
    exit 1
fi

# The added files, in the order the image adds them (Debian has /etc,
# /usr and /usr/lib, and no /usr/lib/wsl).
added=(./usr/lib/wsl ./etc/wsl-distribution.conf ./usr/lib/wsl/first-boot
    ./usr/lib/wsl/shortcut.ico ./usr/lib/wsl/terminal-profile.json)
bsdtar -tf "$work/install.tar.gz" | sed 's,/$,,' | grep -v -x -F ./etc/resolv.conf >"$work/expected-order.txt"
printf '%s\n' "${added[@]}" >>"$work/expected-order.txt"
bsdtar -tf "$image" | sed 's,/$,,' >"$work/image-order.txt"
diff "$work/expected-order.txt" "$work/image-order.txt"

keys='!all,type,mode,uid,gid,uname,gname,time,size,link,device,sha256'
bsdtar -cf - --format=mtree --options="$keys" "@$work/install.tar.gz" | grep -v '^#' | sort >"$work/vendor.mtree"
bsdtar -cf - --format=mtree --options="$keys" "@$image" | grep -v '^#' | sort >"$work/image.mtree"
# What differs: the resolver file gone, and one line for each added file.
diff "$work/vendor.mtree" "$work/image.mtree" | grep '^[<>]' | cut -d' ' -f1,2 >"$work/changes.txt" || true
{
    echo "< ./etc/resolv.conf"
    printf '> %s\n' "${added[@]}" | sort -k2
} >"$work/expected-changes.txt"
diff "$work/expected-changes.txt" "$work/changes.txt"

# The first-boot step as WSL runs it, as root in the unpacked image: uid 1000
# is WSL's own default, any other is named in /etc/wsl.conf, and so is root
# when the command leaves no id.  An /etc/wsl.conf of the vendor's keeps its
# other settings and loses its default user.
if (($(id -u) != 0)); then
    echo "not root: the first-boot step is not run"
    exit 77
fi
root=$work/root
mkdir "$root"
bsdtar -xpf "$image" -C "$root"
cp -a "$root/etc" "$work/etc"
for case in 1000 1000-conf 1001-conf none-conf; do
    rm -rf "$root/etc" "$root/home/ana"
    cp -a "$work/etc" "$root/etc"
    uid=${case%-conf} no_uid=
    case $uid in none) no_uid=yes uid=1002 ;; esac
    case $case in
        *-conf) printf '[boot]\nsystemd = false\n[user]\ndefault = vendor\n' >"$root/etc/wsl.conf" ;;
    esac
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin FIRST_UID=$uid NO_UID=$no_uid chroot "$root" /usr/lib/wsl/first-boot
    case $case in
        1000) expected_conf="(none)" ;;
        1000-conf) expected_conf=$'[boot]\nsystemd = false\n[user]' ;;
        1001-conf) expected_conf=$'[boot]\nsystemd = false\n[user]\n[user]\ndefault = ana' ;;
        none-conf) expected_conf=$'[boot]\nsystemd = false\n[user]\n[user]\ndefault = root' ;;
    esac
    conf=$(cat "$root/etc/wsl.conf" 2>/dev/null || echo "(none)")
    if [[ "$conf" != "$expected_conf" ]]; then
        echo "after the first-boot step ($case), /etc/wsl.conf holds [$conf], not [$expected_conf]" >&2
        exit 1
    fi
done
rm -rf --one-file-system "$root"
echo "the image keeps the Debian root and adds exactly ${#added[@]} entries"
