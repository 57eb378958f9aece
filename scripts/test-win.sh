#!/usr/bin/env bash
# Wine smoke test of the Windows build: the DLLs' export and import tables, then fxhost.exe
# under Wine (64-bit, on its own Xvfb display) loading QorDotweaver.dll: 'info' must show the
# identity and the 22 parameters through a live WGL OpenGL 4.1 core instance, and 'render' of
# a fixed still picture in each of the three looks must give the Linux build's pixels; with the Linux
# Qor Alpha, QorAlpha.dll's tables too and its renders in Key (three views, with grow and feather, a
# blue key) and Background against the Linux build's.
#
# Both sides run Mesa llvmpipe (Wine's opengl32 reaches it through Xvfb's GLX), with the demo
# clock (FX_DEMO_CLOCK) so that nothing depends on the wall clock.
# Tolerance: no channel may differ by more than MAX_DIFF (2 of 255), and at most MAX_FRACTION
# (0.1 %) of the pixels may differ by more than 1. On this machine the pictures are identical.
#
# Usage: scripts/test-win.sh [--no-build] [--linux-fxhost PATH --linux-plugin PATH [--linux-passthrough PATH]
#                            [--linux-alpha PATH]]
#   Without --linux-* the Linux reference is build-w-linux/ (configured Release and built if missing).
#   Without --no-build the Windows build (scripts/build-win.sh, incremental) runs first.
#   Env: WIN_BUILD_DIR (default build-win), LINUX_BUILD_DIR (default build-w-linux),
#        WINE_TIMEOUT (seconds per Wine command, default 120), WINEBOOT_TIMEOUT (default 300),
#        LINUX_TIMEOUT (seconds per Linux reference command, default 120).
# Ends with "N passed, N failed"; exits 1 when anything failed, never passes silently.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"

WIN_BUILD_DIR="${WIN_BUILD_DIR:-build-win}"
LINUX_BUILD_DIR="${LINUX_BUILD_DIR:-build-w-linux}"
WINE_TIMEOUT="${WINE_TIMEOUT:-120}"
WINEBOOT_TIMEOUT="${WINEBOOT_TIMEOUT:-300}"
LINUX_TIMEOUT="${LINUX_TIMEOUT:-120}"
MAX_DIFF=2
MAX_FRACTION=0.001
build=1
linux_fxhost=""
linux_plugin=""
linux_passthrough=""
linux_alpha=""

while [ $# -gt 0 ]; do
    case "$1" in
        --no-build) build=0 ;;
        --linux-fxhost) linux_fxhost="$2"; shift ;;
        --linux-plugin) linux_plugin="$2"; shift ;;
        --linux-passthrough) linux_passthrough="$2"; shift ;;
        --linux-alpha) linux_alpha="$2"; shift ;;
        -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
        *) echo "test-win: unknown argument '$1' (see --help)" >&2; exit 2 ;;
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

