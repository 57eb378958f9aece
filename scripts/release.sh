#!/usr/bin/env bash
# Builds the release plugins and collects them in dist/:
#   dist/QorDotweaver.dll  64-bit Windows (MinGW-w64 cross build in build-win/)
#   dist/QorDotweaver.so   64-bit Linux (Release build in build-w-linux/)
#   dist/INSTALL.txt       install note (packaging/INSTALL.txt)
#   dist/SHA256SUMS
# The DLL's export and import tables are checked before it is copied: exactly plugMain and
# SetLogCallback, and system DLLs only. With --test the Wine smoke test (scripts/test-win.sh)
# must pass too.
set -euo pipefail
cd "$(dirname "$0")/.."

run_test=0
for arg in "$@"; do
    case "$arg" in
        --test) run_test=1 ;;
        *) echo "release: unknown argument '$arg' (only --test)" >&2; exit 2 ;;
    esac
done

WIN_BUILD_DIR="${WIN_BUILD_DIR:-build-win}"
LINUX_BUILD_DIR="${LINUX_BUILD_DIR:-build-w-linux}"
JOBS="${JOBS:-2}"

die() { echo "release: error: $*" >&2; exit 1; }

WIN_BUILD_DIR="$WIN_BUILD_DIR" JOBS="$JOBS" scripts/build-win.sh
cmake -S . -B "$LINUX_BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DFX_BUILD_TESTS=OFF >/dev/null
cmake --build "$LINUX_BUILD_DIR" -j "$JOBS" --target QorDotweaver passthrough fxhost

dll="$WIN_BUILD_DIR/plugins/QorDotweaver.dll"
so="$LINUX_BUILD_DIR/plugins/QorDotweaver.so"
[ -f "$dll" ] || die "missing $dll"
[ -f "$so" ] || die "missing $so"

if [ "$run_test" -eq 1 ]; then
    WIN_BUILD_DIR="$WIN_BUILD_DIR" scripts/test-win.sh --no-build \
        --linux-fxhost "$LINUX_BUILD_DIR/tools/fxhost" --linux-plugin "$so" \
        --linux-passthrough "$LINUX_BUILD_DIR/plugins/passthrough.so" || die "the Wine smoke test failed"
fi

rm -rf dist
mkdir -p dist
x86_64-w64-mingw32-strip --strip-unneeded -o dist/QorDotweaver.dll "$dll"
strip --strip-unneeded -o dist/QorDotweaver.so "$so"
cp packaging/INSTALL.txt dist/INSTALL.txt

# What ships is checked, after stripping.
exports="$(x86_64-w64-mingw32-objdump -p dist/QorDotweaver.dll |
    awk '/\[Ordinal\/Name Pointer\] Table/ {t = 1; next} t && /^[[:space:]]*\[ *[0-9]+\]/ {print $NF; next} {t = 0}' |
    sort | tr '\n' ' ')"
[ "$exports" = "SetLogCallback plugMain " ] || die "QorDotweaver.dll exports '$exports', expected 'SetLogCallback plugMain'"
imports="$(x86_64-w64-mingw32-objdump -p dist/QorDotweaver.dll | awk '/DLL Name:/ {print $3}' | tr 'A-Z' 'a-z' | sort -u)"
for d in $imports; do
    [[ "$d" =~ ^(kernel32|user32|gdi32|opengl32|msvcrt|ucrtbase|advapi32|api-ms-win-crt-[a-z0-9-]+)\.dll$ ]] ||
        die "QorDotweaver.dll imports $d, which a Windows machine may lack"
done
so_exports="$(nm -D --defined-only dist/QorDotweaver.so | awk '{print $3}' | sort | tr '\n' ' ')"
[ "$so_exports" = "SetLogCallback plugMain " ] || die "QorDotweaver.so exports '$so_exports'"

(cd dist && sha256sum QorDotweaver.dll QorDotweaver.so INSTALL.txt >SHA256SUMS)
echo "dist/:"
ls -l dist
echo "QorDotweaver.dll imports: $(echo $imports)"
