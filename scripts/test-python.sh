#!/bin/sh
# The Python package: installed from ./python into a fresh venv with
# Debian's own tools (no package index), then its tests, which compare it
# with the cassix program on damaged dumps.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
cmake --preset native >/dev/null
cmake --build --preset native --target cassix_host write_dump
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --quiet --no-build-isolation --no-index ./python
# What the package must show, from outside the source tree.
cd "$work"
result=$("$work/venv/bin/python" -c "import cassix; print(cassix.decode('$root/examples/sample.wav').image == open('$root/examples/sample.csx','rb').read())")
[ "$result" = True ] || { echo "decode of the sample gave $result" >&2; exit 1; }
"$work/venv/bin/python" -c "
import cassix
try:
    cassix.convert('missing.wav')
except cassix.Error as error:
    assert error.code == 2, error.code
else:
    raise SystemExit('convert of a missing recording did not raise')
"
CASSIX_PROGRAM="$root/build/tools/cassix" CASSIX_WRITE_DUMP="$root/build/bench/write_dump" \
    "$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$root/python/tests"
