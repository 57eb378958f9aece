#!/usr/bin/env bash
# Configures and builds the plugins, the host tool and the tests into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/ccache.sh
BUILD_DIR="${BUILD_DIR:-build}"
JOBS="${JOBS:-$(nproc)}"
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"
