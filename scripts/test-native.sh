#!/bin/sh
# The native library and its whole suite, in a release build configured for
# /usr, where the Debian packages made from it install.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"
