#!/usr/bin/env bash
# Benchmarks the effect against the pass-through plugin through plugMain, the host tool's video
# path against a plain ffmpeg transcode, and (bench/shader-cost.sh) the shaders' cost on two AMD
# compilers. Writes bench/RESULTS.md, bench/frame-time.png and bench/SHADER-COST.md.
#
#   bench/run.sh                  default run: a few frames per setting (about 10 minutes on 2 cores)
#   bench/run.sh --frames-x 4     four times the measured frames per setting
#   bench/run.sh --quick          640x360 and 1080p only, no video or shader-cost part
#   bench/run.sh --no-video --no-shader-cost
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD_DIR="${BUILD_DIR:-build}"
OUT="${BENCH_OUT:-$BUILD_DIR/bench}"
FRAMES_X=1
QUICK=0
VIDEO=1
SHADERS=1
while [ $# -gt 0 ]; do
    case "$1" in
    --frames-x) FRAMES_X="$2"; shift 2 ;;
    --quick) QUICK=1; VIDEO=0; SHADERS=0; shift ;;
    --no-video) VIDEO=0; shift ;;
    --no-shader-cost) SHADERS=0; shift ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) echo "bench/run.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
case "$FRAMES_X" in ''|*[!0-9]*|0) echo "bench/run.sh: --frames-x takes a whole number from 1" >&2; exit 2 ;; esac

# What the bench needs beyond the build: a plotter, and Vulkan's headers to build vkstats
# (bench/shader-cost.sh installs the rest of its own packages).
. "$ROOT/scripts/lib/ensure-packages.sh"
ensure_packages "benchmark" gnuplot-nox ffmpeg
[ "$SHADERS" = 1 ] && ensure_packages "shader-cost build" libvulkan-dev

echo "== building"
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target QorDotweaver passthrough fxhost fxbench >/dev/null
[ "$SHADERS" = 1 ] && cmake --build "$BUILD_DIR" -j "$(nproc)" --target vkstats >/dev/null
FX="$BUILD_DIR/plugins/QorDotweaver.so"
PT="$BUILD_DIR/plugins/passthrough.so"
BENCH="$BUILD_DIR/bench/fxbench"
mkdir -p "$OUT"
RESULTS="$OUT/results.jsonl"
: >"$RESULTS"

# warm-up and measured frames per size: few at 8K, where one frame of the effect takes seconds here
frames_for() {
    case "$1" in
    640x360) echo "3 $((9 * FRAMES_X))" ;;
    1920x1080) echo "2 $((5 * FRAMES_X))" ;;
    *) echo "1 $((3 * FRAMES_X))" ;;
    esac
}
run() {  # label plugin scene size [--set ...]
    local label="$1" plugin="$2" scene="$3" size="$4"
    shift 4
    read -r warm frames < <(frames_for "$size")
    printf '   %-28s %-10s ' "$label" "$size"
    FX_DEMO_CLOCK=1 FX_PASS_TIMES=1 "$BENCH" "$plugin" --label "$label" --scene "$scene" --size "$size" \
        --warmup "$warm" --frames "$frames" "$@" >>"$RESULTS"
    tail -n 1 "$RESULTS" | /usr/bin/python3 -c \
        'import json,sys,statistics as s; r=json.load(sys.stdin); print("cpu %.1f ms  wall %.1f ms" % (s.median(r["cpu_ms"]), s.median(r["wall_ms"])))'
}

SIZES=(640x360 1920x1080 3840x2160 7680x4320)
[ "$QUICK" = 1 ] && SIZES=(640x360 1920x1080)
BIG=3840x2160
[ "$QUICK" = 1 ] && BIG=1920x1080

echo "== frame times through plugMain (results in $RESULTS)"
for size in "${SIZES[@]}"; do
    run "pass-through" "$PT" demo:figure "$size"
    for look in "Hex Color" "Line Screen" "Crackle"; do
        run "$look" "$FX" demo:figure "$size" --set "Mode=$look"
    done
done
run "Hex Color, still scene" "$FX" demo:still 1920x1080
for size in 1920x1080 "$BIG"; do
    run "Motion_Mode=Motion" "$FX" demo:figure "$size" --set Motion_Mode=Motion
    run "Studio_3D=1" "$FX" demo:figure "$size" --set Studio_3D=1
    run "Scope=Person" "$FX" demo:figure "$size" --set Scope=Person
done
# Material other than None draws debris once the debris layer exists; until then it costs nothing extra.
run "Material=Auto (debris)" "$FX" demo:figure 1920x1080 --set Motion_Mode=Motion --set Material=Auto
for scale in Full 75% 50%; do
    run "Render_Scale=$scale" "$FX" demo:figure "$BIG" --set "Render_Scale=$scale"
done

VIDEO_JSON="$OUT/video.json"
rm -f "$VIDEO_JSON"
if [ "$VIDEO" = 1 ]; then
    echo "== video: fxhost with the pass-through plugin against a plain ffmpeg transcode"
    CLIP="$OUT/clip-720p.mp4"
    [ -s "$CLIP" ] || "$BUILD_DIR/tools/fxhost" render -y "$PT" --in demo:figure --size 1280x720 --fps 30 \
        --frames 300 --out "$CLIP" --quiet >/dev/null
    # The encoder settings fxhost uses for H.264 (tools/hostkit/VideoIO.cpp).
    enc=(-an -vf "pad=ceil(iw/2)*2:ceil(ih/2)*2" -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p
         -movflags +faststart)
    secs() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null; t1=$(date +%s.%N); awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }'; }
    ff=(); fx=()
    for i in 1 2 3; do
        ff+=("$(secs ffmpeg -v error -nostdin -y -i "$CLIP" "${enc[@]}" "$OUT/plain.mp4")")
        fx+=("$(secs "$BUILD_DIR/tools/fxhost" render -y "$PT" --in "$CLIP" --out "$OUT/host.mp4" --quiet)")
        echo "   run $i: ffmpeg ${ff[-1]} s, fxhost ${fx[-1]} s"
    done
    printf '{"clip":"1280x720, 300 frames (10 s at 30 fps), H.264","ffmpeg_s":[%s],"fxhost_s":[%s]}\n' \
        "$(IFS=,; echo "${ff[*]}")" "$(IFS=,; echo "${fx[*]}")" >"$VIDEO_JSON"
fi

echo "== report"
/usr/bin/python3 "$ROOT/bench/report.py" --results "$RESULTS" --video "$VIDEO_JSON" --out-dir "$ROOT/bench" \
    --work "$OUT"

if [ "$SHADERS" = 1 ]; then
    echo "== shader cost"
    BUILD_DIR="$BUILD_DIR" "$ROOT/bench/shader-cost.sh"
fi
echo "== done: bench/RESULTS.md, bench/frame-time.png$([ "$SHADERS" = 1 ] && echo ', bench/SHADER-COST.md')"
