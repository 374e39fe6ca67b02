#!/bin/sh
# The Python package: built as a wheel from ./python with Debian's own tools
# (no package index), installed into a fresh venv outside the tree, then its
# tests, which compare it with the cassix program on damaged dumps.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
cmake --preset native >/dev/null
cmake --build --preset native --target cassix_host write_dump
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Out of tree: nothing of the source folder is left in it by the build.
/usr/bin/python3 -m build --wheel --no-isolation --outdir "$work/dist" ./python >"$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; exit 1; }
rm -rf python/build python/cassix.egg-info
wheel=$(ls "$work"/dist/cassix-*.whl)
# What the wheel must hold: the licence, its metadata, a tag for any Python 3
# on this platform, and the two libraries outside the package's modules.
/usr/bin/python3 - "$wheel" "$root/LICENSE" <<'PY'
import email.parser, sys, zipfile
wheel, licence = sys.argv[1], open(sys.argv[2], "rb").read()
name = wheel.rsplit("/", 1)[1]
assert "-py3-none-linux_" in name, name
with zipfile.ZipFile(wheel) as archive:
    names = archive.namelist()
    info = next(n.split("/")[0] for n in names if n.endswith(".dist-info/METADATA"))
    assert archive.read(f"{info}/LICENSE") == licence, "LICENSE"
    fields = email.parser.Parser().parsestr(archive.read(f"{info}/METADATA").decode())
    assert fields["License"] == "MIT", fields["License"]
    assert "License :: OSI Approved :: MIT License" in fields.get_all("Classifier")
    assert fields.get_all("Project-URL"), "URLs"
    assert "Root-Is-Purelib: false" in archive.read(f"{info}/WHEEL").decode()
    for library in ("cassix/lib/libcassix.so.1", "cassix/lib/libcassix_front.so"):
        assert library in names, library
    assert not [n for n in names if n.startswith("cassix/") and n.count("/") == 1 and ".so" in n], names
PY
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --quiet --no-index "$wheel"
# What the package must show, from outside the source tree.
cd "$work"
result=$("$work/venv/bin/python" -c "import cassix; print(cassix.decode('$root/examples/sample.wav').image == open('$root/examples/sample.csx','rb').read())")
[ "$result" = True ] || { echo "decode of the sample gave $result" >&2; exit 1; }
"$work/venv/bin/python" -c "
import cassix
try:
    cassix.convert('missing.wav')
except FileNotFoundError as error:
    assert isinstance(error, cassix.Error) and error.code == 2, error.code
else:
    raise SystemExit('convert of a missing recording did not raise')
"
# NumPy comes with install-deps.sh: its arrays are tested, not skipped.
CASSIX_REQUIRE_NUMPY=1 CASSIX_PROGRAM="$root/build/tools/cassix" CASSIX_WRITE_DUMP="$root/build/bench/write_dump" \
    "$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$root/python/tests"
