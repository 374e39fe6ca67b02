#!/bin/sh
# Makes the packages and checks them: the Debian source and binary packages,
# made by dpkg-buildpackage through `cmake --build build --target deb`, pass
# lintian with nothing beyond debian/'s documented overrides, hold what they
# must, come out byte for byte the same from a second build elsewhere, and
# install with dpkg -i here and in a minimal Debian made for the purpose,
# where the programs run and a program builds against libcassix-dev, both on
# a clean system and over the cassix 1.0.0 package, built from our history;
# the Windows zip holds what a Windows user needs, the DLL stripped and its
# debug file in a zip of its own. Expects the native build tree in build/
# and the Windows one in build-win32/ (scripts/test-native.sh and
# scripts/test-windows.sh make them).
set -eu
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(cassix VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
soversion=$(sed -n 's/^set(CASSIX_SOVERSION \([0-9]*\))$/\1/p' CMakeLists.txt)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
full_version=$(dpkg-parsechangelog -SVersion)
arch=$(dpkg --print-architecture)

fail() {
    echo "test-package.sh: $*" >&2
    exit 1
}

work=$(mktemp -d)
packages="cassix libcassix-dev libcassix$soversion"
cleanup() {
    # shellcheck disable=SC2086
    [ -n "${installed:-}" ] && dpkg --purge $packages >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

cmake --build --preset native --target deb
out=build/packages
library=$out/libcassix${soversion}_${full_version}_$arch.deb
dev=$out/libcassix-dev_${full_version}_$arch.deb
programs=$out/cassix_${full_version}_$arch.deb
changes=$out/cassix_${full_version}_$arch.changes
debs="$library $dev $programs"
for file in $debs "$changes" "$out/cassix_$full_version.dsc" "$out/cassix_$version.orig.tar.xz" \
    "$out/cassix_$full_version.debian.tar.xz"; do
    [ -f "$file" ] || fail "the deb target made no $file"
done

# Every tag of every severity lintian shows by default fails, informational
# ones too, but for the overrides in debian/, each with its reason, which
# are listed (O:).
if ! lintian --fail-on none --display-info --show-overrides "$changes" >"$work/lintian" 2>&1; then
    cat "$work/lintian"
    echo "lintian did not finish" >&2
    exit 1
fi
cat "$work/lintian"
if grep -q '^[EWI]: ' "$work/lintian"; then
    echo "lintian tags the packages" >&2
    exit 1
fi
echo "lintian: no error, warning or info tag on the source and binary packages beyond debian/'s overrides"

# has PACKAGE FILE...: each file is in the package, ending the listing's line.
has() {
    deb=$1
    shift
    contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
    for file in "$@"; do
        echo "$contents" | grep -q "^\./$file\$" || { echo "missing from $deb: $file" >&2; exit 1; }
    done
}
# depends PACKAGE FIELD NAME...: each name is in the package's FIELD.
depends() {
    deb=$1 name=$2
    shift 2
    field=$(dpkg-deb -f "$deb" "$name")
    for want in "$@"; do
        echo "$field" | tr ',' '\n' | grep -q "^ *$want\( \|\$\)" ||
            { echo "$deb: $name has no $want: $field" >&2; exit 1; }
    done
    echo "$(basename "$deb"): $name: $field"
}
for deb in $debs; do
    name=$(dpkg-deb -f "$deb" Package)
    has "$deb" "usr/share/doc/$name/copyright" "usr/share/doc/$name/changelog.Debian.gz"
done
has "$library" "usr/lib/$multiarch/libcassix.so.$soversion" "usr/lib/$multiarch/libcassix.so.$version"
has "$dev" usr/include/cassix.h usr/include/cassix_version.h "usr/lib/$multiarch/libcassix.so" \
    "usr/lib/$multiarch/pkgconfig/cassix.pc" "usr/lib/$multiarch/cmake/cassix/cassix-config.cmake" \
    usr/share/doc/libcassix-dev/examples/c/convert.c
has "$programs" usr/bin/cassix usr/bin/cassix-encode usr/share/man/man1/cassix.1.gz \
    usr/share/man/man1/cassix-encode.1.gz usr/share/doc/cassix/NEWS.gz usr/share/cassix/report.schema.json
depends "$library" Depends libc6
depends "$dev" Depends "libcassix$soversion"
# cassix draws its pictures with cairo.
depends "$programs" Depends "libcassix$soversion" libsndfile1 libsoxr0 libcairo2 libc6
# The library and the development files were cassix 1.0.0's.
for deb in "$library" "$dev"; do
    depends "$deb" Breaks cassix
    depends "$deb" Replaces cassix
done
dpkg-deb --info "$library" shlibs | grep -qx "libcassix $soversion libcassix$soversion (>= $version)" ||
    fail "$library: shlibs is not 'libcassix $soversion libcassix$soversion (>= $version)'"
dpkg-deb --info "$library" symbols | grep -qx " LoadCassix@Base 1.0.0" || fail "$library: no LoadCassix in symbols"
dpkg-deb --info "$library" triggers | grep -qx "activate-noawait ldconfig" || fail "$library: no ldconfig trigger"
echo "the library package declares its shared library and triggers ldconfig"
# The licence in debian/copyright is the one in LICENSE, word for word.
sed -n '/^License: Expat$/,$p' debian/copyright | sed '1d; s/^ //; s/^\.$//' >"$work/copyright-licence"
sed -n '/^Permission is hereby granted/,$p' LICENSE | cmp - "$work/copyright-licence" ||
    fail "debian/copyright's licence is not LICENSE's"
dpkg-deb --fsys-tarfile "$programs" | tar -xO ./usr/share/doc/cassix/copyright | cmp - debian/copyright ||
    fail "$programs: its copyright is not debian/copyright"

# No search path of their own in any installed binary: the library is where
# the system's loader looks.
for deb in $debs; do dpkg-deb -x "$deb" "$work/unpacked"; done
find "$work/unpacked" -type f | while read -r file; do
    [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
    if readelf -d "$file" | grep -E 'R(UN)?PATH'; then
        echo "${file#"$work/unpacked"} carries a search path" >&2
        exit 1
    fi
done
echo "no binary carries an RPATH or RUNPATH"
grep -qx 'prefix=/usr' "$work/unpacked/usr/lib/$multiarch/pkgconfig/cassix.pc" || fail "cassix.pc: no prefix=/usr"
# The source package: the upstream tarball without debian/, which comes in
# a tarball of its own.
tar -tJf "$out/cassix_$version.orig.tar.xz" | grep -q "^cassix-$version/include/cassix.h\$" ||
    fail "the upstream tarball has no cassix-$version/include/cassix.h"
if tar -tJf "$out/cassix_$version.orig.tar.xz" | grep "^cassix-$version/debian/"; then
    echo "the upstream tarball holds debian/" >&2
    exit 1
fi
tar -tJf "$out/cassix_$full_version.debian.tar.xz" | grep -qx 'debian/rules' || fail "the debian tarball has no debian/rules"
grep -qx 'Format: 3.0 (quilt)' "$out/cassix_$full_version.dsc" || fail "the .dsc is not of format 3.0 (quilt)"
echo "the source package: $(cd "$out" && ls cassix_*.dsc cassix_*.tar.xz | tr '\n' ' ')"

# The same source makes the same files: a second build in another tree and
# folder, with another umask and time zone, gives every package and source
# file byte for byte; the .buildinfo and the .changes record the build
# itself (its date, its environment), so they differ by design.
(
    umask 002
    TZ=Pacific/Kiritimati LC_ALL=C.UTF-8
    export TZ LC_ALL
    cmake -S . -B "$work/rebuild" -G Ninja -DCASSIX_BUILD_TESTS=OFF -DCASSIX_BUILD_BENCH=OFF >/dev/null
    cmake --build "$work/rebuild" --target deb >/dev/null
)
echo "two builds of the packages, in build/ and in $work/rebuild:"
same=0
for file in "$out"/*.deb "$out"/*.dsc "$out"/*.tar.xz; do
    name=$(basename "$file")
    same=$((same + 1))
    sha256sum "$file" "$work/rebuild/packages/$name" | sed 's/^\(.\{16\}\)[^ ]*/\1/'
    cmp "$file" "$work/rebuild/packages/$name" || { echo "$name differs between the two builds" >&2; exit 1; }
done
echo "the two builds are byte-identical: $same files"

# In a system where the packages are installed: the programs convert the
# sample, and programs built against libcassix-dev through pkg-config
# convert it and see the project's version; pkg-config names no path
# through its own folder. check_installed OUTSIDE INSIDE [RUNNER...]: the
# folder to use as this script sees it and as the system's programs see
# it, and what runs a command in that system.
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
        case "$(pkg-config --cflags --libs cassix)" in
            *..*) echo "pkg-config: $(pkg-config --cflags --libs cassix)" >&2; exit 1 ;;
        esac
        cc -o convert convert.c $(pkg-config --cflags --libs cassix)
        ./convert built/sample.wav
        cc -o version version.c $(pkg-config --cflags --libs cassix)
        [ "$(./version)" = "$2" ]' sh "$inside" "$version"
    cmp "$outside/sample.csx" examples/sample.csx || fail "cassix's image of the sample is not examples/sample.csx"
    cmp "$outside/built/sample.csx" examples/sample.csx || fail "convert's image of the sample is not examples/sample.csx"
}

# check_include_flag [RUNNER...]: the installed pkg-config file names the
# header's folder as it is, which pkg-config leaves out of --cflags as the
# system's own unless asked.
check_include_flag() {
    flag=$("$@" env PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 pkg-config --cflags cassix | xargs)
    [ "$flag" = -I/usr/include ] || { echo "pkg-config --cflags cassix gives '$flag', not -I/usr/include" >&2; exit 1; }
    echo "pkg-config --cflags cassix: -I/usr/include, which it leaves out as the system's"
}

# Here, as root and with none of them installed already; a package removed
# but not purged reads as "deinstall ok config-files" and is not in the way.
present=""
for name in $packages; do
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$name" 2>/dev/null)" = installed ] && present="$present $name"
done
if [ "$(id -u)" -ne 0 ] || [ -n "$present" ]; then
    # Used unpacked instead: pkg-config takes the unpacked tree as the
    # system's root.
    echo "not installing here (needs root and none of the packages installed:$present): unpacking instead"
    check_installed "$work/here" "$work/here" env PATH="$work/unpacked/usr/bin:$PATH" \
        LD_LIBRARY_PATH="$work/unpacked/usr/lib/$multiarch" PKG_CONFIG_PATH="$work/unpacked/usr/lib/$multiarch/pkgconfig" \
        PKG_CONFIG_SYSROOT_DIR="$work/unpacked" PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 PKG_CONFIG_ALLOW_SYSTEM_LIBS=1
    echo "the unpacked programs and programs built on the unpacked libcassix-dev convert the sample"
