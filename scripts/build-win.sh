#!/usr/bin/env bash
# Cross-builds the 64-bit Windows plugins (QorDotweaver.dll, QorAlpha.dll, passthrough.dll, the sample effects)
# and the host tool (fxhost.exe) into build-win/ with MinGW-w64. GLEW's source is fetched once into
# build-win/_deps/glew (scripts/fetch-glew-source.sh) and compiled as a static library.
# Needs the packages of scripts/install-win-deps.sh and scripts/install-deps.sh (header-only libraries).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/ccache.sh
BUILD_DIR="${WIN_BUILD_DIR:-build-win}"
JOBS="${JOBS:-2}"

if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
    echo "build-win: error: x86_64-w64-mingw32-g++-posix not found; run scripts/install-win-deps.sh" >&2
    exit 1
fi

# One build at a time in this folder (the Wine smoke test may start one too).
mkdir -p "$BUILD_DIR"
exec 7>"$BUILD_DIR/build-win.lock"
flock -w 1200 7 || { echo "build-win: error: another build held $BUILD_DIR/build-win.lock for 1200 s" >&2; exit 1; }

scripts/fetch-glew-source.sh "$BUILD_DIR/_deps/glew"
cmake -S . -B "$BUILD_DIR" --toolchain "$PWD/cmake/MinGW-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DFX_BUILD_TESTS=ON -DFX_BUILD_TOOLS=ON >/dev/null
# The sample plugins are those of samples/plugins.txt.
mapfile -t samples < <(awk '!/^#/ && NF {print $1}' samples/plugins.txt)
targets=(QorDotweaver QorAlpha "${samples[@]}" fxhost)
# The GL-free test suites for Wine, when GoogleTest's source is installed (package googletest).
if [ -f /usr/src/googletest/googletest/src/gtest-all.cc ]; then
    targets+=(fx_win_nogl_tests)
fi
cmake --build "$BUILD_DIR" -j "$JOBS" --target "${targets[@]}"
echo "Windows build: $BUILD_DIR/plugins/QorDotweaver.dll $BUILD_DIR/plugins/QorAlpha.dll $BUILD_DIR/plugins/passthrough.dll $BUILD_DIR/tools/fxhost.exe"
