#!/usr/bin/env bash
# The plugin's fragment programs as the GL driver compiled them, compiled again by Mesa's AMD Vulkan
# compiler (null device, RDNA2 and GCN families), with an estimated frame time per setting and for
# Qor Alpha's modes at 1080p, written to the file --out names (default: SHADER-COST.md in the work
# folder). --pieces takes the pieces per
# pixel bench/run.sh measured, to price the debris draw. Builds in BENCH_BUILD_DIR (default
# build-bench/), never the checkout's build/. Installs what it needs (mesa-vulkan-drivers,
# libvulkan-dev, glslang-tools, spirv-tools, apitrace) when it is missing.
#   bench/shader-cost.sh [--out FILE] [--pieces FILE]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD_DIR="${BENCH_BUILD_DIR:-build-bench}"
if [ "$(realpath -m "$BUILD_DIR")" = "$(realpath -m "$ROOT/build")" ]; then
    echo "bench/shader-cost.sh: BENCH_BUILD_DIR must not be the checkout's build/" >&2
    exit 2
fi
WORK="${BENCH_OUT:-$BUILD_DIR/bench}/shader-cost"
REPORT="$WORK/../SHADER-COST.md"
PIECES=""
while [ $# -gt 0 ]; do
    case "$1" in
    --out) [ $# -ge 2 ] || { echo "bench/shader-cost.sh: --out needs a file" >&2; exit 2; }; REPORT="$2"; shift 2 ;;
    --pieces) [ $# -ge 2 ] || { echo "bench/shader-cost.sh: --pieces needs a file" >&2; exit 2; }; PIECES="$2"; shift 2 ;;
    -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
    *) echo "bench/shader-cost.sh: unknown option $1" >&2; exit 2 ;;
    esac
done

. "$ROOT/scripts/lib/ensure-packages.sh"
ensure_packages "shader-cost" mesa-vulkan-drivers libvulkan-dev glslang-tools spirv-tools apitrace apitrace-tracers

. "$ROOT/scripts/lib/ccache.sh"
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target QorDotweaver QorAlpha fxbench vkstats >/dev/null
FX="$BUILD_DIR/plugins/QorDotweaver.so"
ALPHA="$BUILD_DIR/plugins/QorAlpha.so"
# SHADER_COST_REUSE=1 keeps the traces of an earlier run and only recompiles and reports.
[ "${SHADER_COST_REUSE:-0}" = 1 ] || rm -rf "$WORK"
mkdir -p "$WORK"

# key|label|settings: traced at 640x360 (the fixed-width field passes are 480 wide). The traced
# frame follows a warm-up of 24 frames, long enough for the plugin to build and draw the programs a
# settled show draws (the main program's variant, the material's own debris draw).
SETTINGS=(
    "default|Hex Color (default look)|"
    "line|Line Screen|--set Mode=Line Screen"
    "crackle|Crackle|--set Mode=Crackle"
    "motion|Motion_Mode=Motion|--set Motion_Mode=Motion"
    "studio|Studio_3D=1|--set Studio_3D=1"
    "person|Scope=Person|--set Scope=Person"
    "volume|Volume_3D=1|--set Volume_3D=1"
    "debris|Material=Auto (debris)|--set Motion_Mode=Motion --set Material=Auto"
)
# Each material with Scope "Person", priced with the pieces per pixel measured for it.
for material in "Fragment" "Solid" "Leaf Paper" "Water" "Viscous" "Gas Fire" "Light" "Sparks" "Sand Dust" "Digital"; do
    SETTINGS+=("debris-${material// /-}|Debris: $material|--set Scope=Person --set Material=$material")
done
# "--set A=B --set C=D" -> args, one argument per value (values may hold spaces)
split_sets() {
    args=()
    [ -n "$1" ] || return 0
    local rest="${1#--set }" value
    while [ -n "$rest" ]; do
        value="${rest%% --set *}"
        args+=(--set "$value")
        [ "$value" = "$rest" ] && break
        rest="${rest#* --set }"
    done
}
sets_json() {
    printf '%s\n' "${args[@]}" | /usr/bin/python3 -c 'import json,sys; a=sys.stdin.read().split("\n")[:-1]; print(json.dumps([v for i, v in enumerate(a) if i % 2 == 1]))'
}
json="["
for entry in "${SETTINGS[@]}"; do
    IFS='|' read -r key label sets <<<"$entry"
    split_sets "$sets"
    mkdir -p "$WORK/capture-$key"
    if [ "${SHADER_COST_REUSE:-0}" != 1 ] || [ ! -s "$WORK/$key.dump" ]; then
        echo "   tracing $label"
        MESA_SHADER_CAPTURE_PATH="$WORK/capture-$key" FX_DEMO_CLOCK=1 \
            apitrace trace --api gl -o "$WORK/$key.trace" "$BUILD_DIR/bench/fxbench" "$FX" --size 640x360 \
            --warmup 24 --frames 1 "${args[@]}" >/dev/null 2>"$WORK/$key.log"
        apitrace dump --color=never "$WORK/$key.trace" >"$WORK/$key.dump"
        rm -f "$WORK/$key.trace"
    fi
    json+="$([ "$json" = "[" ] || echo ,)[\"$key\",\"$label\",$(sets_json)]"
done
echo "$json]" >"$WORK/settings.json"

# Qor Alpha's modes: key|label|scene|settings, traced at 1080p, where its targets are set. Every
# network program is built at the host's initialisation, so the traced frame runs the network.
ALPHA_SETTINGS=(
    "alpha-person-square|Qor Alpha: Person, square|demo:figure|--set Mode=Person --set Model=Square"
    "alpha-person-landscape|Qor Alpha: Person, landscape|demo:figure|--set Mode=Person --set Model=Landscape"
    "alpha-background|Qor Alpha: Background|demo:stage|--set Mode=Background --set Learn_Time=0.1"
    "alpha-key|Qor Alpha: Key|demo:figure|--set Mode=Key"
)
json="["
for entry in "${ALPHA_SETTINGS[@]}"; do
    IFS='|' read -r key label scene sets <<<"$entry"
    split_sets "$sets"
    mkdir -p "$WORK/capture-$key"
    if [ "${SHADER_COST_REUSE:-0}" != 1 ] || [ ! -s "$WORK/$key.dump" ]; then
        echo "   tracing $label"
        MESA_SHADER_CAPTURE_PATH="$WORK/capture-$key" FX_DEMO_CLOCK=1 FX_BUILD_AT_INIT=1 \
            apitrace trace --api gl -o "$WORK/$key.trace" "$BUILD_DIR/bench/fxbench" "$ALPHA" --scene "$scene" \
            --size 1920x1080 --warmup 12 --frames 1 "${args[@]}" >/dev/null 2>"$WORK/$key.log"
        apitrace dump --color=never "$WORK/$key.trace" >"$WORK/$key.dump"
        rm -f "$WORK/$key.trace"
    fi
    json+="$([ "$json" = "[" ] || echo ,)[\"$key\",\"$label\",$(sets_json)]"
done
echo "$json]" >"$WORK/alpha-settings.json"

/usr/bin/python3 "$ROOT/bench/shader_cost.py" --work "$WORK" --vkstats "$BUILD_DIR/bench/vkstats" \
    --settings "$WORK/settings.json" --alpha-settings "$WORK/alpha-settings.json" --pieces "$PIECES" \
    --out "$REPORT" >/dev/null
echo "   wrote $REPORT"
