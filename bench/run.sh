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
#       figures it reached);
#   (d) a stale pair: the limits song edited after its file was converted (makebench
#       limits-edited: every pattern lost a row, so nearly every event of its 16 songs differs)
#       against that file, reported with --all --json: the peak memory (goal: under 300 MB,
#       whatever the size of the document, which is written as it goes).
# Each input is also converted by kv2px2 --faithful (goal: within twice the time of kv2px2).
# On (a) and (c), px2info too: the listing of kv2px2's file, beside cp (goal: within twice
# its time), and the fidelity report against the song, beside kv2px2 (goal: within twice
# the conversion's time), and the report with its pictures (--svg), beside the report (goal:
# within twice its time); where valgrind is installed, also the instructions callgrind counts
# for the report, for the conversion and for the report with its pictures, which do not vary
# from run to run.
# (d) a stale file: the example with one note changed (makebench edited-example) reported
# against the file made from the example, beside the report of the current file (goal: within
# three times its time and instructions).
# Last, the sound chip's rendering speed, in times faster than the music lasts (bench/chipspeed,
# goal at least 200), and the same for both sides of the example and the limits song rendered
# as px2info --wav renders them, the song's player and the file's (goal at least 200).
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
"$bin/makebench" limits-edited "$work/limits-edited.kvs"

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
        report=$millis
        row "$input" "px2info --svg" "$bin/px2info" --source "$in" --svg "$work/picture.svg" "$work/$input.px2"
        ratios+=("($input) px2info --source --svg: $(timesof "$millis" "$report" %.1f) times the time of the report")
        if [ "$input" = example ]; then
            "$bin/makebench" edited-example "$work/edited.kvs"
            row "(d) edited" "px2info --source" "$bin/px2info" --source "$work/edited.kvs" "$work/example.px2"
            ratios+=("(d) edited example against example.px2: $(timesof "$millis" "$report" %.1f) times the time of the current file's report")
        fi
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
        if [ "$input" = example ]; then
            stale=$(instructions "$bin/px2info" --source "$work/edited.kvs" "$work/example.px2")
            echo "(d) edited example against example.px2: $stale instructions, $(timesof "$stale" "$report" %.2f) times the $report of the current file's report"
        fi
        pictures=$(instructions "$bin/px2info" --source "$in" --svg "$work/picture.svg" "$work/$input.px2")
        echo "($input) px2info --source --svg: $pictures instructions, $(timesof "$pictures" "$report" %.2f) times the report's"
    done
fi
"$bin/kv2px2" "$work/limits.kvs" "$work/limits.px2" >/dev/null
/usr/bin/time -f %M -o "$work/mem" "$bin/px2info" --source "$work/limits-edited.kvs" --all --json \
    "$work/limits.px2" >"$work/stale.json" 2>/dev/null || true
echo "(d) stale pair: px2info --source --all --json: peak $(($(tail -n 1 "$work/mem") / 1024)) MB for $(($(stat -c %s "$work/stale.json") / 1048576)) MB of JSON"
echo "(b) last line of kv2px2: $("$bin/kv2px2" "$work/longtrace.kvs" "$work/out" | tail -n 1)"
"$bin/chipspeed" 600 "$runs" "$work/example.kvs" "$work/limits.kvs"
