#!/bin/sh
# Builds the web page into web/dist/ with Debian's emscripten: index.html,
# its style and script, and cassix.js with the WebAssembly inside it.
set -eu
cd "$(dirname "$0")/.."
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
if ! command -v emcmake >/dev/null 2>&1; then
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends emscripten cmake ninja-build
fi
# Debian's emscripten finds its node modules there.
export NODE_PATH=/usr/share/nodejs
emcmake cmake --preset web >/dev/null
cmake --build --preset web
rm -rf web/dist
mkdir -p web/dist
cp web/index.html web/style.css web/app.js build-web/web/cassix.js web/dist/
size=$(cat web/dist/* | wc -c)
echo "web/dist: $size bytes"
[ "$size" -lt 1000000 ] || { echo "the page's files pass 1 MB" >&2; exit 1; }