else
    installed=1
    # shellcheck disable=SC2086
    dpkg -i $debs >/dev/null
    check_installed "$work/here" "$work/here"
    check_include_flag
    # shellcheck disable=SC2086
    dpkg --purge $packages >/dev/null
    installed=""
    echo "the packages install with dpkg -i here; the programs and programs built on libcassix-dev convert the sample"
fi

# The first release's package, cassix 1.0.0, built once from the commit that
# shipped it (the last of the first release, when the project was one
# package made by CPack) and kept outside the tree. It was made two ways:
# as its README said, from a build for /usr/local (the library in /usr/lib),
# and from one configured for /usr (the library in the multiarch folder).
first_release=5f2d0c4eae4df4cf41327cb6f4b0b92fd49a06f9
old_packages=${XDG_CACHE_HOME:-$HOME/.cache}/cassix/debian-1.0.0-$(echo "$first_release" | cut -c1-12)-$arch
make_old_packages() {
    mkdir -p "$(dirname "$old_packages")"
    made=$(mktemp -d "$old_packages.XXXXXX")
    mkdir "$made/source"
    git archive "$first_release" | tar -x -C "$made/source"
    for kind in usr-lib multiarch; do
        prefix=""
        [ "$kind" = multiarch ] && prefix=-DCMAKE_INSTALL_PREFIX=/usr
        # shellcheck disable=SC2086
        cmake -S "$made/source" -B "$made/build-$kind" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCASSIX_BUILD_TESTS=OFF -DCASSIX_BUILD_BENCH=OFF $prefix >"$made/build-$kind.log" 2>&1 &&
            cmake --build "$made/build-$kind" >>"$made/build-$kind.log" 2>&1 &&
            (cd "$made/build-$kind" && cpack -G DEB) >>"$made/build-$kind.log" 2>&1 ||
            { tail -n 20 "$made/build-$kind.log" >&2; rm -rf "$made"; return 1; }
        mkdir "$made/$kind"
        mv "$made/build-$kind/cassix_1.0.0_$arch.deb" "$made/$kind/"
    done
    rm -rf "$made/source" "$made"/build-*
    mv "$made" "$old_packages"
}
if [ ! -d "$old_packages" ]; then
    if git cat-file -e "$first_release^{commit}" 2>/dev/null; then
        echo "building cassix 1.0.0's package once, into $old_packages"
        make_old_packages
    else
        echo "SKIPPED: the upgrade from 1.0.0 (commit $first_release is not in this clone's history, and $old_packages has no packages)"
    fi
