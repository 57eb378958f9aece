#!/usr/bin/env bash
# Installs what is missing, builds everything (the Linux build and the Windows DLL) and runs every
# test, the Windows DLL's under Wine included.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/install-win-deps.sh
scripts/build.sh
scripts/build-win.sh
BUILD_DIR="${BUILD_DIR:-build}"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j 2 "$@"

# ThreadSanitizer: the two-thread test in its own Debug build folder; only its binary is built.
# Reports from inside Mesa's own libraries are suppressed (tests/scripts/tsan-mesa.supp).
TSAN_DIR="${TSAN_BUILD_DIR:-build-tsan}"
cmake -S . -B "$TSAN_DIR" -DCMAKE_BUILD_TYPE=Debug -DFX_SANITIZE=thread >/dev/null
cmake --build "$TSAN_DIR" -j "${JOBS:-2}" --target fx_thread_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/scripts/tsan-mesa.supp" \
    "$TSAN_DIR/tests/fx_thread_tests"
