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
