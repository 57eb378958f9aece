#!/usr/bin/env bash
# A chain as a host's layer runs it: Qor Alpha ("Person") before Qor Dotweaver, through fxhost, at
# 1080p. Two measurements:
#   frame time  each row renders one picture of demo:stage (the figure on a stage, opaque) for N
#               frames and reports fxhost's own frames per second as milliseconds per frame: the
#               pass-through plugin (the host's upload and read-back), Qor Alpha alone, Qor Dotweaver
#               alone, the chain with Qor Dotweaver's defaults, and the chain with Scope "Person"
#               and a debris material;
#   pipe bound  the chain on a clip of demo:stage against ffmpeg decoding the clip to raw RGBA into a
#               pipe and a second ffmpeg encoding it with fxhost's settings (as bench/pipe_bound.sh
#               does for one plugin): bound time / fxhost time, wall and CPU, median of the runs.
#
#   bench/chain_bench.sh                       build/'s fxhost, 30 frames per row, 3 pipe-bound runs
#   bench/chain_bench.sh --frames 10 --runs 1 --size 960x540 --build build-bench --out chain.json
#
# Its pictures and clips go to BENCH_OUT (default build-bench/chain).
set -euo pipefail
cd "$(dirname "$0")/.."
OUT="${BENCH_OUT:-build-bench/chain}"
BUILD=build
FRAMES=30
RUNS=3
SIZE=1920x1080
SECONDS_LONG=2
FPS=30
JSON=""
while [ $# -gt 0 ]; do
    case "$1" in
    --frames) [ $# -ge 2 ] || { echo "chain_bench.sh: --frames needs a number" >&2; exit 2; }; FRAMES="$2"; shift 2 ;;
    --runs) [ $# -ge 2 ] || { echo "chain_bench.sh: --runs needs a number" >&2; exit 2; }; RUNS="$2"; shift 2 ;;
    --size) [ $# -ge 2 ] || { echo "chain_bench.sh: --size needs WxH" >&2; exit 2; }; SIZE="$2"; shift 2 ;;
    --build) [ $# -ge 2 ] || { echo "chain_bench.sh: --build needs a folder" >&2; exit 2; }; BUILD="$2"; shift 2 ;;
    --out) [ $# -ge 2 ] || { echo "chain_bench.sh: --out needs a file name" >&2; exit 2; }; JSON="$2"; shift 2 ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    *) echo "chain_bench.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
FXHOST="$BUILD/tools/fxhost"
ALPHA="$BUILD/plugins/QorAlpha.so"
DOT="$BUILD/plugins/QorDotweaver.so"
PASS="$BUILD/plugins/passthrough.so"
for f in "$FXHOST" "$ALPHA" "$DOT" "$PASS"; do
    [ -e "$f" ] || { echo "chain_bench.sh: $f is not built" >&2; exit 2; }
done
command -v ffmpeg >/dev/null || { echo "chain_bench.sh: needs ffmpeg" >&2; exit 2; }
mkdir -p "$OUT"
W=${SIZE%x*}
H=${SIZE#*x}

PICTURE="$OUT/stage-$SIZE.png"
"$FXHOST" render -y -q --plugin "$PASS" --in demo:stage --size "$SIZE" --at 1.5 --out "$PICTURE" >/dev/null

PERSON=(--fx "$ALPHA" --set Mode=Person)
declare -a NAMES ROWS
NAMES+=("pass-through");                         ROWS+=("--fx $PASS")
NAMES+=("Qor Alpha Person");                     ROWS+=("--fx $ALPHA --set Mode=Person")
NAMES+=("Qor Dotweaver default");                ROWS+=("--fx $DOT")
NAMES+=("chain: Alpha Person + Dotweaver");      ROWS+=("--fx $ALPHA --set Mode=Person --fx $DOT")
NAMES+=("chain + Scope Person, Leaf Paper");     ROWS+=("--fx $ALPHA --set Mode=Person --fx $DOT --set Scope=Person --set Material=1 --set Debris=1")

# fxhost's summary: "wrote ... (WxH, N frames in S s, F fps)".
fps_of() { sed -n 's/.* \([0-9.]*\) fps)$/\1/p'; }

echo "frame time at $SIZE"
echo "(fxhost render of one picture for $FRAMES frames: upload, the effects, read-back; milliseconds per frame)"
json="{\"size\":\"$SIZE\",\"frames\":$FRAMES,\"rows\":["
sep=""
for i in "${!NAMES[@]}"; do
    # shellcheck disable=SC2086 # the row is a list of words without blanks inside them
    line=$("$FXHOST" render -y -q --in "$PICTURE" --frames "$FRAMES" --out "$OUT/row-$i.png" ${ROWS[$i]})
    fps=$(echo "$line" | fps_of)
    ms=$(awk -v f="$fps" 'BEGIN { printf "%.1f", (f > 0 ? 1000 / f : 0) }')
    printf '  %-36s %8s ms  (%s fps)\n' "${NAMES[$i]}" "$ms" "$fps"
    json+="$sep{\"name\":\"${NAMES[$i]}\",\"ms_per_frame\":$ms,\"fps\":$fps}"
    sep=","
done
json+="]"

CLIP="$OUT/stage-$SIZE-${SECONDS_LONG}s.mp4"
[ -s "$CLIP" ] || "$FXHOST" render -y -q --plugin "$PASS" --in demo:stage --size "$SIZE" --fps "$FPS" \
    --duration "$SECONDS_LONG" --out "$CLIP" >/dev/null
ENC="-c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p -fps_mode passthrough -movflags +faststart"
BOUND="ffmpeg -v error -nostdin -i $(printf %q "file:$CLIP") -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt rgba pipe:1 |
 ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt rgba -s ${W}x$H -r $FPS -i pipe:0 $ENC $(printf %q "$OUT/bound.mp4")"
HOST="$(printf '%q ' "$FXHOST" render -y --quiet --in "$CLIP" --out "$OUT/chain.mp4" "${PERSON[@]}" --fx "$DOT")"

measure() {
    /usr/bin/python3 - "$1" <<'PY'
import resource, subprocess, sys, time
t0 = time.monotonic()
subprocess.run(["bash", "-o", "pipefail", "-c", sys.argv[1]], check=True, stdout=subprocess.DEVNULL)
wall = time.monotonic() - t0
ru = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.3f %.3f" % (wall, ru.ru_utime + ru.ru_stime))
PY
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "pipe bound: $CLIP ($SIZE, $SECONDS_LONG s at $FPS fps, H.264); $RUNS runs, interleaved"
BW=(); BC=(); HW=(); HC=()
for ((run = 1; run <= RUNS; ++run)); do
    read -r w c < <(measure "$BOUND"); BW+=("$w"); BC+=("$c")
    read -r hw hc < <(measure "$HOST"); HW+=("$hw"); HC+=("$hc")
    echo "  run $run: bound ${w}s wall ${c}s cpu, chain ${hw}s wall ${hc}s cpu"
done
bw=$(median "${BW[@]}"); bc=$(median "${BC[@]}"); hw=$(median "${HW[@]}"); hc=$(median "${HC[@]}")
rw=$(awk -v a="$bw" -v b="$hw" 'BEGIN { printf "%.3f", a / b }')
rc=$(awk -v a="$bc" -v b="$hc" 'BEGIN { printf "%.3f", a / b }')
printf '  %-12s %8s %8s\n' "" "wall s" "cpu s"
printf '  %-12s %8s %8s\n' "bound" "$bw" "$bc"
printf '  %-12s %8s %8s   ratio %s (wall), %s (cpu)\n' "chain" "$hw" "$hc" "$rw" "$rc"
json+=",\"pipe_bound\":{\"clip\":\"$SIZE, $SECONDS_LONG s at $FPS fps\",\"runs\":$RUNS,\"bound\":{\"wall_s\":$bw,\"cpu_s\":$bc},"
json+="\"chain\":{\"wall_s\":$hw,\"cpu_s\":$hc,\"ratio_wall\":$rw,\"ratio_cpu\":$rc}}}"
[ -z "$JSON" ] || echo "$json" > "$JSON"
