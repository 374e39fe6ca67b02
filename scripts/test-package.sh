#!/bin/sh
# Makes the packages and checks them: the three Debian packages pass lintian,
# hold what they must, install with dpkg -i here and in a minimal Debian made
# for the purpose, where the programs run and a program builds against
# libcassix-dev; the Windows zip holds what a Windows user needs. Expects the
# native build in build/, configured for /usr, and the Windows one in
# build-win32/ (scripts/test-native.sh and scripts/test-windows.sh make them).
set -eu
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(cassix VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
soversion=$(sed -n 's/^set(CASSIX_SOVERSION \([0-9]*\))$/\1/p' CMakeLists.txt)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

cmake --build --preset native --target deb
library=$(ls build/packages/libcassix"$soversion"_"$version"-*.deb)
dev=$(ls build/packages/libcassix-dev_"$version"-*.deb)
programs=$(ls build/packages/cassix_"$version"-*.deb)
debs="$library $dev $programs"

# No errors and no warnings; the informational notes are printed.
lintian --fail-on error,warning --display-info $debs
echo "lintian: no errors, no warnings"

# has PACKAGE FILE...: each file is in the package, ending the listing's line.
has() {
    deb=$1
    shift
    contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
    for file in "$@"; do
        echo "$contents" | grep -q "^\./$file\$" || { echo "missing from $deb: $file" >&2; exit 1; }
    done
}
# depends PACKAGE NAME...: each name is among the package's dependencies.
depends() {
    deb=$1
    shift
    field=$(dpkg-deb -f "$deb" Depends)
    for name in "$@"; do
        echo "$field" | tr ',' '\n' | grep -q "^ *$name\( \|\$\)" ||
            { echo "$deb does not depend on $name: $field" >&2; exit 1; }
    done
    echo "$(basename "$deb"): Depends: $field"
}
for deb in $debs; do
    name=$(dpkg-deb -f "$deb" Package)
    has "$deb" "usr/share/doc/$name/copyright" "usr/share/doc/$name/changelog.Debian.gz"
    dpkg-deb -f "$deb" Maintainer | grep -qv '@localhost' || { echo "$deb: maintainer at localhost" >&2; exit 1; }
done
has "$library" "usr/lib/$multiarch/libcassix.so.$soversion" "usr/lib/$multiarch/libcassix.so.$version"
has "$dev" usr/include/cassix.h usr/include/cassix_version.h "usr/lib/$multiarch/libcassix.so" \
    "usr/lib/$multiarch/pkgconfig/cassix.pc" "usr/lib/$multiarch/cmake/cassix/cassix-config.cmake"
has "$programs" usr/bin/cassix usr/bin/cassix-encode usr/share/man/man1/cassix.1.gz \
    usr/share/man/man1/cassix-encode.1.gz usr/share/doc/cassix/NEWS.gz
depends "$library" libc6
depends "$dev" "libcassix$soversion"
# cassix draws its pictures with cairo.
depends "$programs" "libcassix$soversion" libsndfile1 libsoxr0 libcairo2 libc6
dpkg-deb --info "$library" shlibs | grep -qx "libcassix $soversion libcassix$soversion (>= $version)"
dpkg-deb --info "$library" symbols | grep -qx " LoadCassix@Base 1.0.0"
dpkg-deb --info "$library" triggers | grep -qx "activate-noawait ldconfig"
echo "the library package declares its shared library and triggers ldconfig"

work=$(mktemp -d)
packages="cassix libcassix-dev libcassix$soversion"
cleanup() {
    # shellcheck disable=SC2086
    [ -n "${installed:-}" ] && dpkg --purge $packages >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# In a system where the packages are installed: the programs convert the
# sample, and programs built against libcassix-dev through pkg-config
# convert it and see the project's version. check_installed OUTSIDE INSIDE
# [RUNNER...]: the folder to use as this script sees it and as the system's
# programs see it, and what runs a command in that system.
check_installed() {
    outside=$1 inside=$2
    shift 2
    mkdir -p "$outside"
    cp examples/sample.wav examples/c/convert.c tests/consumer/version.c "$outside/"
    mkdir "$outside/built"
    cp examples/sample.wav "$outside/built/"
    "$@" sh -eu -c '
        cd "$1"
        cassix --version | grep -qxF "cassix $2"
        cassix-encode --version | grep -qxF "cassix-encode $2"
        cassix sample.wav
        cassix analyze --plot sample.png sample.wav >/dev/null
        cc -o convert convert.c $(pkg-config --cflags --libs cassix)
        ./convert built/sample.wav
        cc -o version version.c $(pkg-config --cflags --libs cassix)
        [ "$(./version)" = "$2" ]' sh "$inside" "$version"
    cmp "$outside/sample.csx" examples/sample.csx
    cmp "$outside/built/sample.csx" examples/sample.csx
}

# Here, as root and with none of them installed already; a package removed
# but not purged reads as "deinstall ok config-files" and is not in the way.
present=""
for name in $packages; do
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$name" 2>/dev/null)" = installed ] && present="$present $name"
done
if [ "$(id -u)" -ne 0 ] || [ -n "$present" ]; then
    # Unpacked instead, and used from there: the pkg-config file finds its
    # prefix from its own place.
    echo "not installing here (needs root and none of the packages installed:$present): unpacking instead"
    for deb in $debs; do dpkg-deb -x "$deb" "$work/unpacked"; done
    check_installed "$work/here" "$work/here" env PATH="$work/unpacked/usr/bin:$PATH" \
        LD_LIBRARY_PATH="$work/unpacked/usr/lib/$multiarch" PKG_CONFIG_PATH="$work/unpacked/usr/lib/$multiarch/pkgconfig"
    echo "the unpacked programs and programs built on the unpacked libcassix-dev convert the sample"
else
    installed=1
    # shellcheck disable=SC2086
    dpkg -i $debs >/dev/null
    check_installed "$work/here" "$work/here"
    # shellcheck disable=SC2086
    dpkg --purge $packages >/dev/null
    installed=""
    echo "the packages install with dpkg -i here; the programs and programs built on libcassix-dev convert the sample"
fi

# The real test of "installs on a clean machine": a minimal Debian made for
# the purpose, the packages installed into it with dpkg -i once the
# dependencies Debian's mirror provides (and a compiler for the consumer)
# are there. It needs root and the mirror; without them it says so.
clean=$work/clean
mirror=${CASSIX_DEBIAN_MIRROR:-http://deb.debian.org/debian}
if [ "$(id -u)" -ne 0 ] || ! command -v debootstrap >/dev/null; then
    echo "SKIPPED: clean-system install (needs root and debootstrap)"
elif ! timeout 900 debootstrap --variant=minbase bookworm "$clean" "$mirror" >"$work/debootstrap.log" 2>&1; then
    tail -n 5 "$work/debootstrap.log"
    echo "SKIPPED: clean-system install (debootstrap could not make a base system from $mirror)"
else
    mkdir "$clean/tmp/packages"
    # shellcheck disable=SC2086
    cp $debs "$clean/tmp/packages/"
    chroot "$clean" sh -eu -c '
        export DEBIAN_FRONTEND=noninteractive
        # apt says little, and only when it fails: in a chroot it also
        # complains of the terminal it lacks.
        { apt-get update && apt-get install -y --no-install-recommends libsndfile1 libsoxr0 libcairo2 gcc libc6-dev pkg-config; } \
            >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; exit 1; }
        dpkg -i /tmp/packages/*.deb >/dev/null'
    check_installed "$clean/tmp/check" /tmp/check chroot "$clean"
    echo "the packages install with dpkg -i on a clean system; its programs and programs built there on libcassix-dev convert the sample"
fi

if [ -d build-win32 ]; then
    (cd build-win32 && cpack -G ZIP >/dev/null)
    zip="build-win32/cassix-$version-win32.zip"
    listing=$(unzip -Z1 "$zip")
    echo "$listing"
    for file in bin/cassix.dll lib/libcassix.dll.a bin/cassix.def include/cassix.h bin/cassix.exe bin/cassix-encode.exe \
        bin/libsndfile-1.dll bin/libsoxr.dll README.txt README.md LICENSE licences/libsndfile/COPYING; do
        echo "$listing" | grep -q "/$file\$" || { echo "missing from $zip: $file" >&2; exit 1; }
    done
    # Shipped stripped: no symbol table left in the programs.
    for program in cassix.exe cassix-encode.exe; do
        unzip -p "$zip" "*/bin/$program" >"$work/$program"
        if i686-w64-mingw32-objdump -t "$work/$program" | grep -q '\.text'; then
            echo "$program ships with its symbols" >&2
            exit 1
        fi
    done
    echo "the Windows zip holds the DLL, its import library and .def, the header, the stripped programs, the audio DLLs with their notice and licences, README and LICENSE"
fi
