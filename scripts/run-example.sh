#!/bin/sh
# Builds the library and its host program, converts the sample recording in
# examples/ in a scratch folder, lists the files written, and checks that the
# tape image equals the one the sample was made from.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target cassix_cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
cp examples/sample.wav "$work/sample.wav"
build/tools/cassix --split "$work/sample.wav"
ls -l "$work"
cmp "$work/sample.csx" examples/sample.csx
echo "sample.csx equals examples/sample.csx byte for byte"
