#!/bin/sh
# Builds and runs every test: the native suite, the Python package, the web
# page in a headless browser, the sanitizer suite, the Windows DLL's suite
# under Wine, the packages and bounded fuzzing runs.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
for step in native python web sanitizers windows package fuzz; do
  echo "== $step"
  "scripts/test-$step.sh"
done
echo "== all tests passed"
