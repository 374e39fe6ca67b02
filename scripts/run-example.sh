#!/bin/sh
# Builds the library and its programs, converts the sample recording in
# examples/ in a scratch folder, lists the files written, and checks that the
# tape image equals the one the sample was made from, and that cassix-encode
# makes the sample recording again from that image.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native --target cassix_host cassix_encode
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
cp examples/sample.wav "$work/sample.wav"
build/tools/cassix --split "$work/sample.wav"
cmp "$work/sample.csx" examples/sample.csx
echo "sample.csx equals examples/sample.csx byte for byte"
build/tools/cassix-encode examples/sample.csx -o "$work/again.wav"
cmp "$work/again.wav" examples/sample.wav
echo "cassix-encode makes examples/sample.wav again from it"
