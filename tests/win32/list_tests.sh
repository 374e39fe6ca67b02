#!/bin/sh
# Runs a cross-built test program under the emulator named first (Wine).
# GoogleTest's list of tests, which CTest reads for the tests' names, comes
# through Wine with the CR LF line ends of a Windows program's text output:
# it is passed on with LF alone. Every other run is the emulator's own.
# usage: list_tests.sh EMULATOR PROGRAM [ARGUMENT...]
emulator=$1
shift
for argument; do
    if [ "$argument" = --gtest_list_tests ]; then
        listing=$("$emulator" "$@") || exit
        printf '%s\n' "$listing" | tr -d '\r'
        exit 0
    fi
done
exec "$emulator" "$@"
