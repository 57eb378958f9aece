#!/usr/bin/env bash
# Qor Alpha's Windows DLL under Wine against its Linux build: its export and import tables, then
# fxhost.exe rendering a fixed still picture in Key (three views, with grow and feather, a blue key)
# and Background must give the Linux build's pixels. Both sides run Mesa llvmpipe with the demo
# clock; the tolerance is scripts/test-win.sh's (2 of 255 on any channel, 0.1 % of pixels off by
# more than 1).
#
# Usage: tests/win/alpha-wine.sh --linux-fxhost PATH --linux-plugin PATH
#   Needs the Windows build (scripts/build-win.sh) in WIN_BUILD_DIR (default build-win); shares its
#   Wine prefix and lock with scripts/test-win.sh. WINE_TIMEOUT: seconds per Wine command (120).
# Ends with "N passed, N failed"; exits 1 when anything failed, never passes silently.
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT="$PWD"
WIN_BUILD_DIR="${WIN_BUILD_DIR:-build-win}"
WINE_TIMEOUT="${WINE_TIMEOUT:-120}"
linux_fxhost=""
linux_plugin=""
while [ $# -gt 0 ]; do
    case "$1" in
        --linux-fxhost) linux_fxhost="$2"; shift ;;
        --linux-plugin) linux_plugin="$2"; shift ;;
        -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
        *) echo "alpha-wine: unknown argument '$1' (see --help)" >&2; exit 2 ;;
    esac
    shift
done

passed=0
failed=0
pass() { echo "PASS: $*"; passed=$((passed + 1)); }
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
    exit $?
}
abort() {
    fail "$*"
    finish
}

for tool in x86_64-w64-mingw32-objdump wine Xvfb timeout flock c++; do
    command -v "$tool" >/dev/null || abort "missing tool $tool (run scripts/install-win-deps.sh)"
done
WINESERVER="$(command -v wineserver || true)"
for candidate in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver; do
    [ -n "$WINESERVER" ] || { [ -x "$candidate" ] && WINESERVER="$candidate"; }
done
[ -n "$WINESERVER" ] || abort "wineserver not found (package wine64)"
[ -x "$linux_fxhost" ] || abort "Linux fxhost not found: '$linux_fxhost' (--linux-fxhost)"
[ -f "$linux_plugin" ] || abort "Linux plugin not found: '$linux_plugin' (--linux-plugin)"
dll="$ROOT/$WIN_BUILD_DIR/plugins/QorAlpha.dll"
fxhost_exe="$ROOT/$WIN_BUILD_DIR/tools/fxhost.exe"
for f in "$dll" "$fxhost_exe"; do
    [ -f "$f" ] || abort "missing Windows build output $f (run scripts/build-win.sh)"
done

# The Wine prefix and outputs are scripts/test-win.sh's too: one run at a time.
exec 8>"$ROOT/$WIN_BUILD_DIR/test-win.lock"
flock -w 1200 8 || abort "another Wine test held $WIN_BUILD_DIR/test-win.lock for more than 1200 s"
out="$ROOT/$WIN_BUILD_DIR/alpha-test-output"
rm -rf "$out"
mkdir -p "$out"
png_tool="$ROOT/$WIN_BUILD_DIR/test-tools/png_tool"
if [ ! -x "$png_tool" ] || [ "$ROOT/tests/win/png_tool.cpp" -nt "$png_tool" ]; then
    mkdir -p "$(dirname "$png_tool")"
    c++ -O2 -std=c++17 -isystem /usr/include/stb "$ROOT/tests/win/png_tool.cpp" -o "$png_tool" ||
        abort "cannot build the picture helper tests/win/png_tool.cpp (is libstb-dev installed?)"
fi

exports="$(x86_64-w64-mingw32-objdump -p "$dll" |
    awk '/\[Ordinal\/Name Pointer\] Table/ {t = 1; next} t && /^[[:space:]]*\[ *[0-9]+\]/ {print $NF; next} {t = 0}' |
    sort | tr '\n' ' ')"
if [ "$exports" = "SetLogCallback plugMain " ]; then
    pass "QorAlpha.dll exports exactly: $exports"
else
    fail "QorAlpha.dll exports '$exports', expected exactly 'SetLogCallback plugMain'"
fi
allowed_dlls='^(kernel32|user32|gdi32|opengl32|msvcrt|ucrtbase|advapi32|api-ms-win-crt-[a-z0-9-]+)\.dll$'
dlls="$(x86_64-w64-mingw32-objdump -p "$dll" | awk '/DLL Name:/ {print $3}' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')"
bad="$(for d in $dlls; do [[ "$d" =~ $allowed_dlls ]] || echo -n "$d "; done)"
if [ -z "$bad" ]; then
    pass "QorAlpha.dll imports only system DLLs: $dlls"
else
    fail "QorAlpha.dll imports DLLs a Windows machine lacks: $bad"
fi

export WINEPREFIX="$ROOT/$WIN_BUILD_DIR/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
export FX_DEMO_CLOCK=1
xvfb_pid=""
cleanup() {
    timeout -k 5 20 "$WINESERVER" -k >/dev/null 2>&1 || true
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
}
trap cleanup EXIT
display_file="$out/xvfb.display"
: >"$display_file"
Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp -noreset 9>"$display_file" >"$out/xvfb.log" 2>&1 8>&- &
xvfb_pid=$!
for _ in $(seq 1 100); do
    [ -s "$display_file" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
done
display_number="$(tr -dc '0-9' <"$display_file")"
[ -n "$display_number" ] || abort "no X display for Wine (log: $out/xvfb.log)"
export DISPLAY=":$display_number"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    timeout -k 10 300 wineboot -i >"$out/wineboot.log" 2>&1 8>&- || abort "wineboot -i failed (log: $out/wineboot.log)"
    timeout -k 5 60 "$WINESERVER" -w || true
fi

input="$out/still.png"
"$png_tool" make-input "$input" 320 240 || abort "cannot write the still picture $input"
render_args=(--frames 8 --time 1 --fps 30)
cases=(
    "key-cut-out|--set Mode=Key"
    "key-matte|--set Mode=Key --set View=Matte"
    "key-grown-feathered|--set Mode=Key --set View=Matte --set Grow=0.2 --set Feather=0.3"
    "blue-key-overlay|--set Mode=Key --set Key_Color=Blue --set View=Overlay"
    "background|--set Mode=Background --set Learn_Time=0.1"
)
for entry in "${cases[@]}"; do
    tag="${entry%%|*}"
    read -r -a args <<<"${entry#*|}"
    lin="$out/linux_$tag.png"
    win="$out/wine_$tag.png"
    if ! timeout -k 10 120 "$linux_fxhost" render "$linux_plugin" --in "$input" --out "$lin" "${render_args[@]}" "${args[@]}" \
            >"$out/linux_$tag.log" 2>&1; then
        fail "$tag: the Linux render failed (log: $out/linux_$tag.log)"
        continue
    fi
    timeout -k 10 "$WINE_TIMEOUT" wine "$fxhost_exe" render "Z:$dll" --in "Z:$input" --out "Z:$win" "${render_args[@]}" \
        "${args[@]}" >"$out/wine_$tag.log" 2>&1 8>&-
    status=$?
    if [ $status -ne 0 ]; then
        fail "$tag: fxhost.exe render failed under Wine (status $status, log: $out/wine_$tag.log)"
        continue
    fi
    if verdict="$("$png_tool" compare "$lin" "$win" 2 0.001)"; then
        pass "$tag: $verdict"
    else
        fail "$tag: $verdict"
    fi
done
finish
