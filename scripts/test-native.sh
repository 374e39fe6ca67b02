#!/bin/sh
# The native library and its whole suite, in a release build configured for
# /usr, where the Debian packages made from it install.
set -eu
cd "$(dirname "$0")/.."
cmake --preset native
cmake --build --preset native
ctest --preset native -j "$(nproc)"
