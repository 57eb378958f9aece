#!/usr/bin/env bash
# The main job on a fresh Debian 12 machine: installs what is missing, builds, and renders the
# built-in demo scenes through the plugin into demo-out/:
#   still-hex-color.png, still-line-screen.png, still-crackle.png  one still per look
#   sheet.png                                                        every look against four sizes
#   figure.mp4, figure-motion.mp4                                    3 s of the moving figure, the
#                                                                    default look and the motion reveal
#   figure-debris.mp4, still-debris.png                              the moving figure shedding debris
#   sheet-materials.png                                              every debris material
#   footage.mp4, footage-debris.png                                  footage without alpha (the figure
#                                                                    over the still scene), matted by
#                                                                    background subtraction, shedding debris
#   stage-chain.png                                                  a chain on opaque footage (demo:stage):
#                                                                    the picture, Qor Alpha's matte, and
#                                                                    Qor Dotweaver's debris on the person
# With --docs it also refreshes the README's screenshots in docs/images/.
set -euo pipefail
cd "$(dirname "$0")/.."

docs=0
for arg in "$@"; do
    case "$arg" in
    --docs) docs=1 ;;
    *) echo "usage: scripts/demo.sh [--docs]" >&2; exit 2 ;;
    esac
done

scripts/install-deps.sh
scripts/build.sh

BUILD_DIR="${BUILD_DIR:-build}"
FXHOST="$BUILD_DIR/tools/fxhost"
PLUGIN="$BUILD_DIR/plugins/QorDotweaver.so"
OUT=demo-out
mkdir -p "$OUT"

# fxhost makes the shader clock follow the host's timeline, so every run gives the same pictures;
# -y replaces the pictures of an earlier run.

slug() { echo "$1" | tr 'A-Z ' 'a-z-'; }

for look in "Hex Color" "Line Screen" "Crackle"; do
    "$FXHOST" render -y "$PLUGIN" --in demo:still --out "$OUT/still-$(slug "$look").png" --set "Mode=$look"
done
"$FXHOST" sheet -y "$PLUGIN" --in demo:still --size 320x180 --out "$OUT/sheet.png"
"$FXHOST" render -y "$PLUGIN" --in demo:figure --size 640x360 --fps 30 --frames 90 --out "$OUT/figure.mp4"
"$FXHOST" render -y "$PLUGIN" --in demo:figure --size 640x360 --fps 30 --frames 90 --out "$OUT/figure-motion.mp4" \
    --set Motion_Mode=Motion
# Debris breaks off the moving silhouette, so it needs the person mask and a moving figure. Its draw
# pass visits all 96 pieces in every pixel, which a machine without a GPU feels: these renders are
# smaller than the others.
DEBRIS=(--set Scope=Person --set "Material=Leaf Paper" --set Debris=1)
"$FXHOST" render -y "$PLUGIN" --in demo:figure --size 320x180 --fps 30 --frames 90 --out "$OUT/figure-debris.mp4" \
    "${DEBRIS[@]}"
"$FXHOST" render -y "$PLUGIN" --in demo:figure --size 320x180 --fps 30 --frames 30 --out "$OUT/still-debris.png" \
    "${DEBRIS[@]}"
"$FXHOST" sheet -y "$PLUGIN" --in demo:figure --size 128x72 --fps 30 --frames 20 --rows Material --cols Debris=1 \
    --set Scope=Person --out "$OUT/sheet-materials.png"

# Footage without alpha: the figure laid over the still scene, flattened into an ordinary clip, then
# matted again by background subtraction (--matte bg). The figure enters after one second, which the
# background model learns from.
PASSTHROUGH="$BUILD_DIR/plugins/passthrough.so"
FOOT="$OUT/footage-parts"
mkdir -p "$FOOT"
"$FXHOST" render -y --plugin "$PASSTHROUGH" --in demo:still --size 320x180 --out "$FOOT/background.png" -q
"$FXHOST" render -y --plugin "$PASSTHROUGH" --in demo:figure --size 320x180 --fps 30 --frames 60 \
    --out "$FOOT/figure%03d.png" -q