# ---- Tools ------------------------------------------------------------------------------
missing=()
for tool in x86_64-w64-mingw32-objdump wine Xvfb timeout flock c++; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
[ ${#missing[@]} -eq 0 ] || abort "missing tools: ${missing[*]} (run scripts/install-win-deps.sh and scripts/install-deps.sh)"
WINESERVER="$(command -v wineserver || true)"
for candidate in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver; do
    [ -n "$WINESERVER" ] || { [ -x "$candidate" ] && WINESERVER="$candidate"; }
done
[ -n "$WINESERVER" ] || abort "wineserver not found (package wine64)"

# One run at a time per build folder (its build, outputs and Wine prefix): a second run waits.
mkdir -p "$ROOT/$WIN_BUILD_DIR"
exec 8>"$ROOT/$WIN_BUILD_DIR/test-win.lock"
if ! flock -n 8; then
    echo "another scripts/test-win.sh run is using $WIN_BUILD_DIR; waiting for it (at most 1200 s)"
    flock -w 1200 8 || abort "another Wine smoke test held $WIN_BUILD_DIR/test-win.lock for more than 1200 s"
fi

# ---- Builds -----------------------------------------------------------------------------
if [ "$build" -eq 1 ]; then
    echo "== Windows build ($WIN_BUILD_DIR)"
    if ! WIN_BUILD_DIR="$WIN_BUILD_DIR" timeout -k 10 1500 scripts/build-win.sh; then
        abort "the Windows build failed (scripts/build-win.sh, see above)"
    fi
fi
dll="$ROOT/$WIN_BUILD_DIR/plugins/QorDotweaver.dll"
passthrough_dll="$ROOT/$WIN_BUILD_DIR/plugins/passthrough.dll"
alpha_dll="$ROOT/$WIN_BUILD_DIR/plugins/QorAlpha.dll"
fxhost_exe="$ROOT/$WIN_BUILD_DIR/tools/fxhost.exe"
for f in "$dll" "$passthrough_dll" "$alpha_dll" "$fxhost_exe"; do
    [ -f "$f" ] || abort "missing Windows build output $f (run scripts/build-win.sh)"
done

if [ -z "$linux_fxhost" ] || [ -z "$linux_plugin" ]; then
    linux_fxhost="$ROOT/$LINUX_BUILD_DIR/tools/fxhost"
    linux_plugin="$ROOT/$LINUX_BUILD_DIR/plugins/QorDotweaver.so"
    linux_passthrough="$ROOT/$LINUX_BUILD_DIR/plugins/passthrough.so"
    linux_alpha="$ROOT/$LINUX_BUILD_DIR/plugins/QorAlpha.so"
    if [ "$build" -eq 1 ] || [ ! -x "$linux_fxhost" ] || [ ! -f "$linux_plugin" ]; then
        echo "== Linux reference build ($LINUX_BUILD_DIR, Release)"
        if ! { timeout -k 10 600 cmake -S . -B "$LINUX_BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DFX_BUILD_TESTS=OFF >/dev/null &&
               timeout -k 10 1500 cmake --build "$LINUX_BUILD_DIR" -j "${JOBS:-2}" --target QorDotweaver passthrough QorAlpha fxhost; }; then
            abort "the Linux reference build failed (see above)"
        fi
    fi
fi
[ -x "$linux_fxhost" ] || abort "Linux fxhost not found: $linux_fxhost"
[ -f "$linux_plugin" ] || abort "Linux plugin not found: $linux_plugin"

out="$ROOT/$WIN_BUILD_DIR/test-output"
rm -rf "$out"
mkdir -p "$out"

png_tool="$ROOT/$WIN_BUILD_DIR/test-tools/png_tool"
if [ ! -x "$png_tool" ] || [ "$ROOT/tests/win/png_tool.cpp" -nt "$png_tool" ]; then
    mkdir -p "$(dirname "$png_tool")"
    c++ -O2 -std=c++17 -isystem /usr/include/stb "$ROOT/tests/win/png_tool.cpp" -o "$png_tool" ||
        abort "cannot build the picture helper tests/win/png_tool.cpp (is libstb-dev installed?)"
fi

# ---- Export and import tables -----------------------------------------------------------
# System DLLs every Windows x64 machine has. Anything else (libstdc++-6.dll, libgcc_s_seh-1.dll,
# libwinpthread-1.dll, or shell32, which must be loaded at run time) fails.
allowed_dlls='^(kernel32|user32|gdi32|opengl32|msvcrt|ucrtbase|advapi32|api-ms-win-crt-[a-z0-9-]+)\.dll$'
check_imports() {
    local file="$1" bad
    local dlls
    dlls="$(x86_64-w64-mingw32-objdump -p "$file" | awk '/DLL Name:/ {print $3}' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')"
    bad="$(for d in $dlls; do [[ "$d" =~ $allowed_dlls ]] || echo -n "$d "; done)"
    if [ -n "$bad" ]; then
        fail "$(basename "$file") imports DLLs a Windows machine lacks or must not be linked: $bad(all: $dlls)"
    else
        pass "$(basename "$file") imports only system DLLs: $dlls"
    fi
}
check_exports() {
    local file="$1" exports
    exports="$(x86_64-w64-mingw32-objdump -p "$file" |
        awk '/\[Ordinal\/Name Pointer\] Table/ {t = 1; next} t && /^[[:space:]]*\[ *[0-9]+\]/ {print $NF; next} {t = 0}' |
        sort | tr '\n' ' ')"
    if [ "$exports" = "SetLogCallback plugMain " ]; then
        pass "$(basename "$file") exports exactly: $exports"
    else
        fail "$(basename "$file") exports '$exports', expected exactly 'SetLogCallback plugMain' (undecorated)"
    fi
}
echo "== Export and import tables"
for f in "$dll" "$passthrough_dll" "$alpha_dll"; do
    check_exports "$f"
    check_imports "$f"
done
check_imports "$fxhost_exe"

# ---- Display and Wine prefix ------------------------------------------------------------
export WINEPREFIX="$ROOT/$WIN_BUILD_DIR/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
export FX_DEMO_CLOCK=1
unset FX_PERF FX_PASS_TIMES

xvfb_pid=""
cleanup() {
    # Only what this run started: the Wine processes of this prefix, then this run's Xvfb.
    timeout -k 5 20 "$WINESERVER" -k >/dev/null 2>&1 || true
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
}
trap cleanup EXIT
trap 'echo "FAIL: interrupted"; exit 1' INT TERM

echo "== Xvfb"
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
if [ -z "$display_number" ]; then
    cat "$out/xvfb.log" >&2
    abort "no X display for Wine: Xvfb exited or gave no display within 10 s (log above); Wine's OpenGL needs one"
fi
export DISPLAY=":$display_number"
echo "Xvfb on $DISPLAY (pid $xvfb_pid)"

echo "== Wine prefix ($WINEPREFIX)"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "first run: creating the Wine prefix (wineboot -i, at most $WINEBOOT_TIMEOUT s)"
    timeout -k 10 "$WINEBOOT_TIMEOUT" wineboot -i >"$out/wineboot.log" 2>&1 8>&-
    status=$?
    if [ $status -eq 124 ] || [ $status -eq 137 ]; then
        abort "wineboot -i hung: killed after $WINEBOOT_TIMEOUT s (log: $out/wineboot.log)"
    fi
    # The registry reaches the disk when the prefix's wineserver ends.
    if ! timeout -k 5 60 "$WINESERVER" -w; then
        abort "the Wine server of the new prefix did not finish within 60 s after wineboot -i"
    fi
    if [ $status -ne 0 ] || [ ! -f "$WINEPREFIX/system.reg" ]; then
        cat "$out/wineboot.log" >&2
        abort "wineboot -i failed (status $status, system.reg missing): the Wine prefix could not be created"
    fi
fi
[ -L "$WINEPREFIX/dosdevices/z:" ] || abort "the Wine prefix has no Z: drive for the Unix file system"
pass "Wine prefix ready ($(wine --version 2>/dev/null 8>&- || echo 'wine version unknown'))"

# Runs a Windows program under Wine with a time limit. Output in $out/NAME.out / NAME.err.
wine_run() {
    local name="$1"
    shift
    timeout -k 10 "$WINE_TIMEOUT" wine "$@" >"$out/$name.out" 2>"$out/$name.err" </dev/null 8>&-
    local status=$?
    tr -d '\r' <"$out/$name.out" >"$out/$name.out.tmp" && mv "$out/$name.out.tmp" "$out/$name.out"
    tr -d '\r' <"$out/$name.err" >"$out/$name.err.tmp" && mv "$out/$name.err.tmp" "$out/$name.err"
    if [ $status -eq 124 ] || [ $status -eq 137 ]; then
        echo "Wine process hung: '$name' killed after $WINE_TIMEOUT s" >>"$out/$name.err"
        timeout -k 5 20 "$WINESERVER" -k >/dev/null 2>&1 || true
    fi
    return $status
}
winpath() { echo "Z:$1"; }
show() { sed 's/^/    /' "$@"; }

# ---- GL-free suites under Wine ----------------------------------------------------------
# The dispatcher's answers to every bad host call, the parameter model and the composition,
# built for Windows from tests/nogl (the same sources as the Linux suites).
echo "== fx_win_nogl_tests.exe (dispatcher, parameters, composition)"
nogl_exe="$ROOT/$WIN_BUILD_DIR/tests/fx_win_nogl_tests.exe"
if [ ! -f "$nogl_exe" ]; then
    fail "missing $nogl_exe: the Windows test suite was not built (install googletest: scripts/install-deps.sh; then scripts/build-win.sh)"
else
    wine_run nogl "$nogl_exe"
    status=$?
    summary="$(grep -E '^\[  (PASSED|FAILED)  \]|tests? from .* ran' "$out/nogl.out")"
    show <<<"$summary"
    if [ $status -eq 124 ] || [ $status -eq 137 ]; then
        fail "fx_win_nogl_tests.exe hung under Wine: killed after $WINE_TIMEOUT s"
    elif [ $status -ne 0 ] || ! grep -qE '^\[  PASSED  \] [1-9][0-9]* tests?\.' "$out/nogl.out" || grep -q '^\[  FAILED  \]' "$out/nogl.out"; then
        grep -E '^\[  FAILED  \]|Failure' -A4 "$out/nogl.out" | show
        fail "the GL-free suites failed under Wine (status $status; full output: $out/nogl.out)"
    else
        pass "the GL-free suites pass under Wine: $(grep -E '^\[  PASSED  \]' "$out/nogl.out" | sed 's/^\[  PASSED  \] //')"
    fi
fi

# ---- info ---------------------------------------------------------------------------------
echo "== fxhost.exe info"
wine_run info "$fxhost_exe" info "$(winpath "$dll")"
status=$?
if [ $status -eq 124 ] || [ $status -eq 137 ]; then
    fail "fxhost.exe info hung under Wine: killed after $WINE_TIMEOUT s"
elif [ $status -ne 0 ]; then
    show "$out/info.out" "$out/info.err"
    fail "fxhost.exe info exited with status $status under Wine"
else
    show "$out/info.out"
    if grep -qx 'Name: *Qor Dotweaver' "$out/info.out" && grep -qx 'Unique ID: *Q7DW' "$out/info.out"; then
        pass "identity under Wine: Qor Dotweaver, Q7DW"
    else
        fail "identity under Wine is not 'Qor Dotweaver' / 'Q7DW'"
    fi
    rows="$(grep -cE '^  [0-9]+ ' "$out/info.out")"
    if grep -qx 'Parameters (22):' "$out/info.out" && [ "$rows" -eq 22 ]; then
        pass "22 parameters listed under Wine"
    else
        fail "expected 'Parameters (22):' and 22 rows, got $rows rows"
    fi
    # The display names come from a live instance (code 51), which needs the WGL 4.1 core context.
    if grep -q '^Display names:' "$out/info.out"; then
        fail "no OpenGL instance under Wine: $(grep '^Display names:' "$out/info.out" | sed 's/^Display names: *//')" \
             "- Wine's WGL could not give an OpenGL 4.1 core context"
    else
        pass "a WGL OpenGL 4.1 core context and a plugin instance were created under Wine"
    fi
    timeout -k 10 "$LINUX_TIMEOUT" "$linux_fxhost" info "$linux_plugin" 2>"$out/info-linux.err" | tail -n +2 >"$out/info-linux.txt"
    tail -n +2 "$out/info.out" >"$out/info-win.txt"
    if diff -u "$out/info-linux.txt" "$out/info-win.txt" >"$out/info.diff"; then
        pass "info under Wine matches the Linux build's info line for line"
    else
        show "$out/info.diff"
        fail "info under Wine differs from the Linux build's (diff above)"
    fi
fi

# ---- render -----------------------------------------------------------------------------
echo "== fxhost.exe render, three looks, against the Linux build"
input="$out/still.png"
"$png_tool" make-input "$input" 320 240 || abort "cannot write the still picture $input"
render_args=(--frames 4 --time 1 --fps 30 --bpm 120)

render_pair() {
    local label="$1" so="$2" dllpath="$3"
    shift 3
    local tag
    tag="$(printf '%s' "$label" | tr -c 'A-Za-z0-9' '_')"
    local lin="$out/linux_$tag.png" win="$out/win_$tag.png"
    if ! timeout -k 10 "$LINUX_TIMEOUT" "$linux_fxhost" render "$so" --in "$input" --out "$lin" "${render_args[@]}" "$@" \
            >"$out/linux_$tag.log" 2>&1; then
        show "$out/linux_$tag.log"
        fail "$label: the Linux reference render failed"
        return
    fi
    wine_run "render_$tag" "$fxhost_exe" render "$(winpath "$dllpath")" --in "$(winpath "$input")" \
        --out "$(winpath "$win")" "${render_args[@]}" "$@"
    local status=$?
    if [ $status -eq 124 ] || [ $status -eq 137 ]; then
        fail "$label: fxhost.exe render hung under Wine: killed after $WINE_TIMEOUT s"
        return
    elif [ $status -ne 0 ] || [ ! -f "$win" ]; then
        show "$out/render_$tag.out" "$out/render_$tag.err"
        fail "$label: fxhost.exe render failed under Wine (status $status)"
        return
    fi
    if grep -q 'warning' "$out/render_$tag.err"; then
        show "$out/render_$tag.err"
    fi
    local verdict
    verdict="$("$png_tool" compare "$lin" "$win" "$MAX_DIFF" "$MAX_FRACTION")"
    local cmp=$?
    echo "$verdict" | sed 's/^/    /'
    if [ $cmp -eq 0 ]; then
        pass "$label: Windows pixels match Linux"
    else
        fail "$label: Windows pixels differ from Linux ($lin vs $win)"
    fi
}

for mode in "Hex Color" "Line Screen" "Crackle"; do
    render_pair "Mode=$mode" "$linux_plugin" "$dll" --set "Mode=$mode"
done
if [ -n "$linux_passthrough" ] && [ -f "$linux_passthrough" ]; then
    render_pair "passthrough" "$linux_passthrough" "$passthrough_dll"
fi
if [ -n "$linux_alpha" ] && [ -f "$linux_alpha" ]; then
    echo "== fxhost.exe render, Qor Alpha's Key and Background modes, against the Linux build"
    # Eight frames: Background learns its plate over the first ones.
    render_args=(--frames 8 --time 1 --fps 30)
    render_pair "Qor Alpha key cut-out" "$linux_alpha" "$alpha_dll" --set Mode=Key
    render_pair "Qor Alpha key matte" "$linux_alpha" "$alpha_dll" --set Mode=Key --set View=Matte
    render_pair "Qor Alpha key grown and feathered" "$linux_alpha" "$alpha_dll" --set Mode=Key --set View=Matte \
        --set Grow=0.2 --set Feather=0.3
    render_pair "Qor Alpha blue key overlay" "$linux_alpha" "$alpha_dll" --set Mode=Key --set Key_Color=Blue \
        --set View=Overlay
    render_pair "Qor Alpha background" "$linux_alpha" "$alpha_dll" --set Mode=Background --set Learn_Time=0.1
    render_args=(--frames 4 --time 1 --fps 30 --bpm 120)
fi

# ---- bad input: the same refusals as on Linux -------------------------------------------
echo "== bad host input"
wine_run bad_param "$fxhost_exe" render "$(winpath "$dll")" --in "$(winpath "$input")" --out "$(winpath "$out/bad.png")" \
    --set "NoSuchParameter=1"
status=$?
if [ $status -ne 0 ] && [ $status -ne 124 ] && [ $status -ne 137 ] && grep -q 'NoSuchParameter' "$out/bad_param.err" &&
   [ ! -f "$out/bad.png" ]; then
    pass "an unknown parameter is refused under Wine (status $status)"
else
    show "$out/bad_param.out" "$out/bad_param.err"
    fail "an unknown parameter was not refused cleanly under Wine (status $status)"
fi
printf 'not a library' >"$out/not-a-plugin.dll"
wine_run bad_library "$fxhost_exe" info "$(winpath "$out/not-a-plugin.dll")"
status=$?
if [ $status -ne 0 ] && [ $status -ne 124 ] && [ $status -ne 137 ] && grep -q 'not a loadable library' "$out/bad_library.err"; then
    pass "a file that is no DLL is refused under Wine (status $status)"
else
    show "$out/bad_library.out" "$out/bad_library.err"
    fail "a file that is no DLL was not refused cleanly under Wine (status $status)"
fi

echo "Pictures and logs: $out"
finish
