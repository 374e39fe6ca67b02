#!/bin/bash
# Runs fuzz targets for a set time each, outside the test command: every
# target in fuzz/targets, or those named, at most FUZZ_JOBS (default 4) at
# a time. Each keeps the inputs it finds in build-fuzz/long/TARGET, so that
# the next run goes on from them; a crash, sanitizer report, broken check,
# leak or input slower than 10 s leaves its input in build-fuzz/artifacts/
# and fails the run. Prints, and writes to build-fuzz/long/figures.md, each
# target's inputs run, inputs a second, the share of the reader targets'
# inputs that reached the verdict, and its peak memory.
#
# usage: scripts/fuzz-long.sh SECONDS [TARGET ...]
#   e.g. scripts/fuzz-long.sh 600            ten minutes of each
#        scripts/fuzz-long.sh 60 reader_pulse
set -eu
cd "$(dirname "$0")/.."
if [ $# -lt 1 ]; then
    echo "usage: scripts/fuzz-long.sh SECONDS [TARGET ...]" >&2
    exit 2
fi
seconds=$1
shift
jobs=${FUZZ_JOBS:-4}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

long=build-fuzz/long
artifacts=build-fuzz/artifacts
mkdir -p "$long" "$artifacts"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export CASSIX_FUZZ_VERDICTS=1
list=$(awk 'NF && $1 !~ /^#/ {print $1 ":" $2}' fuzz/targets)
if [ $# -gt 0 ]; then
    chosen=""
    for name in "$@"; do
        entry=$(printf '%s\n' $list | grep "^$name:" || true)
        if [ -z "$entry" ]; then
            echo "no fuzz target $name (see fuzz/targets)" >&2
            exit 2
        fi
        chosen="$chosen $entry"
    done
    list=$chosen
fi

run() {
    target=${1%%:*}
    max_len=${1#*:}
    mkdir -p "$long/$target"
    if build-fuzz/fuzz/${target}_fuzzer -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/$target-" \
        "$long/$target" "fuzz/corpus/$target" >"$long/$target.log" 2>&1; then
        echo ok >"$long/$target.status"
    else
        echo FAILED >"$long/$target.status"
    fi
}

# At most $jobs at once: a new target starts as one ends.
running=0
for entry in $list; do
    if [ "$running" -ge "$jobs" ]; then
        wait -n 2>/dev/null || wait
        running=$((running - 1))
    fi
    rm -f "$long/${entry%%:*}.status"
    run "$entry" &
    running=$((running + 1))
done
wait

status=0
{
    echo "| target | seconds | inputs run | inputs a second | reached the verdict | peak memory | result |"
    echo "|---|---|---|---|---|---|---|"
    for entry in $list; do
        target=${entry%%:*}
        log=$long/$target.log
        runs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')
        rate=$(grep -E '^stat::average_exec_per_sec' "$log" | awk '{print $2}')
        rss=$(grep -E '^stat::peak_rss_mb' "$log" | awk '{print $2}')
        verdicts=$(sed -n 's/^verdicts: \([0-9]*\) of \([0-9]*\) inputs.*/\1 \2/p' "$log" | tail -n 1)
        share="-"
        if [ -n "$verdicts" ]; then
            share=$(echo "$verdicts" | awk '{ if ($2 > 0) printf "%.0f%%", 100 * $1 / $2 }')
        fi
        result=$(cat "$long/$target.status" 2>/dev/null || echo FAILED)
        [ "$result" = ok ] && result="no crash"
        echo "| $target | $seconds | ${runs:--} | ${rate:--} | $share | ${rss:--} MB | $result |"
    done
} >"$long/figures.md"
cat "$long/figures.md"
for entry in $list; do
    target=${entry%%:*}
    if [ "$(cat "$long/$target.status" 2>/dev/null)" != ok ]; then
        echo "$target: FAILED (log follows)"
        tail -n 60 "$long/$target.log"
        status=1
    fi
done
exit $status
