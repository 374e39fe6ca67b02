#!/bin/sh
# The temporary folder's peak for a long side read from standard input:
# makes a side of PROGRAMS seeded random programs (bodies of 20,000 to
# 24,000 bytes, about 5.2 minutes each: 23 make two hours) with
# cassix-encode, once in the library's own format and once as a sound
# card's 44.1 kHz 16-bit stereo, and runs `cat side.wav | cassix -d out -` on
# each with a temporary folder of its own, whose size is polled every 20 ms
# while the run lasts. Prints the side's size and length, the peak, the time
# and whether every program came back as its own image.
#
#   scripts/bench-standard-input.sh [PROGRAMS]      (default 23)
#
# The sides go to $TMPDIR (else /tmp); about 3 GB at the most for two hours. The
# programs are built in build-bench/ (release); CASSIX names another cassix
# to measure instead (an earlier build, for a comparison).
set -eu
cd "$(dirname "$0")/.."
programs=${1:-23}
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCASSIX_BUILD_TESTS=OFF -DCASSIX_BUILD_TOOLS=ON \
    >/dev/null
cmake --build build-bench --target cassix_host cassix_encode >/dev/null
cassix=${CASSIX:-$PWD/build-bench/tools/cassix}
encode=$PWD/build-bench/tools/cassix-encode
work=$(mktemp -d "${TMPDIR:-/tmp}/cassix-stdin.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

python3 - "$work" "$programs" <<'PY'
import os, random, sys
folder, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(24)
for i in range(count):
    length = rng.randint(20000, 24000)
    header = bytearray(rng.randbytes(128))
    header[18], header[19] = length & 0xFF, length >> 8
    with open(os.path.join(folder, "tape%03d.img" % i), "wb") as image:
        image.write(bytes(header) + rng.randbytes(length))
PY

for form in native stereo; do
    options=""
    [ "$form" = stereo ] && options="--bits 16 --rate 44100 --channels 2"
    for image in "$work"/tape*.img; do
        # shellcheck disable=SC2086
        "$encode" $options "$image" -o "${image%.img}.$form.wav" >/dev/null
    done
    # One side: the programs' samples one after the other under one header.
    python3 - "$work" "$form" <<'PY'
import glob, os, struct, sys
folder, form = sys.argv[1], sys.argv[2]
parts = sorted(glob.glob(os.path.join(folder, "tape*.%s.wav" % form)))
def data(path):
    with open(path, "rb") as f:
        raw = f.read()
    at = 12
    while at + 8 <= len(raw):
        size = struct.unpack("<I", raw[at + 4:at + 8])[0]
        if raw[at:at + 4] == b"fmt ":
            fmt = raw[at + 8:at + 8 + size]
        if raw[at:at + 4] == b"data":
            return fmt, raw[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
fmt, _ = data(parts[0])
total = sum(len(data(p)[1]) for p in parts)
with open(os.path.join(folder, "side-%s.wav" % form), "wb") as side:
    side.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + total) + b"WAVE")
    side.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", total))
    for p in parts:
        side.write(data(p)[1])
        os.remove(p)
PY
    side=$work/side-$form.wav
    mkdir -p "$work/tmp-$form" "$work/out-$form"
    start=$(date +%s.%N)
    (cat "$side" | TMPDIR=$work/tmp-$form "$cassix" -q -d "$work/out-$form" -) &
    run=$!
    peak=0
    while kill -0 "$run" 2>/dev/null; do
        used=$(du -sb "$work/tmp-$form" 2>/dev/null | cut -f1)
        [ "$used" -gt "$peak" ] && peak=$used
        sleep 0.02
    done
    status=0
    wait "$run" || status=$?
    end=$(date +%s.%N)
    right=0
    number=1
    for image in "$work"/tape*.img; do
        file=$work/out-$form/stdin.csx
        [ "$number" -gt 1 ] && file=$work/out-$form/stdin-$number.csx
        cmp -s "$image" "$file" && right=$((right + 1))
        number=$((number + 1))
    done
    python3 - "$side" "$form" "$peak" "$start" "$end" "$status" "$right" "$programs" <<'PY'
import os, sys
side, form, peak, start, end, status, right, programs = sys.argv[1:]
size = os.path.getsize(side)
rate = {"native": 22050, "stereo": 44100 * 4}[form]
print("%-7s side %6.1f MB (%5.1f min): temporary folder peak %6.1f MB (%.2f of the side), %5.1f s, "
      "exit %s, %s of %s programs right" % (form, size / 1e6, size / rate / 60, int(peak) / 1e6, int(peak) / size,
                                            float(end) - float(start), status, right, programs))
PY
    rm -rf "$work/tmp-$form" "$work/out-$form" "$side"
done
