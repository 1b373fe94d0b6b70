#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The image of a real Debian root is skipped only where apt cannot download
# from the archive: with an mmdebstrap that fails as apt does without the
# archive, or as its own download step does, tools/debian-base.sh ends with
# 75 and debian_root_image.sh with 77 (skipped); otherwise, 1 and 1.
# Usage: debian_base_failure.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1 work=$2
rm -rf "$work"
mkdir -p "$work/bin"
cat >"$work/bin/mmdebstrap" <<'FAKE'
#!/bin/sh
case $FAILURE in
    unreachable) printf '%s\n' "Err:1 http://deb.debian.org/debian bookworm InRelease" \
        "  Temporary failure resolving 'deb.debian.org'" >&2 ;;
    download) printf '%s\n' "E: apt download failed: E: apt-get --yes install ?essential failed: process exited with 100" \
        "E: mmdebstrap failed to run" >&2 ;;
    *) echo "E: invalid variant" >&2 ;;
esac
exit 1
FAKE
chmod +x "$work/bin/mmdebstrap"
failed=0
for case in unreachable:75:77 download:75:77 other:1:1; do
    IFS=: read -r failure base_status image_status <<<"$case"
    export FAILURE=$failure PATH=$work/bin:$PATH DEBIAN_ROOT_CACHE=$work/cache-$failure
    status=0
    bash "$source_dir/tools/debian-base.sh" 12 >/dev/null 2>&1 || status=$?
    if ((status != base_status)); then
        echo "mmdebstrap failing ($failure): tools/debian-base.sh ended with $status, not $base_status" >&2
        failed=1
    fi
    status=0
    bash "$source_dir/tests/wslimage/debian_root_image.sh" "$source_dir" /bin/false /bin/false /dev/null \
        "$work/image-$failure" >/dev/null 2>&1 || status=$?
    if ((status != image_status)); then
        echo "mmdebstrap failing ($failure): debian_root_image.sh ended with $status, not $image_status" >&2
        failed=1
    fi
done
exit "$failed"
