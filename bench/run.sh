#!/usr/bin/env bash
# Benchmarks the effect against the pass-through plugin through plugMain (with the debris layer
# full of pieces for every material, and the CPU halftone peers beside it when installed), Qor Alpha's
# modes at 1080p (with its matte's flicker on a still photograph and its network against the CPU), the host
# tool's video path against a plain ffmpeg transcode, and (bench/shader-cost.sh) the shaders' cost on
# two AMD compilers.
#
#   bench/run.sh                  default run: a few frames per setting (about an hour on 2 cores)
#   bench/run.sh --frames-x 4     four times the measured frames per setting
#   bench/run.sh --quick          640x360 and 1080p only (debris at 640x360), no video or shader cost
#   bench/run.sh --smoke          checks the script itself: 320x180, one frame per setting, one material
#   bench/run.sh --no-video --no-shader-cost --no-debris --no-peers
#   bench/run.sh --report-dir bench   write RESULTS.md, frame-time.png and SHADER-COST.md into bench/
#   bench/run.sh --sweep --baseline OLD.so   only the frame-time sweep, this build against an older plugin
#   bench/run.sh --alpha-only --report-dir bench   Qor Alpha's rows again, into the measurements of an
#                                 earlier run in the same BENCH_OUT (its other rows are kept as they are)
#
# The sweep walks one instance through looks, program switches and materials at 640x360 and 1080p
# and reports the worst frame over the median; Mesa's shader cache is off for it, so every program
# meets the compiler for the first time, as in a live show. --baseline adds the same sweep of
# another build of the plugin (the "before"); --no-sweep leaves it out.
#
# It builds in a folder of its own (BENCH_BUILD_DIR, default build-bench/), never the checkout's
# build/. Measurements go to BENCH_OUT (default build-bench/bench); the reports go there too unless
# --report-dir names another folder.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD_DIR="${BENCH_BUILD_DIR:-build-bench}"
FRAMES_X=1
QUICK=0
SMOKE=0
VIDEO=1
SHADERS=1
DEBRIS=1
PEERS=1
SWEEP=1
SWEEP_ONLY=0
ALPHA_ONLY=0
BASELINE=""
REPORT_DIR=""
while [ $# -gt 0 ]; do
    case "$1" in
    --frames-x) [ $# -ge 2 ] || { echo "bench/run.sh: --frames-x needs a value" >&2; exit 2; }; FRAMES_X="$2"; shift 2 ;;
    --report-dir) [ $# -ge 2 ] || { echo "bench/run.sh: --report-dir needs a folder" >&2; exit 2; }; REPORT_DIR="$2"; shift 2 ;;
    --quick) QUICK=1; VIDEO=0; SHADERS=0; shift ;;
    --no-video) VIDEO=0; shift ;;
    --no-shader-cost) SHADERS=0; shift ;;
    --no-debris) DEBRIS=0; shift ;;
    --no-peers) PEERS=0; shift ;;
    --smoke) QUICK=1; SMOKE=1; VIDEO=0; SHADERS=0; shift ;;
    --sweep) SWEEP=1; SWEEP_ONLY=1; VIDEO=0; SHADERS=0; DEBRIS=0; PEERS=0; shift ;;
    --no-sweep) SWEEP=0; shift ;;
    --alpha-only) ALPHA_ONLY=1; SWEEP=0; VIDEO=0; SHADERS=0; DEBRIS=0; PEERS=0; shift ;;
    --baseline) [ $# -ge 2 ] || { echo "bench/run.sh: --baseline needs a plugin" >&2; exit 2; }; BASELINE="$2"; shift 2 ;;
    -h|--help) sed -n '2,25p' "$0"; exit 0 ;;
    *) echo "bench/run.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
# The developer's own build stays as it is: no reconfigure, no rebuild.
if [ "$(realpath -m "$BUILD_DIR")" = "$(realpath -m "$ROOT/build")" ]; then
    echo "bench/run.sh: BENCH_BUILD_DIR must not be the checkout's build/ (the bench configures its own)" >&2
    exit 2
