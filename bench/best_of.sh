# SPDX-License-Identifier: MIT
# Sourced by the benchmarks that time a program against its floor.
# best TIME_FILE COMMAND...: runs COMMAND $runs times, each with an empty
# $work/out; prints the best wall-clock seconds and the largest peak
# resident set in KiB.
best() {
    local out=$1 i seconds kib best_s="" best_k=0
    shift
    for ((i = 0; i < runs; i++)); do
        rm -rf "$work/out" && mkdir "$work/out"
        /usr/bin/time -f "%e %M" -o "$out" "$@" >/dev/null
        read -r seconds kib <"$out"
        if [[ -z $best_s ]] || awk "BEGIN { exit !($seconds < $best_s) }"; then best_s=$seconds; fi
        ((kib > best_k)) && best_k=$kib
    done
    echo "$best_s $best_k"
}
