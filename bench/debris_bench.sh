#!/usr/bin/env bash
# Cost of the debris layer: renders the moving demo figure with the layer off ("None") and on
# (the given material) at 640x360 and 1920x1080 and prints, per size, the wall time per frame and
# the GPU time of the debris stage (from the pass timer, averaged over the last report).
#   bench/debris_bench.sh [FRAMES] [MATERIAL]        (defaults: 60 frames, "Leaf Paper")
# Needs a built tree (scripts/build.sh); BUILD_DIR selects another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

FRAMES="${1:-60}"
MATERIAL="${2:-Leaf Paper}"
BUILD_DIR="${BUILD_DIR:-build}"
FXHOST="$BUILD_DIR/tools/fxhost"
PLUGIN="$BUILD_DIR/plugins/QorDotweaver.so"
[ -x "$FXHOST" ] && [ -f "$PLUGIN" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }

OUT="$(mktemp -d)"
trap 'rm -rf "$OUT"' EXIT
export FX_DEMO_CLOCK=1 FX_PASS_TIMES=1

# Prints "<seconds per frame> <debris stage ms> <main stage ms>" for one run.
run() {
    local size="$1" material="$2" log="$OUT/log" start end
    start=$(date +%s.%N)
    "$FXHOST" render -y "$PLUGIN" --in demo:figure --size "$size" --fps 30 --frames "$FRAMES" \
        --out "$OUT/frame.png" --set Scope=Person --set "Material=$material" --set Debris=1 -q 2>"$log" >/dev/null
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" -v n="$FRAMES" '
        /^passes ms:/ { for (i = 3; i < NF; i += 2) t[$i] = $(i + 1) }
        END { printf "%.4f %s %s\n", (e - s) / n, (t["debris"] == "" ? "n/a" : t["debris"]), (t["main"] == "" ? "n/a" : t["main"]) }' "$log"
}

printf "%-10s %-12s %14s %16s %14s\n" size layer "s/frame (wall)" "debris stage ms" "main stage ms"
for size in 640x360 1920x1080; do
    read -r offFrame offDebris offMain <<<"$(run "$size" None)"
    read -r onFrame onDebris onMain <<<"$(run "$size" "$MATERIAL")"
    printf "%-10s %-12s %14s %16s %14s\n" "$size" off "$offFrame" "$offDebris" "$offMain"
    printf "%-10s %-12s %14s %16s %14s\n" "$size" "$MATERIAL" "$onFrame" "$onDebris" "$onMain"
done
echo "(wall time includes start-up, the shader builds and the PNG write; the stage times are GPU times)"
