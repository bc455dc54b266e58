#!/usr/bin/env bash
# Builds the whole project and its tests with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan/ and runs every test there, headless. Any finding fails the test that met it:
# undefined behaviour stops the program, and so do a memory error and a leak.
# Usage: scripts/sanitize.sh [ctest arguments, e.g. -R classlib]
# SANITIZE_BUILD_DIR changes the folder, SANITIZE_JOBS the -j (default 3). docs/fuzzing.md.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${SANITIZE_BUILD_DIR:-build-asan}
JOBS=${SANITIZE_JOBS:-3}
# The layering check reads the targets from CMake's file API, which answers a query only
# when it is there before configuring.
mkdir -p "$BUILD/.cmake/api/v1/query" && : >"$BUILD/.cmake/api/v1/query/codemodel-v2"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DULV_SANITIZE=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS"
# Child programs the tests start (the program, opcbridged, the test hosts) inherit these.
# Only third-party code is suppressed: fuzz/lsan.supp (leaks), fuzz/ubsan.supp (Qt's headers).
SUPP="$PWD/fuzz/lsan.supp"
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$PWD/fuzz/ubsan.supp${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$SUPP:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export QT_QPA_PLATFORM=offscreen
cd "$BUILD"
ctest --output-on-failure -j "$JOBS" --timeout 1200 "$@"