ffmpeg -v error -nostdin -y -loop 1 -framerate 30 -i "$FOOT/background.png" -framerate 30 -i "$FOOT/figure%03d.png" \
    -filter_complex "[1]setpts=PTS+1/TB[f];[0][f]overlay=eof_action=pass,format=yuv420p" -t 3 -c:v libx264 -crf 16 \
    "$OUT/footage.mp4"
MATTE=(--matte bg --matte-learn 30)
"$FXHOST" render -y "$PLUGIN" --in "$OUT/footage.mp4" "${MATTE[@]}" "${DEBRIS[@]}" --frames 75 \
    --out "$OUT/footage-debris.png" -q

# A chain as a host's layer runs it, on footage without alpha: Qor Alpha finds the person with its
# network, Qor Dotweaver takes the person from the alpha Qor Alpha writes and sheds debris from it.
# The picture, the matte and the result at frame 44, side by side; the result over the picture, as a
# host composites the layer over the one below.
ALPHA="$BUILD_DIR/plugins/QorAlpha.so"
STAGE="$OUT/stage-parts"
mkdir -p "$STAGE"
STAGE_AT=(--in demo:stage --size 320x180 --fps 30 --frames 45)
"$FXHOST" render -y "${STAGE_AT[@]}" --fx "$PASSTHROUGH" --out "$STAGE/picture.png" -q
"$FXHOST" render -y "${STAGE_AT[@]}" --fx "$ALPHA" --set Mode=Person --set View=Matte --out "$STAGE/matte.png" -q
"$FXHOST" render -y "${STAGE_AT[@]}" --fx "$ALPHA" --set Mode=Person --fx "$PLUGIN" "${DEBRIS[@]}" \
    --out "$STAGE/debris.png" -q
stage_chain() {
    ffmpeg -v error -nostdin -y -i "$STAGE/picture.png" -i "$STAGE/matte.png" -i "$STAGE/debris.png" \
        -filter_complex "[0][2]overlay=format=rgb[after];[0][1][after]hstack=3" -frames:v 1 "$1"
}
stage_chain "$OUT/stage-chain.png"

if [ "$docs" -eq 1 ]; then
    stage_chain docs/images/stage-chain.png
    # Small pictures for the README; the cell size is raised so the screens still read at 480 px.
    IMAGES=docs/images
    mkdir -p "$IMAGES"
    for look in "Hex Color" "Line Screen" "Crackle"; do
        "$FXHOST" render -y "$PLUGIN" --in demo:still --size 480x270 --out "$IMAGES/look-$(slug "$look").png" \
            --set "Mode=$look" --set Size=24
    done
    "$FXHOST" render -y "$PLUGIN" --in demo:figure --size 480x270 --fps 30 --frames 66 --out "$IMAGES/figure-motion.png" \
        --set Motion_Mode=Motion --set Size=24 -q
    "$FXHOST" sheet -y "$PLUGIN" --in demo:still --size 160x90 --cols Size=10,20,30,40 --out "$IMAGES/sheet.png"
    "$FXHOST" render -y "$PLUGIN" --in demo:figure --size 320x180 --fps 30 --frames 30 --out "$IMAGES/figure-debris.png" \
        "${DEBRIS[@]}" -q
    # Before, the matte, after: frame 74 of the footage, its matte as grey, and the render.
    ffmpeg -v error -nostdin -y -i "$OUT/footage.mp4" -vf "select=eq(n\\,74)" -frames:v 1 "$FOOT/before.png"
    "$FXHOST" render -y --in "$OUT/footage.mp4" "${MATTE[@]}" --matte-preview --frames 75 --out "$FOOT/matte.png" -q
    ffmpeg -v error -nostdin -y -i "$FOOT/before.png" -i "$FOOT/matte.png" -i "$OUT/footage-debris.png" \
        -f lavfi -i color=black:s=320x180 -filter_complex "[3][2]overlay=format=rgb[after];[0][1][after]hstack=3" \
        -frames:v 1 "$IMAGES/footage-matte.png"
fi

echo
echo "Demo pictures and videos are in $OUT/:"
ls -l "$OUT"