fi
OUT="${BENCH_OUT:-$BUILD_DIR/bench}"
REPORT_DIR="${REPORT_DIR:-$OUT}"
mkdir -p "$OUT" "$REPORT_DIR"
OUT="$(realpath "$OUT")"
REPORT_DIR="$(realpath "$REPORT_DIR")"
[ -z "$BASELINE" ] || [ -f "$BASELINE" ] || { echo "bench/run.sh: no plugin at $BASELINE" >&2; exit 2; }
[ -z "$BASELINE" ] || BASELINE="$(realpath "$BASELINE")"
case "$FRAMES_X" in ''|*[!0-9]*|0) echo "bench/run.sh: --frames-x takes a whole number from 1" >&2; exit 2 ;; esac

# What the bench needs beyond the build: a plotter, and Vulkan's headers to build vkstats
# (bench/shader-cost.sh installs the rest of its own packages).
. "$ROOT/scripts/lib/ensure-packages.sh"
ensure_packages "benchmark" gnuplot-nox ffmpeg python3-imageio
# The CPU halftone peers the report compares the default look with.
[ "$PEERS" = 1 ] && ensure_packages "halftone peers" frei0r-plugins gegl
[ "$SHADERS" = 1 ] && ensure_packages "shader-cost build" libvulkan-dev

echo "== building in $BUILD_DIR"
. "$ROOT/scripts/lib/ccache.sh"
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
TARGETS=(QorDotweaver fxbench)
[ "$SWEEP_ONLY" = 1 ] || TARGETS+=(passthrough fxhost QorAlpha alpha_flicker alpha_net_gl_tests alpha_net_bench)
[ "$DEBRIS" = 1 ] && TARGETS+=(debris_bins)
cmake --build "$BUILD_DIR" -j "$(nproc)" --target "${TARGETS[@]}" >/dev/null
[ "$SHADERS" = 1 ] && cmake --build "$BUILD_DIR" -j "$(nproc)" --target vkstats >/dev/null
FX="$BUILD_DIR/plugins/QorDotweaver.so"
ALPHA="$BUILD_DIR/plugins/QorAlpha.so"
ALPHA_JSON="$OUT/alpha.jsonl"
# The photograph of a person the network's tests use (python3-imageio).
PHOTO=/usr/lib/python3/dist-packages/imageio/resources/images/astronaut.png
PT="$BUILD_DIR/plugins/passthrough.so"
BENCH="$BUILD_DIR/bench/fxbench"
RESULTS="$OUT/results.jsonl"
PIECES="$OUT/pieces.jsonl"
PEERS_JSON="$OUT/peers.json"
SWEEPS="$OUT/sweep.jsonl"
if [ "$ALPHA_ONLY" = 1 ]; then
    # The earlier run's rows stay, but for Qor Alpha's, which this run measures again.
    [ -s "$RESULTS" ] || { echo "bench/run.sh: --alpha-only needs an earlier run's $RESULTS" >&2; exit 2; }
    /usr/bin/python3 -c '
import json, sys
rows = [l for l in open(sys.argv[1]) if l.strip() and not json.loads(l)["label"].startswith("Qor Alpha: ")]
open(sys.argv[1], "w").writelines(rows)' "$RESULTS"
    touch "$PIECES" "$SWEEPS"
else
    : >"$RESULTS"
    : >"$PIECES"
    : >"$SWEEPS"
    rm -f "$PEERS_JSON"
fi
rm -f "$ALPHA_JSON"

