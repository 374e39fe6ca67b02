#!/bin/sh
# Builds the libFuzzer targets with clang and the sanitizers, and runs each
# from its committed seed corpus for a bounded time, all at once. Any
# crash, sanitizer report, broken check, leak or input slower than the
# timeout fails the run; its input is kept in build-fuzz/artifacts/.
# Longer runs, with the figures of each target: scripts/fuzz-long.sh.
#
# FUZZ_SECONDS sets the time per target (default 45).
set -eu
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-45}
cmake --preset fuzz
cmake --build --preset fuzz

artifacts=build-fuzz/artifacts
mkdir -p "$artifacts"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
pids=""
targets=$(awk 'NF && $1 !~ /^#/ {print $1 ":" $2}' fuzz/targets)
for entry in $targets; do
    target=${entry%%:*}
    max_len=${entry#*:}
    # New inputs go to a scratch folder; the committed seeds stay as they are.
    work=build-fuzz/work/$target
    rm -rf "$work"
    mkdir -p "$work"
    build-fuzz/fuzz/${target}_fuzzer -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/$target-" \
        "$work" "fuzz/corpus/$target" >"build-fuzz/$target.log" 2>&1 &
    pids="$pids $!:$target"
done
status=0
for entry in $pids; do
    pid=${entry%%:*}
    target=${entry#*:}
    if wait "$pid"; then
        echo "$target: $(grep -E '^stat::number_of_executed_units' "build-fuzz/$target.log" | awk '{print $2}') runs, no crash"
    else
        echo "$target: FAILED (log follows)"
        tail -n 60 "build-fuzz/$target.log"
        status=1
    fi
done
exit $status