fi

# upgrade KIND WAY: cassix 1.0.0 as built that way, then the three
# packages at once, as a user upgrading by hand does: with apt, which orders
# the steps itself; with dpkg -i *.deb; or with dpkg -i naming the library
# first, which the packages' Breaks on cassix 1.0.0 lets dpkg do only when
# allowed to deconfigure it on the way (--auto-deconfigure, as dpkg itself
# advises and apt does). Each package is then installed and configured, and
# nothing is left half done.
upgrade() {
    kind=$1 way=$2
    # shellcheck disable=SC2086
    chroot "$clean" dpkg --purge $packages >/dev/null
    rm -rf "$clean/tmp/old" "$clean/tmp/check"
    cp -r "$old_packages/$kind" "$clean/tmp/old"
    chroot "$clean" sh -eu -c '
        dpkg -i /tmp/old/cassix_1.0.0_*.deb >/dev/null
        cassix --version | grep -qxF "cassix 1.0.0"
        old_files=$(dpkg-query -L cassix | grep "/libcassix\.so\.")
        cd /tmp/packages
        new="./libcassix1_$2_*.deb ./libcassix-dev_$2_*.deb ./cassix_$2_*.deb"
        case $3 in
            apt) DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $new ;;
            dpkg) dpkg -i ./*.deb ;;
            dpkg-library-first) dpkg -i --auto-deconfigure $new ;;
        esac >/tmp/upgrade.log 2>&1 || { cat /tmp/upgrade.log >&2; exit 1; }
        for name in $1; do
            status=$(dpkg-query -W -f="\${Version} \${db:Status-Abbrev}" "$name")
            [ "$status" = "$2 ii " ] || { echo "after the upgrade $name is $status" >&2; exit 1; }
        done
        [ -z "$(dpkg --audit)" ] || { dpkg --audit >&2; exit 1; }
        # 1.0.0 files that no package of 2.0.0 holds are gone; those that
        # moved belong to their new packages.
        for file in $old_files; do
            owner=$(dpkg-query -S "$file" 2>/dev/null | cut -d: -f1) || owner=""
            case "$owner" in
                "") [ ! -e "$file" ] || { echo "$file is left behind, in no package" >&2; exit 1; } ;;
                libcassix*) ;;
                *) echo "$file belongs to $owner" >&2; exit 1 ;;
            esac
        done
        owner=$(dpkg-query -S /usr/include/cassix.h | cut -d: -f1)
        [ "$owner" = libcassix-dev ] || { echo "/usr/include/cassix.h belongs to $owner" >&2; exit 1; }' \
        sh "$packages" "$full_version" "$way"
    check_installed "$clean/tmp/check" /tmp/check chroot "$clean"
    echo "cassix 1.0.0 ($kind) upgrades in place to $full_version with $way; the upgraded system converts the sample"
}

# The real test of "installs on a clean machine": a minimal Debian made for
# the purpose, the packages installed into it with dpkg -i once the
# dependencies Debian's mirror provides (and a compiler for the consumer)
# are there; then cassix 1.0.0 installed there and upgraded in place
# (upgrade, above). It needs root and the mirror;
# without them it says so.
clean=$work/clean
mirror=${CASSIX_DEBIAN_MIRROR:-http://deb.debian.org/debian}
if [ "$(id -u)" -ne 0 ] || ! command -v debootstrap >/dev/null; then
    echo "SKIPPED: clean-system install and the upgrade from 1.0.0 (need root and debootstrap)"
elif ! timeout 900 debootstrap --variant=minbase bookworm "$clean" "$mirror" >"$work/debootstrap.log" 2>&1; then
    tail -n 5 "$work/debootstrap.log"
    echo "SKIPPED: clean-system install and the upgrade from 1.0.0 (debootstrap could not make a base system from $mirror)"
else
    mkdir "$clean/tmp/packages"
    # shellcheck disable=SC2086
    cp $debs "$clean/tmp/packages/"
    chroot "$clean" sh -eu -c '
        export DEBIAN_FRONTEND=noninteractive
        # apt says little, and only when it fails: in a chroot it also
        # complains of the terminal it lacks.
        { apt-get update && apt-get install -y --no-install-recommends libsndfile1 libsoxr0 libcairo2 libstdc++6 gcc libc6-dev pkg-config; } \
            >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; exit 1; }
        dpkg -i /tmp/packages/*.deb >/dev/null'
    check_installed "$clean/tmp/check" /tmp/check chroot "$clean"
    check_include_flag chroot "$clean"
    echo "the packages install with dpkg -i on a clean system; its programs and programs built there on libcassix-dev convert the sample"

    for kind in usr-lib multiarch; do
        [ -d "$old_packages/$kind" ] || continue
        for way in apt dpkg dpkg-library-first; do upgrade "$kind" "$way"; done
    done
fi

if [ -d build-win32 ]; then
    rm -f build-win32/cassix-*-win32*.zip
    (cd build-win32 && cpack -G ZIP >/dev/null)
    zip="build-win32/cassix-$version-win32.zip"
    debug_zip="build-win32/cassix-$version-win32-debug.zip"
    listing=$(unzip -Z1 "$zip")
    echo "$listing"
    for file in bin/cassix.dll lib/libcassix.dll.a bin/cassix.def include/cassix.h bin/cassix.exe bin/cassix-encode.exe \
        bin/libsndfile-1.dll bin/libsoxr.dll README.txt README.md LICENSE licences/libsndfile/COPYING; do
        echo "$listing" | grep -q "/$file\$" || { echo "missing from $zip: $file" >&2; exit 1; }
    done
    if echo "$listing" | grep '\.debug$'; then
        echo "$zip holds a debug file" >&2
        exit 1
    fi
    # Shipped stripped: no symbol table or debugging information left in the
    # programs and the DLL.
    mkdir "$work/zip" "$work/debug"
    unzip -q "$zip" -d "$work/zip"
    unzip -q "$debug_zip" -d "$work/debug"
    shipped=$work/zip/cassix-$version-win32/bin
    for program in cassix.exe cassix-encode.exe cassix.dll; do
        if i686-w64-mingw32-objdump -t "$shipped/$program" | grep -q '\.text' ||
            i686-w64-mingw32-objdump -h "$shipped/$program" | grep -q '\.debug_'; then
            echo "$program ships with its symbols or debugging information" >&2
            exit 1
        fi
    done
    # The DLL is the built one, section for section, but for what stripping
    # takes away and the link to its debug file, which is the one in the
    # debug zip, at the DLL's place: its name and checksum are right.
    sections() { i686-w64-mingw32-objdump -h "$1" | awk '$1 ~ /^[0-9]+$/ && $2 !~ /^\.(debug_|gnu_debuglink)/ {print $2}'; }
    [ "$(sections "$shipped/cassix.dll")" = "$(sections build-win32/bin/cassix.dll)" ] ||
        fail "the zip's cassix.dll has other sections than the built one"
    for section in $(sections "$shipped/cassix.dll"); do
        i686-w64-mingw32-objcopy -O binary -j "$section" "$shipped/cassix.dll" "$work/shipped.section"
        i686-w64-mingw32-objcopy -O binary -j "$section" build-win32/bin/cassix.dll "$work/built.section"
        cmp "$work/shipped.section" "$work/built.section" || { echo "the zip's cassix.dll differs in $section" >&2; exit 1; }
    done
    debug_file=$work/debug/cassix-$version-win32/bin/cassix.dll.debug
    i686-w64-mingw32-objdump -h "$debug_file" | grep -q '\.debug_info' || fail "$debug_file has no debugging information"
    i686-w64-mingw32-objcopy --dump-section .gnu_debuglink="$work/debuglink" "$shipped/cassix.dll" "$work/copy.dll"
    python3 - "$work/debuglink" "$debug_file" <<'EOF'
import pathlib, struct, sys, zlib
link = pathlib.Path(sys.argv[1]).read_bytes()
name = link[:link.index(b"\0")]
(crc,) = struct.unpack("<I", link[-4:])
if name != b"cassix.dll.debug" or crc != zlib.crc32(pathlib.Path(sys.argv[2]).read_bytes()):
    sys.exit(f"the DLL's debug link names {name!r} with checksum {crc:#x}, not the debug zip's file")
EOF
    echo "cassix.dll: $(stat -c %s build-win32/bin/cassix.dll) bytes built, $(stat -c %s "$shipped/cassix.dll") shipped; its debug file ($(stat -c %s "$debug_file") bytes) in $(basename "$debug_zip")"
    # Unpacked as a user unpacks it, the zip converts the sample under Wine.
    if command -v wine >/dev/null; then
        WINEPREFIX=$work/wine WINEDEBUG=-all
        export WINEPREFIX WINEDEBUG
        mkdir "$WINEPREFIX"
        cp examples/sample.wav "$work/zip/"
        (cd "$work/zip" && wine "cassix-$version-win32/bin/cassix.exe" sample.wav >/dev/null)
        wineserver -w
        cmp "$work/zip/sample.csx" examples/sample.csx || fail "the zip's cassix.exe gives another image of the sample"
        echo "the unpacked zip's cassix.exe converts the sample under Wine"
    fi
    echo "the Windows zip holds the stripped DLL, its import library and .def, the header, the stripped programs, the audio DLLs with their notice and licences, README and LICENSE"
fi
