#!/bin/sh
# Installs everything the build, the tests and the Windows cross build need on
# a fresh Debian 12 machine. Safe to run again; skips the work when all is there.
set -eu
need=""
for pkg in build-essential cmake ninja-build pkg-config googletest libgtest-dev libbenchmark-dev \
           clang libclang-rt-14-dev llvm g++-mingw-w64-i686 libsndfile1-dev libsoxr-dev \
           python3 python3-venv python3-setuptools python3-wheel python3-build python3-pytest python3-numpy python3-jsonschema emscripten chromium nodejs \
           help2man dpkg-dev debhelper bzip2 xz-utils lintian libcairo2-dev nlohmann-json3-dev unzip debootstrap wine wine32:i386; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need="$need $pkg"
done
# npm comes with some builds of node and is a package of its own in Debian.
command -v npm >/dev/null 2>&1 || need="$need npm"
[ -z "$need" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
# Wine for 32-bit programs comes from the i386 architecture.
$SUDO dpkg --add-architecture i386
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $need
