#!/bin/sh
# Makes the Debian packages libcassix1, libcassix-dev and cassix from a built
# tree's install components, doing what Debian's own packaging tools do for a
# package: stripped binaries, compressed manual pages, a copyright file and a
# changelog in each package's documentation folder, shared-library
# information (shlibs and symbols) and an ldconfig trigger for the library,
# dependencies found by dpkg-shlibdeps, checksums, and files owned by root.
# usage: make-packages.sh SETTINGS (written by packages.cmake)
set -eu
# shellcheck disable=SC1090
. "$1"
umask 022

fail() {
    echo "make-packages.sh: $*" >&2
    exit 1
}

[ "$prefix" = /usr ] ||
    fail "Debian packages install into /usr: configure the build with -DCMAKE_INSTALL_PREFIX=/usr (this one has $prefix)"
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
[ "$libdir" = "lib/$multiarch" ] ||
    fail "the library belongs in /usr/lib/$multiarch, this build installs it in /$libdir"
full_version=$version-$revision
library_package=libcassix$soversion

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
rm -rf "$output_dir"
mkdir -p "$output_dir"

# The changelog's date: that of the source's last commit, so that the same
# source makes the same packages; SOURCE_DATE_EPOCH, as Debian sets it, wins.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || date +%s)
fi
changelog_date=$(LC_ALL=C date -u -R -d "@$SOURCE_DATE_EPOCH")
# 1.0.0 was one package, cassix; its entry keeps the date it was made.
first_date="Tue, 22 Dec 2026 16:52:25 +0000"

# The licence's own text, in the machine-readable format Debian reads:
# continuation lines indented, blank lines as " .".
copyright() {
    holder=$(sed -n 's/^Copyright (c) //p' "$source_dir/LICENSE")
    [ -n "$holder" ] || fail "no copyright line in $source_dir/LICENSE"
    cat <<EOF
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: cassix
Upstream-Contact: $maintainer

Files: *
Copyright: $holder
License: Expat
EOF
    sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE" | sed 's/^$/./; s/^/ /'
}

changelog() {
    cat <<EOF
cassix ($full_version) unstable; urgency=medium

  * Version $version; what changed for users is in the cassix package's
    /usr/share/doc/cassix/NEWS.gz.

 -- $maintainer  $changelog_date

cassix (1.0.0-1) unstable; urgency=medium

  * First release, as the one package cassix.

 -- $maintainer  $first_date
EOF
}

# stage PACKAGE COMPONENT: the component installed into the package's tree,
# with the files every package carries.
stage() {
    root=$work/$1
    DESTDIR=$root cmake --install "$build_dir" --component "$2" >/dev/null
    doc=$root/usr/share/doc/$1
    mkdir -p "$doc" "$root/DEBIAN"
    copyright >"$doc/copyright"
    changelog | gzip -9n >"$doc/changelog.Debian.gz"
}

# As dh_strip does: no symbol table, no notes or comments; shared libraries
# keep what they export, and are not executable.
strip_binaries() {
    find "$1" -path "$1/DEBIAN" -prune -o -type f -print | while read -r file; do
        [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
        case "$file" in
            *.so | *.so.*)
                "$strip" --remove-section=.comment --remove-section=.note --strip-unneeded "$file"
                chmod 0644 "$file"
                ;;
            *) "$strip" --remove-section=.comment --remove-section=.note "$file" ;;
        esac
    done
}

# The dependencies of the package's binaries, as dpkg-shlibdeps finds them;
# the cassix library is found in its own package's tree, with the shlibs
# entry that package declares.
shlibdeps() {
    root=$1
    files=$(find "$root" -path "$root/DEBIAN" -prune -o -type f \( -perm -u+x -o -name '*.so.*' \) -print)
    [ -n "$files" ] || return 0
    mkdir -p "$work/shlibdeps/debian"
    printf 'Source: cassix\n\nPackage: cassix\nArchitecture: any\n' >"$work/shlibdeps/debian/control"
    cp "$work/$library_package/DEBIAN/shlibs" "$work/shlibdeps/debian/shlibs.local"
    # shellcheck disable=SC2086
    if ! (cd "$work/shlibdeps" &&
        dpkg-shlibdeps -O "-l$work/$library_package/usr/$libdir" $files >"$work/shlibdeps.out" 2>"$work/shlibdeps.log"); then
        cat "$work/shlibdeps.log" >&2
        fail "dpkg-shlibdeps failed on $root"
    fi
    sed -n 's/^shlibs:Depends=//p' "$work/shlibdeps.out"
}

