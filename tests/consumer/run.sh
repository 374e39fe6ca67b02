#!/bin/sh
# Installs the built project into a fresh prefix and converts a recording with
# programs that know the library only from that prefix: through the CMake
# package, through pkg-config, and from Python through ctypes.
# usage: run.sh BUILD_DIR SOURCE_DIR RECORDING IMAGE VERSION
set -eu
build=$1 source=$2 recording=$3 image=$4 version=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
pcdir=$(dirname "$(find "$prefix" -name cassix.pc | head -n 1)")
libdir=$(dirname "$pcdir")

# Each program converts its own copy, and must give back the same image.
check() {
    name=$1
    shift
    mkdir "$work/$name"
    cp "$recording" "$work/$name/tape.wav"
    "$@" "$work/$name/tape.wav"
    cmp "$work/$name/tape.csx" "$image"
    echo "$name: image matches"
}

cmake -S "$source/tests/consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
    -DEXAMPLES="$source/examples" >/dev/null
cmake --build "$work/cmake" >/dev/null
# The installed header's version macros, and both packages' versions, are
# the project's.
for found in "$("$work/cmake/version")" "$(PKG_CONFIG_PATH="$pcdir" pkg-config --modversion cassix)" \
             "$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$(find "$prefix" -name cassix-config-version.cmake)")"; do
    [ "$found" = "$version" ] || { echo "version $found, the project's is $version" >&2; exit 1; }
done
echo "version: $version in the header, the CMake package and pkg-config"
check find_package_c "$work/cmake/convert_c"
check find_package_cpp "$work/cmake/convert_cpp"

# shellcheck disable=SC2046
cc -o "$work/convert_pc" "$source/examples/c/convert.c" \
    $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs cassix) -Wl,-rpath,"$libdir"
check pkg_config "$work/convert_pc"

check python env CASSIX_LIBRARY="$libdir/libcassix.so" python3 "$source/examples/python/convert.py"
