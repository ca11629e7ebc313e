#!/usr/bin/env bash
# Whole-process time and peak memory of both programs on these inputs, each beside cp of the
# same input as the floor:
#   (a) examples/example.kvs, a typical song;
#   (b) the stress songs of the tracing: the input that keeps it busiest (makebench
#       longtrace) and the same shape with the channels out of step at per-channel tempo 3
#       and 127, with and without pattern end markers (makebench phase3, phase127,
#       phase3-noend, phase127-noend). Each ends with the track data message right after the
#       tracing, so its time is nearly all tracing; each is also run by kv2px2byframe, kv2px2
#       with the frame-by-frame tracer of the test suite (BYFRAME_RUNS runs, default 1: it
#       takes seconds);
#   (c) a song that converts close to every limit (makebench limits, which also prints the
#       figures it reached).
# Each input is also converted by kv2px2 --faithful (goal: within twice the time of kv2px2).
# On (a) and (c), px2info too: the listing of kv2px2's file, beside cp (goal: within twice
# its time), and the fidelity report against the song, beside kv2px2 (goal: within twice
# the conversion's time); where valgrind is installed, also the instructions callgrind
# counts for the report and for the conversion, which do not vary from run to run.
# Last, the sound chip's rendering speed, in times faster than the music lasts (bench/chipspeed,
# goal at least 200).
# Time is the median wall time of RUNS runs (default 5); peak memory is GNU time's maximum
# resident set size of one more run. Not part of the tests.
#
# Usage: bench/run.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
byframeruns=${BYFRAME_RUNS:-1}
stress=(longtrace phase3 phase127 phase3-noend phase127-noend)
cd "$root"

# CMake and the compiler, and GNU time, by the one list and rule of build.sh.
"$root/build.sh" packages build bench >&2

cmake --preset default >/dev/null
cmake --build --preset default --target kv2px2 kv2px2src kv2px2byframe makebench px2info chipspeed >/dev/null
bin=$root/build/default

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/example.kvs "$work/example.kvs"
for input in "${stress[@]}"; do "$bin/makebench" "$input" "$work/$input.kvs"; done
echo "(c) limits song: $("$bin/makebench" limits "$work/limits.kvs")"

# Runs "$@" once, output to the null device; sets status.
runonce() {
    rm -f "$work/out"
    status=0
    "$@" >/dev/null 2>&1 || status=$?
}

# Median wall time in milliseconds of count runs of "$@" (RUNS unless count is set), and
# the peak memory of one more.
measure() {
    local times=() start end
    for ((i = 0; i < ${count:-$runs}; i++)); do
        start=$EPOCHREALTIME
        runonce "$@"
        end=$EPOCHREALTIME
        times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) * 1000 }')")
    done
    millis=$(printf '%s\n' "${times[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    rm -f "$work/out"
    /usr/bin/time -f %M -o "$work/mem" "$@" >/dev/null 2>&1 || true
    peak=$(tail -n 1 "$work/mem")
}

printf '%-15s %-17s %10s %8s %10s %7s\n' input program "time ms" "x cp" "peak KB" status
row() {
    local input=$1 name=$2
    shift 2
    measure "$@"
    if [ "$name" = cp ]; then floor=$millis; fi
    local ratio
    ratio=$(awk -v a="$millis" -v b="$floor" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }')
    printf '%-15s %-17s %10.1f %8s %10s %7s\n' "$input" "$name" "$millis" "$ratio" "$peak" "$status"
}
timesof() {
    awk -v a="$1" -v b="$2" -v f="$3" 'BEGIN { printf f, a / b }'
}
isstress() {
    local s
    for s in "${stress[@]}"; do [ "$1" = "$s" ] && return 0; done
    return 1
}
ratios=()

for input in example "${stress[@]}" limits; do
    in=$work/$input.kvs
    row "$input" cp cp "$in" "$work/out"
    row "$input" kv2px2 "$bin/kv2px2" "$in" "$work/out"
    conversion=$millis
    row "$input" "kv2px2 --faithful" "$bin/kv2px2" --faithful "$in" "$work/out"
    ratios+=("($input) kv2px2 --faithful: $(timesof "$millis" "$conversion" %.2f) times the time of kv2px2")
    if ! isstress "$input"; then
        "$bin/kv2px2" "$in" "$work/$input.px2" >/dev/null
        row "$input" "px2info" "$bin/px2info" "$work/$input.px2"
        row "$input" "px2info --source" "$bin/px2info" --source "$in" "$work/$input.px2"
        ratios+=("($input) px2info --source: $(timesof "$millis" "$conversion" %.1f) times the time of kv2px2")
    fi
    row "$input" kv2px2src "$bin/kv2px2src" "$in" "$work/out"
    if isstress "$input"; then
        count=$byframeruns row "$input" kv2px2byframe "$bin/kv2px2byframe" "$in" "$work/out"
        ratios+=("(b) $input: kv2px2 $(timesof "$conversion" "$floor" %.1f) times the time of cp; frame by frame $(timesof "$millis" "$conversion" %.0f) times the time of kv2px2")
    fi
done
echo
printf '%s\n' "${ratios[@]}"
# Instructions of one run, as callgrind counts them.
instructions() {
    valgrind --tool=callgrind --callgrind-out-file="$work/callgrind" "$@" >/dev/null 2>&1 || true
    awk '/^summary:/ { print $2 }' "$work/callgrind"
}
if command -v valgrind >/dev/null 2>&1; then
    for input in example limits; do
        in=$work/$input.kvs
        conversion=$(instructions "$bin/kv2px2" "$in" "$work/out")
        report=$(instructions "$bin/px2info" --source "$in" "$work/$input.px2")
        echo "($input) px2info --source: $report instructions, $(timesof "$report" "$conversion" %.2f) times the $conversion of kv2px2"
    done
fi
echo "(b) last line of kv2px2: $("$bin/kv2px2" "$work/longtrace.kvs" "$work/out" | tail -n 1)"
"$bin/chipspeed" 600 "$runs"