# control PACKAGE SECTION DEPENDS MULTIARCH SYNOPSIS: the control file and
# the checksums; the extended description comes on standard input.
control() {
    root=$work/$1
    size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
    {
        echo "Package: $1"
        echo "Source: cassix"
        echo "Version: $full_version"
        echo "Architecture: $arch"
        if [ -n "$4" ]; then echo "Multi-Arch: $4"; fi
        echo "Maintainer: $maintainer"
        echo "Installed-Size: $size"
        if [ -n "$3" ]; then echo "Depends: $3"; fi
        echo "Section: $2"
        echo "Priority: optional"
        echo "Description: $5"
        sed 's/^$/./; s/^/ /'
    } >"$root/DEBIAN/control"
    (cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\n' | LC_ALL=C sort | xargs -r -d '\n' md5sum) \
        >"$root/DEBIAN/md5sums"
    dpkg-deb --root-owner-group -Zxz --build "$root" "$output_dir/${1}_${full_version}_$arch.deb" >/dev/null
    echo "$output_dir/${1}_${full_version}_$arch.deb"
}

# The library: its interface has been that of SONAME libcassix.so.$soversion
# since this package first held it.
stage "$library_package" library
[ -e "$work/$library_package/usr/$libdir/libcassix.so.$soversion" ] || fail "no libcassix.so.$soversion installed"
strip_binaries "$work/$library_package"
echo "libcassix $soversion $library_package (>= $version)" >"$work/$library_package/DEBIAN/shlibs"
# The symbols file names the version that brought each exported function,
# kept by hand as dpkg-gensymbols would keep it; it must list exactly what
# the library exports.
sed "s/#PACKAGE#/$library_package/" "$source_dir/cmake/debian/libcassix.symbols" \
    >"$work/$library_package/DEBIAN/symbols"
exported=$(nm -D --defined-only "$work/$library_package/usr/$libdir/libcassix.so.$soversion" | awk '{print $3}' | LC_ALL=C sort)
listed=$(sed -n 's/^ \([^@]*\)@.*/\1/p' "$work/$library_package/DEBIAN/symbols" | LC_ALL=C sort)
[ "$exported" = "$listed" ] ||
    fail "the library exports $(echo $exported) but cmake/debian/libcassix.symbols lists $(echo $listed)"
echo "activate-noawait ldconfig" >"$work/$library_package/DEBIAN/triggers"
control "$library_package" libs "$(shlibdeps "$work/$library_package")" same \
    "library that turns cassette tape recordings into tape files" <<EOF
cassix reads a WAVE recording of a computer cassette tape, decodes its pulse
signal into the tape's 128-byte header block and its body block, each checked
against its 1-bit count and read from its second recorded copy when the first
fails, and writes the tape image (header then body) and, on request, the
header and the body as files of their own.

This package holds the shared library. Its two functions, LoadCassix and
GetMessageString, return and explain Windows system error codes, as the
32-bit Windows DLL built from the same source does.
EOF

stage libcassix-dev development
[ -e "$work/libcassix-dev/usr/include/cassix.h" ] || fail "no header installed"
control libcassix-dev libdevel "$library_package (= $full_version)" same \
    "cassette tape recordings to tape files - development files" <<EOF
cassix reads a WAVE recording of a computer cassette tape, decodes its pulse
signal into the tape's header and body blocks and writes them as tape files.

This package holds what programs built on the library need: the C and C++
header cassix.h with its version macros, the link to the shared library, a
CMake package (find_package(cassix), target cassix::cassix) and a pkg-config
file.
EOF

stage cassix programs
[ -e "$work/cassix/usr/bin/cassix" ] || fail "no programs installed: build with CASSIX_BUILD_TOOLS=ON"
[ -e "$work/cassix/usr/share/man/man1/cassix.1" ] || fail "no manual pages installed: install help2man and build again"
strip_binaries "$work/cassix"
find "$work/cassix/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} +
gzip -9n <"$source_dir/NEWS" >"$work/cassix/usr/share/doc/cassix/NEWS.gz"
control cassix utils "$(shlibdeps "$work/cassix")" "" \
    "convert cassette tape recordings into tape files" <<EOF
Programs for digitised computer cassette tapes, built on the cassix library:

 - cassix converts recordings into tape images (header then body) and,
   on request, the header and the body as files of their own. Its tape
   reader reads both recorded copies of each block, confirms or repairs
   the block from them and explains every failure; by default an image it
   cannot confirm is not written. It reads any format libsndfile reads (WAVE of
   any kind, FLAC, AIFF, other rates, stereo), converts many recordings at
   once, and can search a grid of decoder settings.
 - cassix-encode writes the cassette recording of a tape image, for tests
   and for checking a decoder, in WAVE, FLAC or AIFF at any rate.
EOF
