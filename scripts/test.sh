#!/usr/bin/env bash
# Installs what is missing, builds everything (the Linux build and the Windows DLL, each once) and
# runs every test, the Windows DLL's under Wine included; then a Debug build with -Werror,
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/) runs the GL-free and GL suites and
# the parser fuzzer again (the soak tests run once, in the first run) and renders a chain with its fxhost,
# which must exit 0 with the leak check on, and a ThreadSanitizer build
# (build-tsan/) runs the two-thread test and fxhost's pipeline tests. The benchmark's scripts run once at
# the smallest size (bench/run.sh --smoke), and the release is made and smoke-tested
# (scripts/release.sh, into dist/). Arguments go to the first ctest run.
# FX_SANITIZER_RUN=0 leaves both sanitizer builds out (the fuzzer then runs in the first run).
# A failing test run does not stop the later ones; the script ends by naming every run that failed.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/ccache.sh
scripts/install-deps.sh
scripts/install-win-deps.sh
scripts/build.sh
scripts/build-win.sh
BUILD_DIR="${BUILD_DIR:-build}"
SANITIZERS="${FX_SANITIZER_RUN:-1}"

# The Windows build was just made: the Wine test runs on it (test-win.sh --no-build) instead of
# building it again through its fixture. The fuzzer belongs to the sanitizer build when there is one.
skip=(-FS '^fx_win_build$' -LE "$([ "$SANITIZERS" != "0" ] && echo '^(win_build|fuzz)$' || echo '^win_build$')")
failed=()
ctest --test-dir "$BUILD_DIR" --output-on-failure -j 2 "${skip[@]}" "$@" || failed+=("tests ($BUILD_DIR)")
# The benchmark's scripts end to end at the smallest size, in their own build folder (build-bench/):
# the driver, the piece counter, the peers and the report. Its timings are not judged.
mkdir -p build-bench
bench/run.sh --smoke >build-bench/smoke.log 2>&1 || { tail -n 30 build-bench/smoke.log >&2; failed+=("bench smoke (bench/run.sh --smoke)"); }
# The release end to end, so that a change that breaks it fails here: the archives from the Release
# builds the Windows build and the Wine test already made (build-win/, build-w-linux/), each
# archive's smoke test, the tarball's libraries against its README, and lintian on the .deb.
mkdir -p build-win
scripts/release.sh >build-win/release.log 2>&1 || { tail -n 30 build-win/release.log >&2; failed+=("release (scripts/release.sh)"); }
finish() {
    if [ ${#failed[@]} -gt 0 ]; then
        echo "test.sh: failed: ${failed[*]}" >&2
        exit 1
    fi
    exit 0
}

if [ "$SANITIZERS" = "0" ]; then
    finish
fi

ASAN_DIR="${ASAN_BUILD_DIR:-build-asan}"
JOBS="${JOBS:-$(nproc)}"
cmake -S . -B "$ASAN_DIR" -DCMAKE_BUILD_TYPE=Debug -DFX_WERROR=ON -DFX_SANITIZE=address,undefined >/dev/null
cmake --build "$ASAN_DIR" -j "$JOBS" --target fx_nogl_tests fx_gl_tests fx_fuzz_host_parsers fxhost QorDotweaver QorAlpha
# Leaks inside Mesa's own libraries are excused by name (tests/sanitizers/lsan.supp), nothing else;
# the GL tests keep the driver mapped to the end so its frames can be named.
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
# Programs that Mesa loads from a warm shader cache leave dynamic TLS that LeakSanitizer's exit scan
# faults on ("Tracer caught signal 11"); the sanitizer runs compile every program instead.
MESA_SHADER_CACHE_DISABLE=true ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1" \
    ctest --test-dir "$ASAN_DIR" --output-on-failure -j 2 -L '^(nogl|gl|fuzz)$' ||
    failed+=("AddressSanitizer tests ($ASAN_DIR)")
# The sanitizer build of the host tool as a user runs it, without the tests' suppressions file: a chained
# render that succeeds exits 0, the leak check at exit included (the tool itself excuses Mesa's blocks).
env -u LSAN_OPTIONS MESA_SHADER_CACHE_DISABLE=true ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
    "$ASAN_DIR/tools/fxhost" render -y --quiet \
    --fx "$ASAN_DIR/plugins/QorAlpha.so" --fx "$ASAN_DIR/plugins/QorDotweaver.so" --set Scope=Person \
    --in demo:stage --size 96x54 --frames 3 --out "$ASAN_DIR/sanitizer-chain.png" ||
    failed+=("AddressSanitizer fxhost render ($ASAN_DIR)")

# ThreadSanitizer: the two-thread test and the host tool's decode/encode pipeline tests in their
# own Debug build folder; only their binaries are built.
# Reports from inside Mesa's own libraries are suppressed (tests/scripts/tsan-mesa.supp).
TSAN_DIR="${TSAN_BUILD_DIR:-build-tsan}"
cmake -S . -B "$TSAN_DIR" -DCMAKE_BUILD_TYPE=Debug -DFX_SANITIZE=thread >/dev/null
cmake --build "$TSAN_DIR" -j "${JOBS:-2}" --target fx_thread_tests fx_host_pipeline_tests
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/scripts/tsan-mesa.supp"
"$TSAN_DIR/tests/fx_thread_tests" || failed+=("ThreadSanitizer test ($TSAN_DIR)")
"$TSAN_DIR/tests/host/fx_host_pipeline_tests" || failed+=("ThreadSanitizer pipeline tests ($TSAN_DIR)")
finish
