#!/bin/sh
# Builds the benchmark in release mode and runs it: each recording's pass
# (and the ladder, for the one that fails every try; the search of the
# cassix program on a noisy one; the output's writing) beside the floors of
# mapping the same file and adding up its bytes. The recordings go to a
# memory file system (/dev/shm) when there is one, so that the disk's speed
# does not enter the decoding figures; the rows that measure the output on a
# disk-backed folder use build-bench/. Extra arguments go to the benchmark
# program, for instance --benchmark_filter=Pass.
set -eu
cd "$(dirname "$0")/.."
cmake --preset bench >/dev/null
cmake --build --preset bench
if [ ! -x build-bench/bench/cassix_bench ]; then
    echo "Google Benchmark is missing: run scripts/install-deps.sh" >&2
    exit 1
fi
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    TMPDIR=/dev/shm
    export TMPDIR
fi
CASSIX_BENCH_DISK=${CASSIX_BENCH_DISK:-$PWD/build-bench}
export CASSIX_BENCH_DISK
# The machine's load moves every time; the ratios to the floors, measured
# beside each row, are the figures that hold. Medians of repeated runs.
exec build-bench/bench/cassix_bench --benchmark_repetitions=7 --benchmark_report_aggregates_only=true \
    --benchmark_counters_tabular=true "$@"