# Warm-up and measured frames per size: few measured frames at 8K, where one frame of the effect
# takes seconds here. The warm-up outlasts the program switch: until the switches have held for
# half a second of host time the plugin draws its full program (the same picture, more work), and
# the analysis fields take their first frames to fill; 24 frames at the bench's 30 frames per
# second cover both.
SETTLE_WARMUP=24
frames_for() {
    [ "$SMOKE" = 1 ] && { echo "0 1"; return; }
    case "$1" in
    640x360) echo "$SETTLE_WARMUP $((9 * FRAMES_X))" ;;
    1920x1080) echo "$SETTLE_WARMUP $((5 * FRAMES_X))" ;;
    *) echo "$SETTLE_WARMUP $((3 * FRAMES_X))" ;;
    esac
}
run() {  # label plugin scene size [--set ...]; WARMUP=N overrides the warm-up frames
    local label="$1" plugin="$2" scene="$3" size="$4"
    shift 4
    read -r warm frames < <(frames_for "$size")
    warm="${WARMUP:-$warm}"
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
HD=1920x1080
[ "$SMOKE" = 1 ] && SIZES=(320x180) && BIG=320x180 && HD=320x180

if [ "$SWEEP" = 1 ]; then
    echo "== frame-time sweep: looks, switches, materials, each held $([ "$SMOKE" = 1 ] && echo 2 || echo 8) frames (in $SWEEPS)"
    SWEEP_SIZES=(640x360 1920x1080)
    [ "$SMOKE" = 1 ] && SWEEP_SIZES=(320x180)
    for size in "${SWEEP_SIZES[@]}"; do
        for build in after before; do
            plugin="$FX"
            if [ "$build" = before ]; then
                [ -n "$BASELINE" ] || continue
                plugin="$BASELINE"
            fi
            printf '   %-28s %-10s ' "sweep, $build" "$size"
            MESA_SHADER_CACHE_DISABLE=true FX_DEMO_CLOCK=1 "$BENCH" "$plugin" --label "$build" --scene demo:figure \
                --size "$size" --warmup "$([ "$SMOKE" = 1 ] && echo 1 || echo 8)" --sweep \
                --hold "$([ "$SMOKE" = 1 ] && echo 2 || echo 8)" >>"$SWEEPS"
            tail -n 1 "$SWEEPS" | /usr/bin/python3 -c \
                'import json,sys,statistics as s; r=json.load(sys.stdin); c=r["cpu_ms"]; print("cpu median %.1f ms, worst %.1f ms: %.2fx" % (s.median(c), max(c), max(c) / s.median(c)))'
        done
    done
fi

[ "$SWEEP_ONLY" = 1 ] || {
[ "$ALPHA_ONLY" = 1 ] || {
echo "== frame times through plugMain (results in $RESULTS)"
for size in "${SIZES[@]}"; do
    run "pass-through" "$PT" demo:figure "$size"
    for look in "Hex Color" "Line Screen" "Crackle"; do
        run "$look" "$FX" demo:figure "$size" --set "Mode=$look"
    done
done
run "Hex Color, still scene" "$FX" demo:still "$HD"
for size in $(printf '%s\n' "$HD" "$BIG" | uniq); do
    run "Motion_Mode=Motion" "$FX" demo:figure "$size" --set Motion_Mode=Motion
    run "Studio_3D=1" "$FX" demo:figure "$size" --set Studio_3D=1
    run "Scope=Person" "$FX" demo:figure "$size" --set Scope=Person
done
# Material other than None draws debris once the debris layer exists; until then it costs nothing extra.
run "Material=Auto (debris)" "$FX" demo:figure "$HD" --set Motion_Mode=Motion --set Material=Auto
for scale in Full 75% 50%; do
    run "Render_Scale=$scale" "$FX" demo:figure "$BIG" --set "Render_Scale=$scale"
done
}  # not --alpha-only

echo "== Qor Alpha at $HD: each mode, the flicker of its matte, the network against the CPU (in $ALPHA_JSON)"
# The network's programs are all built at the host's initialisation here, so every measured frame
# runs the network (a live host passes the picture through for the first frames instead).
for model in Square Landscape; do
    FX_BUILD_AT_INIT=1 run "Qor Alpha: Person, ${model,,}" "$ALPHA" demo:figure "$HD" --set Mode=Person \
        --set "Model=$model"
done
# The stage scene is a fixed camera; a short learning time has the plate before the warm-up ends.
run "Qor Alpha: Background" "$ALPHA" demo:stage "$HD" --set Mode=Background --set Learn_Time=0.1
run "Qor Alpha: Key" "$ALPHA" demo:figure "$HD" --set Mode=Key
run "Qor Alpha: Key, grow and feather" "$ALPHA" demo:figure "$HD" --set Mode=Key --set Grow=0.25 --set Feather=0.25
: >"$ALPHA_JSON"
for model in Square Landscape; do
    FX_BUILD_AT_INIT=1 "$BUILD_DIR/bench/alpha_flicker" "$ALPHA" --picture "$PHOTO" --label "Person, ${model,,}" \
        --warmup "$([ "$SMOKE" = 1 ] && echo 4 || echo 30)" --frames 60 --set Mode=Person --set "Model=$model" \
        >>"$ALPHA_JSON"
    tail -n 1 "$ALPHA_JSON" | /usr/bin/python3 -c \
        'import json,sys; r=json.load(sys.stdin); print("   flicker, %-20s mean %.2f, worst %.2f levels per frame" % (r["label"], r["mean_change_levels"], r["worst_change_levels"]))'
done
# The whole network on the photograph against its CPU evaluation: the net tests print the agreement.
"$BUILD_DIR/tests/alpha/net/alpha_net_gl_tests" --gtest_filter='PersonNetWhole.*' |
    /usr/bin/python3 -c '
import json, re, sys
for line in sys.stdin:
    m = re.match(r"(\w+): .*mask agrees on (\d+) of (\d+) pixels, probability within ([0-9.e+-]+)", line)
    if m:
        print(json.dumps({"label": "matte at 0.5, " + m.group(1), "agree": int(m.group(2)), "pixels": int(m.group(3)),
                          "max_probability_error": float(m.group(4))}))
        sys.stderr.write("   matte at 0.5, %-12s %s of %s pixels agree with the CPU evaluation\n" % m.group(1, 2, 3))
' >>"$ALPHA_JSON"
# The network alone, apart from the effect around it: Init, its build steps and Run per frame.
"$BUILD_DIR/bench/alpha_net_bench" "$([ "$SMOKE" = 1 ] && echo 2 || echo 30)" | sed 's/^/   network: /'

if [ "$DEBRIS" = 1 ]; then
    # Pieces only leave a matted body: Scope "Person". The warm-up outlasts the longest life of a
    # piece (3 s x 1.4 for Leaf Paper) at the bench's 30 frames per second, so the layer is full.
    DEBRIS_WARMUP=128
    ALL_MATERIALS=("Fragment" "Solid" "Leaf Paper" "Water" "Viscous" "Gas Fire" "Light" "Sparks" "Sand Dust" "Digital")
    MATERIALS=("${ALL_MATERIALS[@]}")
    DEBRIS_SIZES=(1920x1080)
    [ "$QUICK" = 1 ] && DEBRIS_SIZES=(640x360)
    [ "$SMOKE" = 1 ] && DEBRIS_SIZES=(320x180) && DEBRIS_WARMUP=8 && MATERIALS=("Leaf Paper" "Gas Fire")
    echo "== debris with real pieces: Scope=Person, $DEBRIS_WARMUP warm-up frames (pieces per pixel in $PIECES)"
    # What debris adds is measured against the same setting without it on the same frames of the
    # clip: the figure's pose, and with it the person's share of the frame, changes over the warm-up.
    BASE_SIZES=("${DEBRIS_SIZES[@]}")
    [ "$QUICK" = 0 ] && BASE_SIZES+=(3840x2160)
    for size in "${BASE_SIZES[@]}"; do
        WARMUP=$DEBRIS_WARMUP run "Debris: None" "$FX" demo:figure "$size" --set Scope=Person --set Material=None
    done
    # Render Scale Auto draws the layer at the render size, so 8K should cost little more than 4K:
    # one material at both sizes (the full run only; a warm-up frame at 8K takes seconds here).
    if [ "$QUICK" = 0 ]; then
        for size in 3840x2160 7680x4320; do
            WARMUP=$DEBRIS_WARMUP run "Debris: Leaf Paper" "$FX" demo:figure "$size" --set Scope=Person \
                --set "Material=Leaf Paper"
        done
    fi
    for size in "${DEBRIS_SIZES[@]}"; do
        for material in "${MATERIALS[@]}"; do
            WARMUP=$DEBRIS_WARMUP run "Debris: $material" "$FX" demo:figure "$size" --set Scope=Person \
                --set "Material=$material"
            # The same frames in-process, counting the piece quads each pixel runs (by the option's
            # index: None and Auto come first).
            index=2
            for m in "${ALL_MATERIALS[@]}"; do [ "$m" = "$material" ] && break; index=$((index + 1)); done
            FX_DEMO_CLOCK=1 "$BUILD_DIR/bench/debris_bins" --size "$size" --warmup "$DEBRIS_WARMUP" --frames 3 \
                --set Scope=1 --set "Material=$index" |
                /usr/bin/python3 -c 'import json,sys; r=json.load(sys.stdin); r["material"]=sys.argv[1]; r["label"]="Debris: "+sys.argv[1]; print(json.dumps(r)); sys.stderr.write("   %-28s pieces per pixel %.2f (%.2f within reach), at most %d on a pixel, %.0f%% of pixels\n" % (sys.argv[1], r["pieces_per_pixel"], r["in_reach_per_pixel"], r["pixel_max"], 100 * r["pixels_used"]))' \
                    "$material" >>"$PIECES"
        done
    done
fi

if [ "$PEERS" = 1 ]; then
    echo "== CPU halftone peers at $HD (when installed)"
    PICTURE="$OUT/figure-$HD.png"
    [ -s "$PICTURE" ] || "$BUILD_DIR/tools/fxhost" render -y "$PT" --in demo:figure --size "$HD" --frames 1 \
        --out "$PICTURE" --quiet >/dev/null
    /usr/bin/python3 "$ROOT/bench/peers.py" --picture "$PICTURE" --size "$HD" --frames $((10 * FRAMES_X)) \
        --out "$PEERS_JSON"
fi

VIDEO_JSON="$OUT/video.json"
[ "$ALPHA_ONLY" = 1 ] || rm -f "$VIDEO_JSON" "$OUT/pipe-bound.json"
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
    echo "== video: fxhost with the pass-through plugin against the RGBA pipe bound"
    BENCH_OUT="$OUT/pipe-bound" "$ROOT/bench/pipe_bound.sh" --runs 3 \
        --host "fxhost=$BUILD_DIR/tools/fxhost:$BUILD_DIR/plugins/passthrough.so" --out "$OUT/pipe-bound.json"
    echo "== chain: Qor Alpha Person + Qor Dotweaver at 1080p, and against the RGBA pipe bound"
    BENCH_OUT="$OUT/chain" "$ROOT/bench/chain_bench.sh" --build "$BUILD_DIR" --out "$OUT/chain.json"
fi

}  # not --sweep

echo "== report"
if [ "$SWEEP_ONLY" = 1 ]; then
    /usr/bin/python3 "$ROOT/bench/report.py" --sweep "$SWEEPS" --out-dir "$REPORT_DIR" >/dev/null
else
    /usr/bin/python3 "$ROOT/bench/report.py" --results "$RESULTS" --video "$VIDEO_JSON" --pieces "$PIECES" \
        --peers "$PEERS_JSON" --sweep "$SWEEPS" --pipe-bound "$OUT/pipe-bound.json" --alpha "$ALPHA_JSON" \
        --out-dir "$REPORT_DIR" --work "$OUT" $([ "$ALPHA_ONLY" = 1 ] && echo --alpha-again) >/dev/null
fi

if [ "$SHADERS" = 1 ]; then
    echo "== shader cost"
    BENCH_BUILD_DIR="$BUILD_DIR" BENCH_OUT="$OUT" "$ROOT/bench/shader-cost.sh" --out "$REPORT_DIR/SHADER-COST.md" \
        --pieces "$PIECES"
fi
echo "== done: $REPORT_DIR/RESULTS.md, $REPORT_DIR/frame-time.png$([ "$SHADERS" = 1 ] && echo ", $REPORT_DIR/SHADER-COST.md")"
