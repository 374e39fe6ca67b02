#!/bin/sh
# Builds the benchmark in release mode and runs it: each recording's pass
# (and the ladder, for the one that fails every try) beside the baseline of
# mapping the same file and adding up its bytes. Extra arguments go to the
# benchmark program, for instance --benchmark_filter=Pass.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCASSIX_BUILD_BENCH=ON \
    -DCASSIX_BUILD_TESTS=OFF -DCASSIX_BUILD_TOOLS=OFF >/dev/null
cmake --build build-bench --target cassix_bench
if [ ! -x build-bench/bench/cassix_bench ]; then
    echo "Google Benchmark is missing: run scripts/install-deps.sh" >&2
    exit 1
fi
# The machine's load moves every time; the ratio to the baseline, measured
# beside it, is the figure that holds. Medians of repeated runs.
exec build-bench/bench/cassix_bench --benchmark_repetitions=7 --benchmark_report_aggregates_only=true \
    --benchmark_counters_tabular=true "$@"
