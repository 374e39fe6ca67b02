#!/bin/sh
# Makes the packages and checks them: the Debian package installs with dpkg
# and its programs run from it; the Windows zip holds what a Windows user
# needs. Expects the native build in build/ and the Windows one in build-win32/
# (scripts/test-native.sh and scripts/test-windows.sh make them).
set -eu
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(cassix VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

(cd build && cpack -G DEB >/dev/null)
deb=$(ls build/cassix_"$version"_*.deb)
echo "package: $deb"
contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
echo "$contents"
for file in usr/include/cassix.h usr/bin/cassix usr/bin/cassix-encode usr/share/man/man1/cassix.1 \
            usr/share/man/man1/cassix-encode.1 cassix.pc cassix-config.cmake libcassix.so.1; do
    echo "$contents" | grep -q "$file\$" || { echo "missing from $deb: $file" >&2; exit 1; }
done

work=$(mktemp -d)
cleanup() {
    [ -n "${installed:-}" ] && dpkg -r cassix >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
if [ "$(id -u)" -eq 0 ] && ! dpkg -s cassix >/dev/null 2>&1; then
    dpkg -i "$deb"
    installed=1
    cassix=/usr/bin/cassix
else
    # Without root, or with a cassix already installed, the package is
    # unpacked instead, and its programs run from there.
    echo "not installing (not root or cassix already installed): unpacking instead"
    dpkg-deb -x "$deb" "$work/root"
    export LD_LIBRARY_PATH="$work/root/usr/lib:$work/root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)"
    cassix="$work/root/usr/bin/cassix"
fi
"$cassix" --version | grep -F "$version"
cp examples/sample.wav "$work/sample.wav"
"$cassix" "$work/sample.wav"
cmp "$work/sample.csx" examples/sample.csx
echo "the packaged cassix converts the sample"

if [ -d build-win32 ]; then
    (cd build-win32 && cpack -G ZIP >/dev/null)
    zip="build-win32/cassix-$version-win32.zip"
    listing=$(unzip -Z1 "$zip")
    echo "$listing"
    for file in bin/cassix.dll lib/libcassix.dll.a bin/cassix.def include/cassix.h bin/cassix.exe bin/cassix-encode.exe; do
        echo "$listing" | grep -q "/$file\$" || { echo "missing from $zip: $file" >&2; exit 1; }
    done
    echo "the Windows zip holds the DLL, its import library and .def, the header and the programs"
fi
