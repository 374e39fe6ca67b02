#!/bin/sh
# The web page on a five-minute recording, 44.1 kHz stereo 16-bit, written
# by cassix-encode from a 24,000-byte body; prints the page's own timing.
set -eu
cd "$(dirname "$0")/.."
scripts/build-web.sh >/dev/null
cmake --preset native >/dev/null
cmake --build --preset native --target cassix_encode >/dev/null
[ -d web/node_modules/puppeteer-core ] || (cd web && npm ci --no-audit --no-fund)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$work/long.csx" <<'PYTHON'
import sys
body = bytes((i * 37 + (i >> 7)) & 0xFF for i in range(24000))
header = bytearray((i * 11 + 5) & 0xFF for i in range(128))
header[18:20] = len(body).to_bytes(2, "little")
open(sys.argv[1], "wb").write(bytes(header) + body)
PYTHON
build/tools/cassix-encode --rate 44100 --channels 2 --bits 16 -o "$work/long.wav" "$work/long.csx"
node bench/page_bench.mjs "$work/long.wav" "$work/long.csx" "${1:-5}"
