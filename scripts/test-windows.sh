#!/bin/sh
# The 32-bit Windows DLL and programs: cross-built with mingw-w64 (the first
# configure also builds the programs' audio libraries into a cache outside
# the tree); the DLL's suite, its host program, the export and import check
# and the sample's conversion (the CTest dll_sample_image) run under Wine,
# then the programs' suite against the Windows programs, each in a Wine
# prefix of its own that is removed afterwards.
set -eu
cd "$(dirname "$0")/.."
cmake --preset win32
cmake --build --preset win32

prefixes=$(mktemp -d "${TMPDIR:-/tmp}/cassix-wine.XXXXXX")
WINEPREFIX=$prefixes/dll
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
mkdir "$WINEPREFIX"
# Waits for each prefix's own server to end before the folders go.
cleanup() {
    for prefix in "$prefixes"/*; do
        WINEPREFIX=$prefix wineserver -w 2>/dev/null || true
    done
    rm -rf "$prefixes"
}
trap cleanup EXIT INT TERM
# The first start fills the new prefix; the tests must not race for it.
wineboot -i >/dev/null 2>&1 || wine cmd /c exit >/dev/null 2>&1
wineserver -w

echo "cassix.dll exports and imports:"
i686-w64-mingw32-objdump -p build-win32/bin/cassix.dll |
    sed -n -e '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' -e '/^Export Address Table/,/^$/p' -e 's/^[[:space:]]*DLL Name:/  DLL Name:/p'
ctest --preset win32 -j "$(nproc)"

# The tools suite, built natively, against the Windows programs under Wine:
# in a prefix of its own, whose temporary folder the suite watches and no
# other test touches.
echo "The tools suite against the Windows programs:"
cmake --preset native >/dev/null
cmake --build --preset native --target cassix_tools_tests
wineserver -w
WINEPREFIX=$prefixes/tools
export WINEPREFIX
mkdir "$WINEPREFIX"
wineboot -i >/dev/null 2>&1 || wine cmd /c exit >/dev/null 2>&1
wineserver -w
windows_temp=$(wine cmd /c echo %TEMP% | tr -d '\r')
CASSIX_TEST_PROGRAM_TEMP=$(winepath -u "$windows_temp" | sed 's:/$::')
echo "Wine's temporary folder before the suite: $(ls -A "$CASSIX_TEST_PROGRAM_TEMP" | tr '\n' ' ')"
CASSIX_TEST_HOST=$PWD/build-win32/bin/cassix.exe
CASSIX_TEST_ENCODER=$PWD/build-win32/bin/cassix-encode.exe
CASSIX_TEST_MESSAGE_PROGRAM=$PWD/build-win32/bin/cassix_message_text.exe
CASSIX_TEST_SHORT_NAME_PROGRAM=$PWD/build-win32/bin/cassix_short_name.exe
CASSIX_TEST_EMULATOR=wine
export CASSIX_TEST_PROGRAM_TEMP CASSIX_TEST_HOST CASSIX_TEST_ENCODER CASSIX_TEST_MESSAGE_PROGRAM \
    CASSIX_TEST_SHORT_NAME_PROGRAM CASSIX_TEST_EMULATOR
# Wine reads the arguments and the file names in the Unix locale's character
# set. Planted pipes and devices, signals and process limits are POSIX
# matters, run against the Linux programs by the native suite.
LC_ALL=C.UTF-8 build/tests/tools/cassix_tools_tests --gtest_filter='-HostileNeighbours.*:HostileRecordings.*:SignalsAndLimits.*'
