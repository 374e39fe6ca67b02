#!/bin/sh
# The web page: built with emscripten, then driven in Debian's chromium,
# headless, by puppeteer-core from npm, from file:// and from a local
# static server, against the cassix program on damaged dumps.
set -eu
cd "$(dirname "$0")/.."
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
if ! command -v chromium >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends chromium nodejs npm
fi
scripts/build-web.sh
cmake --preset native >/dev/null
cmake --build --preset native --target cassix_host write_dump
[ -d web/node_modules/puppeteer-core ] || (cd web && npm ci --no-audit --no-fund)
CASSIX_PROGRAM="$(pwd)/build/tools/cassix" CASSIX_WRITE_DUMP="$(pwd)/build/bench/write_dump" \
  node web/tests/browser.test.mjs
