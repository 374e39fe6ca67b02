#!/bin/sh
# The library and the whole suite built with AddressSanitizer,
# UndefinedBehaviorSanitizer and leak checking, in a build folder of their own.
# Any report ends the test that caused it with a failure.
set -eu
cd "$(dirname "$0")/.."
cmake --preset asan
cmake --build --preset asan
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$(pwd)/tests/lsan.supp"
# The progress line's test needs a batch of over two seconds, which the
# sanitizers would stretch to minutes; the native suite runs it.
# Three tests are about the shipped library, not about its behaviour, and the
# native suite runs them: the consumer programs are built against the
# installed library without the sanitizer runtime, which a sanitized library
# cannot be loaded without; the dependency check would find that runtime
# among the library's needs; and the project that builds cassix as a part of
# its own builds it afresh, without the sanitizers.
ctest --preset asan -j "$(nproc)" -E '^(consumers|library_dependencies|subproject|tools\.Progress\..*)$'
