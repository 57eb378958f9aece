#!/usr/bin/env bash
# fxhost with the pass-through plugin against the RGBA pipe bound: ffmpeg decoding the same clip to
# raw RGBA into a pipe and a second ffmpeg encoding it with the settings fxhost uses. Both do the
# decode, the RGBA conversion both ways and the encode; what fxhost adds on top (upload, plugin call,
# read-back, its own copies) is what the ratio shows. Reported as bound time / fxhost time (1.0 = as
# fast as the bound), from wall time and from CPU time (all processes), median of the runs. On a
# software rasteriser the plugin's own full-frame draw is CPU time the bound never spends, so the
# CPU ratio stays below 1 however cheap the host is; with idle cores the threads hide it in wall time.
#
#   bench/pipe_bound.sh                                  build/'s fxhost, 1080p clip, 3 runs each
#   bench/pipe_bound.sh --host base=/path/fxhost:/path/passthrough.so --host new=build/tools/fxhost:build/plugins/passthrough.so
#   bench/pipe_bound.sh --runs 5 --seconds 4 --size 1920x1080 --out results.json
#
# The clip (testsrc2, H.264) and the outputs go to BENCH_OUT (default build-bench/pipe-bound).
set -euo pipefail
cd "$(dirname "$0")/.."
OUT="${BENCH_OUT:-build-bench/pipe-bound}"
RUNS=3
SECONDS_LONG=4
SIZE=1920x1080
FPS=30
JSON=""
HOSTS=()
while [ $# -gt 0 ]; do
    case "$1" in
    --host) [ $# -ge 2 ] || { echo "pipe_bound.sh: --host needs LABEL=FXHOST:PLUGIN" >&2; exit 2; }; HOSTS+=("$2"); shift 2 ;;
    --runs) [ $# -ge 2 ] || { echo "pipe_bound.sh: --runs needs a number" >&2; exit 2; }; RUNS="$2"; shift 2 ;;
    --seconds) [ $# -ge 2 ] || { echo "pipe_bound.sh: --seconds needs a number" >&2; exit 2; }; SECONDS_LONG="$2"; shift 2 ;;
    --size) [ $# -ge 2 ] || { echo "pipe_bound.sh: --size needs WxH" >&2; exit 2; }; SIZE="$2"; shift 2 ;;
    --out) [ $# -ge 2 ] || { echo "pipe_bound.sh: --out needs a file name" >&2; exit 2; }; JSON="$2"; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) echo "pipe_bound.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
[ ${#HOSTS[@]} -gt 0 ] || HOSTS=("fxhost=build/tools/fxhost:build/plugins/passthrough.so")
command -v ffmpeg >/dev/null || { echo "pipe_bound.sh: needs ffmpeg" >&2; exit 2; }
mkdir -p "$OUT"
W=${SIZE%x*}
H=${SIZE#*x}
CLIP="$OUT/testsrc2-$SIZE-${SECONDS_LONG}s.mp4"
[ -s "$CLIP" ] || ffmpeg -v error -nostdin -y -f lavfi -i "testsrc2=size=$SIZE:rate=$FPS:duration=$SECONDS_LONG" \
    -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p "$CLIP"

# The encoder settings fxhost uses for H.264 into .mp4 (tools/hostkit/VideoSink.cpp).
ENC="-c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p -fps_mode passthrough -movflags +faststart"
BOUND="ffmpeg -v error -nostdin -i $(printf %q "file:$CLIP") -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt rgba pipe:1 |
 ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt rgba -s ${W}x$H -r $FPS -i pipe:0 $ENC $(printf %q "$OUT/bound.mp4")"

# Wall and CPU seconds (user + system of every process the command starts) of one shell command.
measure() {
    /usr/bin/python3 - "$1" <<'PY'
import os, resource, subprocess, sys, time
t0 = time.monotonic()
subprocess.run(["bash", "-o", "pipefail", "-c", sys.argv[1]], check=True, stdout=subprocess.DEVNULL)
wall = time.monotonic() - t0
ru = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.3f %.3f" % (wall, ru.ru_utime + ru.ru_stime))
PY
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "clip: $CLIP ($SIZE, ${SECONDS_LONG} s at $FPS fps, H.264); $RUNS runs, interleaved"
declare -A WALL CPU
for ((run = 1; run <= RUNS; ++run)); do
    read -r w c < <(measure "$BOUND")
    WALL[bound]+="$w "; CPU[bound]+="$c "
    line="run $run: bound ${w}s wall ${c}s cpu"
    for spec in "${HOSTS[@]}"; do
        label=${spec%%=*}; rest=${spec#*=}; exe=${rest%%:*}; plugin=${rest#*:}
        read -r w c < <(measure "$(printf '%q ' "$exe" render -y --quiet --plugin "$plugin" --in "$CLIP" --out "$OUT/host-$label.mp4")")
        WALL[$label]+="$w "; CPU[$label]+="$c "
        line+=", $label ${w}s wall ${c}s cpu"
    done
    echo "$line"
done

bw=$(median ${WALL[bound]}); bc=$(median ${CPU[bound]})
json="{\"clip\":\"$SIZE, ${SECONDS_LONG} s at $FPS fps, H.264 (testsrc2)\",\"runs\":$RUNS,\"bound\":{\"wall_s\":$bw,\"cpu_s\":$bc}"
printf '%-12s %8s %8s %12s %12s\n' "" "wall s" "cpu s" "ratio(wall)" "ratio(cpu)"
printf '%-12s %8.2f %8.2f %12s %12s\n' bound "$bw" "$bc" 1.00 1.00
for spec in "${HOSTS[@]}"; do
    label=${spec%%=*}
    hw=$(median ${WALL[$label]}); hc=$(median ${CPU[$label]})
    rw=$(awk -v a="$bw" -v b="$hw" 'BEGIN { printf "%.2f", a / b }')
    rc=$(awk -v a="$bc" -v b="$hc" 'BEGIN { printf "%.2f", a / b }')
    printf '%-12s %8.2f %8.2f %12s %12s\n' "$label" "$hw" "$hc" "$rw" "$rc"
    json+=",\"$label\":{\"wall_s\":$hw,\"cpu_s\":$hc,\"ratio_wall\":$rw,\"ratio_cpu\":$rc}"
done
json+="}"
[ -z "$JSON" ] || echo "$json" >"$JSON"
