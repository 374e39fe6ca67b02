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

# The programs link libsndfile and libsoxr: the package depends on them
# through their shared-library information.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for pkg in libc6 libsndfile1 libsoxr0; do
    echo "$depends" | grep -q "$pkg" || { echo "$deb has no Depends on $pkg: $depends" >&2; exit 1; }
done

work=$(mktemp -d)
cleanup() {
    [ -n "${installed:-}" ] && dpkg --purge cassix >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
# A package removed but not purged leaves its configuration and reads as
# "deinstall ok config-files": only an installed one is in the way.
if [ "$(id -u)" -eq 0 ] && [ "$(dpkg-query -W -f='${db:Status-Status}' cassix 2>/dev/null)" != installed ]; then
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

# The real test of "installs on a clean machine": a minimal Debian made for
# the purpose, the package installed into it with dpkg -i, the programs run
# there. It needs root and the Debian mirror; without them it says so.
clean=$work/clean
mirror=${CASSIX_DEBIAN_MIRROR:-http://deb.debian.org/debian}
if [ "$(id -u)" -ne 0 ] || ! command -v debootstrap >/dev/null; then
    echo "SKIPPED: clean-system install (needs root and debootstrap)"
elif ! timeout 900 debootstrap --variant=minbase bookworm "$clean" "$mirror" >"$work/debootstrap.log" 2>&1; then
    tail -n 5 "$work/debootstrap.log"
    echo "SKIPPED: clean-system install (debootstrap could not make a base system from $mirror)"
else
    cp "$deb" examples/sample.wav "$clean/tmp/"
    # The audio libraries the programs link come from the mirror first, as
    # apt would fetch them for the package.
    chroot "$clean" sh -c "apt-get update >/dev/null && apt-get install -y --no-install-recommends libsndfile1 libsoxr0 >/dev/null && dpkg -i /tmp/$(basename "$deb") && cassix --version && cassix-encode --version && cd /tmp && cassix sample.wav"
    cmp "$clean/tmp/sample.csx" examples/sample.csx
    echo "the package installs with dpkg -i on a clean system and its cassix converts the sample there"
fi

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
