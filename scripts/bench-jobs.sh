#!/bin/sh
# How batches scale with -j: makes DUMPS stereo 44.1 kHz 16-bit recordings of
# seeded random images with cassix-encode (bodies of 64 to 1,024 bytes, short
# gaps, so that they are quick to make), then times `cassix -j N` over all of
# them for N = 1, 2, 4, ... up to the machine's cores, ROUNDS times each in
# interleaved order, and prints the medians and the speed-up against -j 1 as
# a Markdown table, with the machine's load before and after. Every run must
# decode every recording to its own image.
#
#   scripts/bench-jobs.sh [DUMPS [ROUNDS]]      (defaults 200 and 3)
#
# The recordings go to the temporary folder ($TMPDIR, else /dev/shm when
# there is one, else /tmp); the programs are built in build-bench/ (release).
set -eu
cd "$(dirname "$0")/.."
dumps=${1:-200}
rounds=${2:-3}
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCASSIX_BUILD_TESTS=OFF -DCASSIX_BUILD_TOOLS=ON \
    >/dev/null
cmake --build build-bench --target cassix_host cassix_encode >/dev/null
cassix=$PWD/build-bench/tools/cassix
encode=$PWD/build-bench/tools/cassix-encode
if [ -z "${TMPDIR:-}" ]; then
    if [ -d /dev/shm ] && [ -w /dev/shm ]; then TMPDIR=/dev/shm; else TMPDIR=/tmp; fi
fi
work=$(mktemp -d "$TMPDIR/cassix-jobs.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# The images: a header whose bytes 18 and 19 give the body's length, and the
# body, all from one seed, so that every run makes the same recordings.
python3 - "$work" "$dumps" <<'PY'
import os, random, sys
folder, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(18)
for i in range(count):
    length = rng.randint(64, 1024)
    header = bytearray(rng.randbytes(128))
    header[18], header[19] = length & 0xFF, length >> 8
    with open(os.path.join(folder, "tape%03d.img" % i), "wb") as image:
        image.write(bytes(header) + rng.randbytes(length))
PY
for image in "$work"/*.img; do
    "$encode" --header-gap 1000 --body-gap 500 --rate 44100 --bits 16 --channels 2 \
        -o "${image%.img}.wav" "$image" >/dev/null
done
bytes=$(cat "$work"/*.wav | wc -c)

counts=""
n=1
cores=$(nproc)
while [ "$n" -lt "$cores" ]; do counts="$counts $n"; n=$((n * 2)); done
counts="$counts $cores"

now() { date +%s.%N; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

# One run: the wall time of the whole batch, after checking the last run's
# images and removing them.
run() {
    rm -f "$work"/*.csx
    start=$(now)
    "$cassix" -j "$1" "$work"/*.wav >/dev/null 2>&1 || { echo "cassix -j $1 failed" >&2; exit 1; }
    end=$(now)
    for image in "$work"/*.img; do
        cmp -s "$image" "${image%.img}.csx" || { echo "cassix -j $1: wrong image for $image" >&2; exit 1; }
    done
    echo "$start $end" | awk '{ printf "%.3f\n", $2 - $1 }'
}

loadBefore=$(load)
times="$work/times"
: >"$times"
round=0
while [ "$round" -lt "$rounds" ]; do
    for n in $counts; do echo "$n $(run "$n")" >>"$times"; done
    round=$((round + 1))
done
loadAfter=$(load)

echo "$dumps recordings, 44.1 kHz stereo 16-bit, $((bytes / 1048576)) MiB in all; $cores cores; medians of $rounds rounds"
echo "load average before: $loadBefore; after: $loadAfter"
echo
echo "| \`-j\` | wall time | speed-up against \`-j 1\` |"
echo "|---|---|---|"
median() { grep "^$1 " "$times" | cut -d' ' -f2 | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
one=$(median 1)
for n in $counts; do
    m=$(median "$n")
    echo "$n $m $one" | awk '{ printf "| %d | %.2f s | %.2f |\n", $1, $2, $3 / $2 }'
done
