#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Set up a fresh Debian 12 or 13 machine, build both programs, then run the demonstration or every test.
# Usage: tools/bootstrap.sh demo|test [build-dir]
set -euo pipefail
usage() { echo "usage: tools/bootstrap.sh demo|test [build-dir]" >&2; exit 2; }
(($# == 1 || $# == 2)) || usage
# An unknown mode is refused before anything is installed or built.
case $1 in demo|test) mode=$1 ;; *) usage ;; esac
top=$(cd "$(dirname "$0")/.." && pwd)
build=${2:-$top/build}

# The package list holds names that both releases know.
release=$(. /etc/os-release && echo "${ID:-}:${VERSION_ID:-}")
case $release in
    debian:12|debian:13) ;;
    *) echo "bootstrap.sh knows Debian 12 and Debian 13, not this system ($release)" >&2; exit 1 ;;
esac

. "$top/tools/common.sh"
mapfile -t wanted < <(grep -v -E '^(#|$)' "$top/tools/debian-packages.txt")
install_missing "${wanted[@]}"

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"
case $mode in
    demo) exec bash "$top/tools/demo.sh" "$build" ;;
    test) exec ctest --test-dir "$build" --output-on-failure -j "$(nproc)" ;;
esac
