#!/bin/sh
# Cross-builds the audio libraries of the Windows programs from Debian's own
# source packages: libsndfile (with FLAC, Ogg/Vorbis, Opus, and MP3 through
# mpg123 and LAME, those linked into it) and libsoxr, as two DLLs.
#   build.sh TOOLCHAIN_FILE PREFIX
# Works and installs in PREFIX.work.PID and renames it to PREFIX once all is
# built, so PREFIX is whole or absent, whoever else builds it at the same
# time. The libraries' own package files in it name the working folder:
# the project reads the DLLs and headers only.
# The sources come through apt with a configuration of its own, so the
# machine's own sources stay as they are; apt checks every file against the
# signed index. The build is configured for the mingw toolchain the
# project builds with; any change to this file makes a new PREFIX (the
# caller names it by this file's hash).
set -eu
toolchain=$1
final=$2
host=i686-w64-mingw32
work=$final.work.$$
prefix=$work/prefix
jobs=$(nproc 2>/dev/null || echo 2)
rm -rf "$work"
trap 'rm -rf "$work"' EXIT
mkdir -p "$(dirname "$final")" "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/parts" "$work/src"
log=$work/build.log
: >"$log"
step() {
    echo "-- win32 audio: $*"
}
fail() {
    cp "$log" "$final.failed.log"
    echo "win32 audio libraries: $1 failed; the last lines of $final.failed.log:" >&2
    tail -n 40 "$log" >&2
    exit 1
}

# The mirror the machine already uses, else Debian's own.
mirror=${CASSIX_DEBIAN_MIRROR:-}
if [ -z "$mirror" ]; then
    mirror=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*debian\)[[:space:]]*$/\1/p' \
        /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
fi
if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
    mirror=$(sed -n 's/^deb[[:space:]]\{1,\}\(\[[^]]*\][[:space:]]\{1,\}\)\{0,1\}\([^[:space:]]*\)[[:space:]]\{1,\}bookworm[[:space:]].*/\2/p' \
        /etc/apt/sources.list | head -n 1)
fi
mirror=${mirror:-http://deb.debian.org/debian}
echo "deb-src $mirror bookworm main" >"$work/apt/sources.list"
cat >"$work/apt/apt.conf" <<CONF
Dir::Etc::SourceList "$work/apt/sources.list";
Dir::Etc::SourceParts "$work/apt/parts";
Dir::State::Lists "$work/apt/lists";
Dir::Cache "$work/apt/cache";
CONF
APT_CONFIG=$work/apt/apt.conf
export APT_CONFIG

step "fetching the Debian sources from $mirror"
apt-get update -qq >>"$log" 2>&1 || fail "apt-get update"
cd "$work/src"
for package in libogg libvorbis flac opus lame mpg123 libsndfile libsoxr; do
    # mpg123's upstream signature is not in the archive, so apt reports a
    # failure although every file that the .dsc lists has arrived and
    # passed apt's check; dpkg-source below finds out if one is missing.
    apt-get source --download-only "$package/bookworm" >>"$log" 2>&1 || [ "$package" = mpg123 ] ||
        fail "apt-get source $package"
done
for dsc in *.dsc; do
    dpkg-source --no-check -x "$dsc" >>"$log" 2>&1 || fail "unpacking $dsc"
done

export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
export PKG_CONFIG_PATH=
cmake_build() {
    name=$1
    shift
    step "$name"
    source=$(ls -d "$work/src/$name"-*/ | head -n 1)
    cmake -S "$source" -B "$work/build-$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
        -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_TESTING=OFF "$@" >>"$log" 2>&1 || fail "configuring $name"
    cmake --build "$work/build-$name" -j "$jobs" >>"$log" 2>&1 || fail "building $name"
    cmake --install "$work/build-$name" >>"$log" 2>&1 || fail "installing $name"
}
autotools_build() {
    name=$1
    shift
    step "$name"
    source=$(ls -d "$work/src/$name"-*/ | head -n 1)
    mkdir -p "$work/build-$name"
    (cd "$work/build-$name" &&
        "$source/configure" --host=$host --prefix="$prefix" --enable-static --disable-shared \
            CC=$host-gcc-posix CFLAGS=-O2 "$@" &&
        make -j "$jobs" && make install) >>"$log" 2>&1 || fail "$name"
}

# The codecs: static, linked into the libsndfile DLL.
cmake_build libogg -DBUILD_SHARED_LIBS=OFF -DINSTALL_DOCS=OFF
cmake_build libvorbis -DBUILD_SHARED_LIBS=OFF
# mingw's stack protector needs libssp beside every program.
cmake_build flac -DBUILD_SHARED_LIBS=OFF -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF
# Debian's opus tarball lacks a file its CMake build needs; its configure
# adds _FORTIFY_SOURCE (which needs libssp) unless it is defined already.
autotools_build opus CPPFLAGS=-D_FORTIFY_SOURCE=0 --disable-stack-protector --disable-doc --disable-extra-programs
autotools_build lame --disable-frontend --disable-gtktest --disable-decoder
autotools_build mpg123 --with-cpu=sse --disable-components --enable-libmpg123 --disable-modules

# The two DLLs, with the C runtime linked in so that they need nothing but
# system DLLs beside them. libmpg123 calls the shell's path functions,
# which libsndfile's search for it does not add.
cmake_build libsndfile -DBUILD_SHARED_LIBS=ON -DENABLE_COMPATIBLE_LIBSNDFILE_NAME=ON -DBUILD_PROGRAMS=OFF \
    -DBUILD_EXAMPLES=OFF -DENABLE_CPACK=OFF -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=ON \
    -DCMAKE_C_FLAGS=-DFLAC__NO_DLL -DCMAKE_SHARED_LINKER_FLAGS=-static -DCMAKE_DISABLE_FIND_PACKAGE_Speex=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_SQLite3=ON \
    "-DCMAKE_C_STANDARD_LIBRARIES=-lshlwapi -lkernel32 -luser32 -ladvapi32 -lshell32 -lole32"
cmake_build libsoxr -DBUILD_SHARED_LIBS=ON -DBUILD_TESTS=OFF -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF \
    -DCMAKE_SHARED_LINKER_FLAGS=-static

# What the zip's notice names: each library's version as Debian ships it.
for dsc in "$work"/src/*.dsc; do
    sed -n -e 's/^Source: /source /p' -e 's/^Version: /version /p' "$dsc" | paste -sd ' ' -
done | awk '{print $2, $4}' >"$prefix/SOURCES"
for package in $(awk '{print $1}' "$prefix/SOURCES"); do
    source=$(ls -d "$work/src/$package"-*/ | head -n 1)
    mkdir -p "$prefix/licences/$package"
    for notice in COPYING COPYING.LGPL COPYING.Xiph COPYING.FDL LICENSE AUTHORS debian/copyright; do
        [ -f "$source/$notice" ] && cp "$source/$notice" "$prefix/licences/$package/$(echo "$notice" | tr / -)"
    done
done
rm -rf "$prefix/bin"/*.exe "$prefix/lib"/*.la
# Another build of the same recipe may have finished first: its copy stands.
mv -T "$prefix" "$final" 2>/dev/null || [ -f "$final/SOURCES" ] || fail "moving the libraries to $final"
step "done"
