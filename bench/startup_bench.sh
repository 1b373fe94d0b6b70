#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Start-up cost of test beside the floor program (bench/floor.cpp): the
# instructions that callgrind counts (repeatable on a busy machine), the wall
# time that hyperfine measures, the work per byte of very large operands, and
# the peak resident set of every run.  It prints figures; it passes or fails
# nothing.
# Usage: bench/startup_bench.sh [build-dir]   (default: build/ of the checkout)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}

# The script's own string lengths count bytes.
export LC_ALL=C

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! ls "$build/CMakeCache.txt" >/dev/null 2>&1; then
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$work/build.log" 2>&1 ||
        { cat "$work/build.log" >&2; exit 1; }
fi
cmake --build "$build" --target test_utility bench_floor -j "$(nproc)" >"$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; exit 1; }
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")

program=$build/test
floor=$build/bench/floor

# Every run gets the same small environment, so only the locale differs.
run_env() {
    local locale=$1
    shift
    env -i PATH=/usr/bin:/bin LC_ALL="$locale" "$@"
}

# Instructions of one run, start-up of the dynamic loader included.
instructions() {
    local locale=$1
    shift
    run_env "$locale" valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" \
        "$@" >/dev/null 2>"$work/cg.log" || true
    awk '/^totals:/ { print $2 }' "$work/cg.out"
}

# Peak resident set in KiB.
peak_rss() {
    local locale=$1
    shift
    run_env "$locale" /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1 || true
    tail -n 1 "$work/rss"
}

ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'
}

# name|words: words are split on blanks, so none of them holds one.
expressions=(
    "file exists|-f /etc/hosts"
    "non-empty string|-n abc"
    "strings equal|abc = abc"
    "integers|5 -lt 7"
    "compound|! -d /nonexistent -a -r /etc/hosts"
    "false|-d /etc/hosts"
    "diagnostic|5 -lt seven"
)
locales=(C C.UTF-8)

echo "test: $program ($build_type build); floor: $floor"
echo
echo "== Instructions executed (callgrind), test against the floor"
printf '%-8s %-18s %-40s %10s %10s %8s\n' locale case words test floor ratio
rss_rows=()
for locale in "${locales[@]}"; do
    for entry in "${expressions[@]}"; do
        name=${entry%%|*}
        read -r -a words <<<"${entry#*|}"
        t=$(instructions "$locale" "$program" "${words[@]}")
        f=$(instructions "$locale" "$floor" "${words[@]}")
        printf '%-8s %-18s %-40s %10d %10d %8s\n' "$locale" "$name" "${words[*]}" "$t" "$f" "$(ratio "$t" "$f")"
        rss_rows+=("$(printf '%-8s %-18s %10s %10s' "$locale" "$name" \
            "$(peak_rss "$locale" "$program" "${words[@]}")" "$(peak_rss "$locale" "$floor" "${words[@]}")")")
    done
done

echo
echo "== Wall time in milliseconds (hyperfine, 500 runs each), test against the floor"
echo "   a shared machine is noisy: the minima are the steadier figure"
printf '%-8s %-18s %12s %12s %8s %12s %12s %8s\n' locale case 'test median' 'floor median' ratio \
    'test min' 'floor min' ratio
# Milliseconds of FIELD for both commands of the last run.
hyperfine_field() {
    grep -o "\"$1\": *[0-9.e+-]*" "$work/hf.json" | awk '{ printf "%.4f ", $2 * 1000 } END { print "" }'
}
for locale in "${locales[@]}"; do
    for entry in "${expressions[@]}"; do
        name=${entry%%|*}
        words=${entry#*|}
        run_env "$locale" hyperfine -N --style none --warmup 50 --runs 500 -i \
            --export-json "$work/hf.json" "$program $words" "$floor $words" >/dev/null 2>&1
        read -r tm fm < <(hyperfine_field median)
        read -r tn fn < <(hyperfine_field min)
        printf '%-8s %-18s %12s %12s %8s %12s %12s %8s\n' "$locale" "$name" \
            "$tm" "$fm" "$(ratio "$tm" "$fm")" "$tn" "$fn" "$(ratio "$tn" "$fn")"
    done
done

# A text of exactly N bytes made by repeating UNIT.
repeat_to() {
    local unit=$1 n=$2 s=$1
    while ((${#s} < n)); do
        s=$s$s
    done
    printf '%s' "${s:0:n}"
}

# Instructions of test above the floor's for one large-operand case with
# operands of N bytes; the peak resident sets go to large_rss.
excess() {
    local kind=$1 n=$2 locale=C.UTF-8
    local -a words
    case $kind in
    integers)
        local digits
        digits=$(repeat_to 1234567890 "$n")
        words=("$digits" -eq "$digits")
        ;;
    length)
        words=(-l "$(repeat_to abcdefgh "$n")" -eq "$n")
        ;;
    quoting)
        # Tabs, backslashes, both closing marks, an invalid byte, a control
        # byte and printable multibyte characters: most bytes need escaping.
        words=(5 -eq "$(repeat_to $'a\t\\\'\xe2\x80\x99\xff\x01\xc3\xa9' "$n")")
        ;;
    esac
    local t f
    t=$(instructions "$locale" "$program" "${words[@]}")
    f=$(instructions "$locale" "$floor" "${words[@]}")
    large_rss+=("$(printf '%-8s %-18s %10s %10s' "$locale" "$kind $n" \
        "$(peak_rss "$locale" "$program" "${words[@]}")" "$(peak_rss "$locale" "$floor" "${words[@]}")")")
    echo $((t - f)) >"$work/excess"
}

per_byte() {
    awk -v e="$1" -v n="$2" 'BEGIN { printf "%.3f", e / n }'
}

base_size=10
echo
echo "== Large operands (C.UTF-8): instructions per operand byte above the floor"
echo "   marginal: less the same case's excess at $base_size bytes, so start-up drops out"
printf '%-10s %10s %10s %8s %14s %14s %8s\n' case '8 KiB' '128 KiB' growth \
    'marginal 8K' 'marginal 128K' growth
large_rss=()
small=8192
large=131000
for kind in integers length quoting; do
    # Not in command substitutions: excess also collects the peak sets.
    excess "$kind" "$base_size"
    e0=$(cat "$work/excess")
    excess "$kind" "$small"
    e1=$(cat "$work/excess")
    excess "$kind" "$large"
    e2=$(cat "$work/excess")
    a=$(per_byte "$e1" "$small")
    b=$(per_byte "$e2" "$large")
    ma=$(per_byte $((e1 - e0)) $((small - base_size)))
    mb=$(per_byte $((e2 - e0)) $((large - base_size)))
    printf '%-10s %10s %10s %8s %14s %14s %8s\n' "$kind" "$a" "$b" "$(ratio "$b" "$a")" \
        "$ma" "$mb" "$(ratio "$mb" "$ma")"
done

echo
echo "== Peak resident set (KiB)"
printf '%-8s %-18s %10s %10s\n' locale case test floor
printf '%s\n' "${rss_rows[@]}" "${large_rss[@]}"
