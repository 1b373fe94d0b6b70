# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# Sourced by the tools: what is missing installed, the tests' package and
# the version below it, run folders, and namespaces that end with the script.

# The namespace's first process, while one runs.
child=0

# install_missing PACKAGE...: installs with apt those of them that are not
# installed, without the packages that they recommend (tools/debian-packages.txt
# names whatever a script needs).
install_missing() {
    local pkg missing=() try
    for pkg; do
        dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null | grep -q -x installed || missing+=("$pkg")
    done
    if ((${#missing[@]} == 0)); then return 0; fi
    # Another apt may hold the lists' lock, which DPkg::Lock::Timeout does not cover.
    for try in 1 2 3 4 5 6 7 8 9 10; do
        if apt-get -o DPkg::Lock::Timeout=900 update -q; then break; fi
        if ((try == 10)); then exit 1; fi
        sleep 30
    done
    echo "installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -q \
        --no-install-recommends "${missing[@]}"
}

# release_package BUILD: the path of the one Debian package that the tests of BUILD made.
release_package() {
    local found=("$1"/tests/install/release/packages/quillbox_*.deb)
    if ((${#found[@]} != 1)) || [ ! -f "${found[0]}" ]; then
        echo "expected one package in $1/tests/install/release/packages (bash tools/bootstrap.sh test makes it)" >&2
        return 1
    fi
    realpath "${found[0]}"
}

# version_below VERSION: the last number that is not zero lowered by one,
# every number after it 9 (1.0.0 -> 0.9.9, 1.2.3 -> 1.2.2); fails for 0.0.0.
version_below() {
    [[ $1 =~ ^(.*\.)?([1-9][0-9]*)((\.0)*)$ ]] || return 1
    echo "${BASH_REMATCH[1]}$((BASH_REMATCH[2] - 1))${BASH_REMATCH[3]//0/9}"
}

# run_folder KIND BUSY: makes this run's folder DEBIAN_ROOT_WORK/KIND.XXXXXX
# (default /var/tmp, made if missing), in work, having removed those of
# this user's finished runs of KIND but the newest 4: only those marked by
# a file .quillbox-run that says KIND, and none that holds BUSY (a run under
# way, or a root left with something mounted in it).
run_folder() {
    local kind=$1 busy=$2 parent dir
    # The real path, which the mount table shows, and one that it shows unescaped.
    parent=$(realpath -m "${DEBIAN_ROOT_WORK:-/var/tmp}")
    case $parent in
        *[!A-Za-z0-9/._+-]*)
            echo "DEBIAN_ROOT_WORK: $parent has a character that the mount table escapes; choose another folder" >&2
            exit 2 ;;
    esac
    mkdir -p "$parent" || { echo "DEBIAN_ROOT_WORK: $parent could not be made" >&2; exit 2; }
    local finished=()
    while IFS= read -r -d '' dir; do
        if [ -f "$dir/.quillbox-run" ] && [ ! -L "$dir/.quillbox-run" ] &&
            [ "$(cat "$dir/.quillbox-run")" = "$kind" ] &&
            [ ! -e "$dir/$busy" ] && [ ! -L "$dir/$busy" ]; then
            finished+=("$dir")
        fi
    done < <(find "$parent" -mindepth 1 -maxdepth 1 -type d -name "$kind.??????" -user "$(id -u)" \
        -printf '%T@ %p\0' | sort -z -n -r | cut -z -d ' ' -f 2-)
    for dir in "${finished[@]:4}"; do
        rm -rf --one-file-system "$dir"
    done
    work=$(mktemp -d "$parent/$kind.XXXXXX")
    echo "$kind" >"$work/.quillbox-run"
}

# on_exit CLEANUP: at the end, or at SIGINT, SIGTERM or SIGHUP, the
# namespace of isolated (below) is ended, then CLEANUP runs, where status
# holds the exit status, which it may change.
on_exit() {
    exit_cleanup=$1
    trap end_run EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP
}
end_run() {
    status=$?
    trap - EXIT INT TERM HUP
    # unshare waits for its child through SIGTERM; killed, it kills the
    # namespace's first process, and with it every process of the namespace.
    if ((child)); then
        kill -KILL "$child" 2>/dev/null || true
        wait "$child" 2>/dev/null || true
    fi
    "$exit_cleanup"
    exit "$status"
}

# isolated [--user] [UNSHARE-OPTION...] -- COMMAND...: runs COMMAND in mount
# and PID namespaces of its own, which end with this script even when it
# is killed; with --user, also in a user namespace whose every id is the
# machine's own.  In the background, so that a signal reaches the traps at
# once; returns COMMAND's status.
isolated() {
    local user=() options=() status=0 ours theirs
    if [ "$1" = --user ]; then
        # Entering a user namespace drops the parent-death signal, which is
        # set again once the ids are mapped.
        user=(setpriv --pdeathsig KILL unshare --user -- bash -c
            'until read -r map </proc/self/uid_map && [ -n "$map" ]; do sleep 0.05; done; exec "$@"' isolated)
        shift
    fi
    while [ "$1" != -- ]; do options+=("$1"); shift; done
    shift
    "${user[@]}" setpriv --pdeathsig KILL unshare --mount --pid --fork --kill-child --propagation private \
        "${options[@]}" -- "$@" &
    child=$!
    if ((${#user[@]})); then
        ours=$(readlink /proc/self/ns/user)
        while theirs=$(readlink "/proc/$child/ns/user") && [ "$theirs" = "$ours" ]; do sleep 0.01; done
        # The group map first: the child goes on once it sees its user map.
        if ! { echo "0 0 4294967295" >"/proc/$child/gid_map" && echo "0 0 4294967295" >"/proc/$child/uid_map"; }; then
            echo "the user namespace's ids could not be mapped" >&2
            kill -KILL "$child" 2>/dev/null || true
        fi
    fi
    wait "$child" || status=$?
    child=0
    return "$status"
}
