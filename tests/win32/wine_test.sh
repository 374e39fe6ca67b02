#!/bin/sh
# Runs a cross-built test program under the emulator named first (Wine), as
# CTest runs each test of the Windows suites.
# usage: wine_test.sh EMULATOR PROGRAM [ARGUMENT...]
emulator=$1
shift
for argument; do
    if [ "$argument" = --gtest_list_tests ]; then
        # GoogleTest's list of tests, which CTest reads for the tests' names,
        # comes through Wine with the CR LF line ends of a Windows program's
        # text output: it is passed on with LF alone.
        listing=$("$emulator" "$@") || exit
        printf '%s\n' "$listing" | tr -d '\r'
        exit 0
    fi
done
# Wine 8 itself dies of a segmentation fault (status 139, the Unix signal) in
# about one run in a few hundred when many start at once, sometimes after the
# test has passed, and on a loaded machine a program can lose its connection
# to the Wine server ("wine client error"). Neither says anything about the
# test, so the test runs once more, and the log says so. A fault in the
# program under test is not this: Wine ends the program with the exception's
# code (0xC0000005, status 5).
log=$(mktemp) || exit
"$emulator" "$@" >"$log" 2>&1
status=$?
cat "$log"
if [ "$status" -ne 0 ] && { [ "$status" -eq 139 ] || grep -q '^wine client error' "$log"; }; then
    rm -f "$log"
    echo "wine_test.sh: $emulator itself failed (status $status); running the test once more" >&2
    exec "$emulator" "$@"
fi
rm -f "$log"
exit "$status"
