#!/usr/bin/env bash
# Builds the release and packs it into dist/:
#   QorDotweaver-VERSION-windows-x64.zip       the plugin DLLs (QorDotweaver.dll, QorAlpha.dll),
#                                              README.txt, LICENSE.txt, THIRD-PARTY-NOTICES.txt
#   qor-dotweaver-VERSION-linux-x86_64.tar.gz  an install tree (bin/fxhost, lib/qor-dotweaver/,
#                                              share/qor-dotweaver/presets, share/doc/qor-dotweaver/)
#   qor-dotweaver_VERSION_amd64.deb            the same tree under /usr (CPack), with its
#                                              dependencies read from the linked libraries, a
#                                              Debian copyright file, changelog and manual page
#   SHA256SUMS
# VERSION is the CMake project version. The builds are the incremental Release builds of
# scripts/build-win.sh (build-win/) and of build-w-linux/, the folders scripts/test-win.sh uses
# too; no test suite runs here. What the binaries contain is read from their link maps and the
# dependency files of their objects (and, for sources the build generated, the files they were
# generated from), and THIRD-PARTY-NOTICES.txt and the Debian copyright file are written from that;
# an origin this script does not know stops the release.
#
# Archives are reproducible: file times are SOURCE_DATE_EPOCH (the commit time unless set),
# entries are sorted, owners and modes fixed, and the builds keep folder names and link times
# out of the binaries.
#
# Usage: scripts/release.sh [--no-smoke] [--check-reproducible]
#   By default the archives are smoke-tested: each is unpacked into an empty folder and one frame
#   of each effect rendered from there (Qor Alpha on a photograph of a person), with the DLLs
#   through fxhost.exe under Wine and with the tarball's own fxhost, and compared with the build
#   tree's render; the tarball's binaries are checked against the libraries its README names,
#   and the .deb with lintian. --no-smoke leaves that out.
#   --check-reproducible then clones the commit twice into two different folders, runs the
#   release in each (without the smoke test) and compares their dist/ files byte for byte,
#   with this checkout's too when it has no uncommitted changes.
# Env: WIN_BUILD_DIR (default build-win), LINUX_BUILD_DIR (default build-w-linux), JOBS (2),
#      SOURCE_DATE_EPOCH (default: the time of the checked-out commit).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"

smoke=1
check_repro=0
for arg in "$@"; do
    case "$arg" in
        --no-smoke) smoke=0 ;;
        --check-reproducible) check_repro=1 ;;
        -h|--help) sed -n '2,/^set /{/^#/p}' "$0"; exit 0 ;;
        *) echo "release: unknown argument '$arg' (see --help)" >&2; exit 2 ;;
    esac
done

WIN_BUILD_DIR="${WIN_BUILD_DIR:-build-win}"
LINUX_BUILD_DIR="${LINUX_BUILD_DIR:-build-w-linux}"
JOBS="${JOBS:-2}"
export JOBS

die() { echo "release: error: $*" >&2; exit 1; }
phase_start=$SECONDS
phase() {
    echo "release: $1 ($((SECONDS - phase_start)) s so far)"
}

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH="$(git -C "$ROOT" log -1 --format=%ct 2>/dev/null)" ||
        die "not a git checkout: set SOURCE_DATE_EPOCH to the release's time stamp"
fi
export SOURCE_DATE_EPOCH
# Tools that write local times (zip) or names (sort) must not depend on the machine's settings.
export TZ=UTC LC_ALL=C

"$ROOT/scripts/install-deps.sh" >/dev/null
"$ROOT/scripts/install-win-deps.sh" >/dev/null
. "$ROOT/scripts/lib/ensure-packages.sh"
ensure_packages "release" zip unzip dpkg-dev file lintian help2man >/dev/null

# ---- Builds -------------------------------------------------------------------------------
# Runs a step with its output in a log, shown only when it fails.
logs="$ROOT/$WIN_BUILD_DIR/release-logs"
mkdir -p "$logs"
logged() {
    local name="$1"
    shift
    "$@" >"$logs/$name.log" 2>&1 || { tail -n 30 "$logs/$name.log" >&2; die "$name failed (log: $logs/$name.log)"; }
}
phase "building for Windows ($WIN_BUILD_DIR)"
logged build-win env WIN_BUILD_DIR="$WIN_BUILD_DIR" scripts/build-win.sh
phase "building for Linux ($LINUX_BUILD_DIR)"
. scripts/lib/ccache.sh
# The effects the release ships, on both platforms (one entry each), and the Linux sample plugins.
effects=(QorDotweaver QorAlpha)
# The sample plugins, from the one list CMake and the scripts read.
mapfile -t samples < <(awk '!/^#/ && NF {print $1}' samples/plugins.txt)
linux_plugins=("${effects[@]}" "${samples[@]}")
# The .deb installs under /usr, so that is the prefix fxhost falls back to when it cannot find
# its own folder.
logged configure-linux cmake -S . -B "$LINUX_BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DFX_BUILD_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr
logged build-linux cmake --build "$LINUX_BUILD_DIR" -j "$JOBS" --target "${linux_plugins[@]}" fxhost

WIN="$ROOT/$WIN_BUILD_DIR"
LIN="$ROOT/$LINUX_BUILD_DIR"
fxhost="$LIN/tools/fxhost"
for f in "$fxhost" "$WIN/tools/fxhost.exe"; do
    [ -f "$f" ] || die "missing build output $f"
done
for t in "${effects[@]}"; do
    for f in "$WIN/plugins/$t.dll" "$LIN/plugins/$t.so"; do
        [ -f "$f" ] || die "missing build output $f"
    done
done
# Where a Linux plugin goes in the install tree.
linux_path() {
    case " ${effects[*]} " in
        *" $1 "*) echo "lib/qor-dotweaver/$1.so" ;;
        *) echo "lib/qor-dotweaver/samples/$1.so" ;;
    esac
}

version="$(cat "$LIN/package/VERSION")"
[ "$version" = "$(cat "$WIN/package/VERSION")" ] || die "the Windows and Linux builds were configured with different versions"
grep -qF "fxhost $version " <<<"$("$fxhost" --version)" || die "fxhost --version does not show $version: $("$fxhost" --version)"
# FFGL carries a major and a minor version.
for t in "${effects[@]}"; do
    grep -qx "Plugin version: *$(cut -d. -f1-2 <<<"$version")" <<<"$("$fxhost" info "$LIN/plugins/$t.so" 2>/dev/null)" ||
        die "the FFGL version of $t is not $version"
done

# ---- What the binaries contain -------------------------------------------------------------
# Prints "component<TAB>binary" for every third-party part of one linked binary: archive members
# and start-up objects from its link map, header-only libraries from the dependency files of the
# project objects it links, data generated into sources from what the build generated them from.
# Shared libraries are loaded at run time, not contained: what the shipped binaries need of them is
# read from the binaries themselves (NEEDED).
#   contents BUILD_DIR TARGET BINARY_NAME
contents() {
    local build="$1" target="$2" name="$3"
    local map="$build/linkmaps/$target.map" link_dir
    [ -f "$map" ] || die "no link map $map (the Release build writes one per binary)"
    # The linker runs in the folder of the CMakeLists.txt that made the target; the map's relative
    # paths start there.
    link_dir="$(find "$build" -path "$build/_CPack_Packages" -prune -o -type d -path "*/CMakeFiles/$target.dir" -print)"
    [ -n "$link_dir" ] && [ "$(wc -l <<<"$link_dir")" -eq 1 ] || die "no single CMakeFiles/$target.dir in $build"
    link_dir="$(dirname "$(dirname "$link_dir")")"
    local inputs
    # Archive members that were pulled in, and every LOAD (objects, archives, shared libraries).
    inputs="$(awk '
        /^Archive member included/ { members = 1; next }
        members && /^[A-Z][a-z]/ { members = 0 }  # the next heading
        members && /^[^ \t]+\(/ { sub(/\(.*/, ""); print "member " $0; next }
        /^LOAD / && $0 != "LOAD dll stuff" { print "load " $2 }' "$map" | sort -u)"
    local kinds=() paths=() reals=()
    local kind path
    while read -r kind path; do
        [ -n "$path" ] || continue
        kinds+=("$kind")
        paths+=("$path")
    done <<<"$inputs"
    mapfile -t reals < <(cd "$link_dir" && realpath -m -- "${paths[@]}")
    local i real comp deps=() lib
    for i in "${!reals[@]}"; do
        kind="${kinds[$i]}"
        real="${reals[$i]}"
        comp=""
        case "$real" in
            */libfx_glew_static.a) comp=glew ;;
            /usr/lib/gcc/*/libstdc++.a|/usr/lib/gcc/*/libsupc++.a|/usr/lib/gcc/*/libgcc.a|/usr/lib/gcc/*/libgcc_eh.a|\
            /usr/lib/gcc/*/crtbegin*.o|/usr/lib/gcc/*/crtend*.o|/usr/lib/gcc/*/crtfastmath.o) comp=gcc-runtime ;;
            /usr/x86_64-w64-mingw32/lib/libwinpthread.a|/usr/x86_64-w64-mingw32/lib/libpthread.a) comp=winpthreads ;;
            /usr/x86_64-w64-mingw32/lib/*.o|/usr/x86_64-w64-mingw32/lib/*.a) comp=mingw-w64-runtime ;;
            /usr/lib/x86_64-linux-gnu/crt[1in].o|/usr/lib/x86_64-linux-gnu/Scrt1.o|\
            /usr/lib/x86_64-linux-gnu/libc_nonshared.a) comp=glibc-startup ;;
            *.so|*.so.[0-9]*)
                # Loaded at run time, not contained (libc.so and libm.so are linker scripts that
                # offer libraries, such as libmvec, which a binary may not need at all).
                continue ;;
            "$ROOT"/*)
                # The project's own objects and archives: what they include tells the header-only
                # libraries compiled into them.
                case "$real" in
                    *.rc.obj) ;;  # the version resource (cmake/VersionResource.rc.in): data of our own
                    *.o|*.obj) deps+=("$real.d") ;;
                    */CMakeFiles/*.dir/objects.a)
                        # The MinGW link packs a target's objects into objects.a; objects1... list them.
                        mapfile -t -O "${#deps[@]}" deps < <(cat "$(dirname "$real")"/objects[0-9]* | tr ' ' '\n' | grep . | grep -v '\.rc\.obj$' |
                                                            sed "s|^|$link_dir/|; s|\$|.d|") ;;
                    *.a) lib="$(basename "$real" .a)"; lib="${lib#lib}"
                         mapfile -t -O "${#deps[@]}" deps < <(find "$(dirname "$real")/CMakeFiles/$lib.dir" \
                                                              -name '*.o.d' -o -name '*.obj.d' | sort) ;;
                esac
                continue ;;
        esac
        # An archive named on the command line adds nothing unless a member of it was pulled in.
        if [ "$kind" = load ] && [[ "$real" == *.a ]]; then continue; fi
        [ -n "$comp" ] || die "$name links $real, whose origin and licence this script does not know; add it to contents(), notice_title(), packaging/notices/ and packaging/debian/components/"
        printf '%s\t%s\n' "$comp" "$name"
    done
    local d
    for d in "${deps[@]}"; do
        [ -f "$d" ] || die "no dependency file $d for $name"
    done
    [ ${#deps[@]} -eq 0 ] || { headers_of "$name" "${deps[@]}"; generated_of "$build" "$name" "${deps[@]}"; }
}

# Sources the build generated (in the build folder) and compiled into a binary carry what they were
# generated from: each is traced through the make rules of its object's target back to the files it
# was made from, and a file from outside the checkout names the part it brings in (the person
# network's weights, embedded as constants from its model files).
#   generated_of BUILD_DIR BINARY_NAME DEPFILE...
generated_of() {
    local build="$1" name="$2" dep src obj_dir
    shift 2
    local candidates=() target_dirs=()
    # The first name after the target in a dependency file is the compiled source; it is relative to
    # the folder the compiler ran in (the object's CMakeLists.txt folder) when the cache shortened it.
    while IFS=$'\t' read -r dep src; do
        [[ "$dep" =~ ^(.*)/CMakeFiles/[^/]+\.dir/ ]] || die "$dep is not a dependency file of a CMake target"
        obj_dir="${BASH_REMATCH[1]}"
        [[ "$src" == /* ]] || src="$obj_dir/$src"
        candidates+=("$src")
        target_dirs+=("${BASH_REMATCH[0]%/}")
    done < <(awk '{ sub(/\\$/, ""); for (i = 1; i <= NF; i++) if ($i !~ /:$/) { print FILENAME "\t" $i; nextfile } }' "$@")
    local reals=() i real rule prereq todo seen
    mapfile -t reals < <(realpath -m -- "${candidates[@]}")
    for i in "${!reals[@]}"; do
        real="${reals[$i]}"
        [[ "$real" == "$build"/* ]] || continue
        # The rules in a target's build.make name files relative to the top of the build folder.
        [ -f "${target_dirs[$i]}/build.make" ] ||
            die "no ${target_dirs[$i]}/build.make to tell what ${real#"$build"/} was generated from (the release builds with CMake's Makefile generator)"
        todo=("${real#"$build"/}")
        seen=" "
        while [ ${#todo[@]} -gt 0 ]; do
            rule="${todo[0]}"
            todo=("${todo[@]:1}")
            case "$seen" in *" $rule "*) continue ;; esac
            seen+="$rule "
            while read -r prereq; do
                [[ "$prereq" == /* ]] || prereq="$build/$prereq"
                [[ "$prereq" != *..* ]] || prereq="$(realpath -m -- "$prereq")"
                # The model files first: the folder they are kept in may lie anywhere.
                case "$prereq" in
                    */selfie_segmentation.tflite|*/selfie_segmentation_landscape.tflite) printf 'person-model\t%s\n' "$name" ;;
                    "$build"/*) todo+=("${prereq#"$build"/}") ;;
                    "$ROOT"/*) ;;  # the project's own sources and scripts
                    *) die "$name contains ${real#"$build"/}, generated from $prereq, whose origin and licence this script does not know; add it to generated_of(), notice_title(), packaging/notices/ and packaging/debian/components/" ;;
                esac
            done < <(awk -v t="$rule:" '$1 == t && NF >= 2 { print $2 }' "${target_dirs[$i]}/build.make")
        done
    done
}

# Header-only third-party code in objects, from their compiler dependency files.
#   headers_of BINARY_NAME DEPFILE...
headers_of() {
    local name="$1" h
    shift
    while read -r h; do
        case "$h" in
            */stb/stb_*.h|stb_*.h) printf 'stb\t%s\n' "$name" ;;
            */CLI/*) printf 'cli11\t%s\n' "$name" ;;
            */nlohmann/*) printf 'nlohmann-json\t%s\n' "$name" ;;
            */glew-src/include/*|/usr/include/GL/*|/usr/include/EGL/*|/usr/include/KHR/*|/usr/include/GLFW/*) ;;  # API declarations
            /usr/include/c++/*|/usr/include/x86_64-linux-gnu/*|/usr/include/linux/*|/usr/include/asm-generic/*|\
            /usr/lib/gcc/*|/usr/x86_64-w64-mingw32/include/*|/usr/share/mingw-w64/include/*) ;;  # compiler and C library
            /usr/include/*/*) die "$name compiles $h (a dependency of $name), a library this script does not know; add it to headers_of(), notice_title(), packaging/notices/ and packaging/debian/components/" ;;
            /usr/include/*) ;;  # the C library's own headers
            /*) [[ "$h" == "$ROOT"/* ]] || die "$name compiles $h from outside the project" ;;
            *) ;;  # relative: the project's own sources (the compiler cache passes them so)
        esac
    done < <(sed -e 's/\\$//' "$@" | tr ' \t' '\n\n' | grep -v -e '^$' -e ':$' | sort -u)
}

phase "reading the link maps"
win_contents="$(for t in "${effects[@]}"; do contents "$WIN" "$t" "$t.dll"; done | sort -u)"
linux_contents="$(
    for t in "${linux_plugins[@]}"; do
        contents "$LIN" "$t" "$(linux_path "$t")"
    done
    contents "$LIN" fxhost bin/fxhost
)"
linux_contents="$(sort -u <<<"$linux_contents")"
# The shared libraries the Linux binaries need at run time, from their dynamic sections.
linux_binaries=("$fxhost")
for t in "${linux_plugins[@]}"; do linux_binaries+=("$LIN/plugins/$t.so"); done
linux_dynamic="$(for f in "${linux_binaries[@]}"; do objdump -p "$f" | awk '$1 == "NEEDED" {print $2}'; done |
                 sort -u | tr '\n' ' ')"

# The CLI11 notice carries the copyright years of the headers compiled in.
if grep -q '^cli11	' <<<"$linux_contents"; then
    cli11_years="$(sed -n 's|^// Copyright (c) \([0-9-]*\), University of Cincinnati.*|\1|p' /usr/include/CLI/CLI.hpp)"
    [ -n "$cli11_years" ] || die "no copyright line in /usr/include/CLI/CLI.hpp"
    for f in packaging/notices/cli11.txt packaging/debian/components/cli11; do
        grep -q "^Copyright: $cli11_years " "$f" || die "$f does not give CLI11's copyright years $cli11_years as its header does"
    done
fi

# The effect's shaders carry the noise routine's attribution with them, so a binary that contains
# the routine contains that line.
noise_line='WebGL noise routine by Ian McEwan and Stefan Gustavson'
grep -qF "$noise_line" src/shaders/fx_common.glsl || die "src/shaders/fx_common.glsl lost the noise routine's attribution"
add_noise() {  # BINARY NAME
    if grep -qaF "$noise_line" "$1"; then printf 'simplex-noise\t%s\n' "$2"; fi
}
win_contents="$(printf '%s\n' "$win_contents"; for t in "${effects[@]}"; do add_noise "$WIN/plugins/$t.dll" "$t.dll"; done)"
linux_contents="$(printf '%s\n' "$linux_contents"
    for t in "${linux_plugins[@]}"; do add_noise "$LIN/plugins/$t.so" "$(linux_path "$t")"; done)"

glew_licence="$WIN/_deps/glew/glew-src/LICENSE.txt"
[ -f "$glew_licence" ] || die "GLEW's licence is missing from its fetched source ($glew_licence)"

# The person model's licence, in full, from Debian's common licences (package base-files).
apache_licence=/usr/share/common-licenses/Apache-2.0
[ -f "$apache_licence" ] || die "$apache_licence is missing (Debian's base-files package ships it)"

notice_title() {
    case "$1" in
        simplex-noise) echo "3D simplex noise (WebGL noise, Ian McEwan and Stefan Gustavson) - MIT" ;;
        glew) echo "GLEW, the OpenGL Extension Wrangler Library - Modified BSD, Mesa 3-D (MIT), Khronos (MIT)" ;;
        mingw-w64-runtime) echo "MinGW-w64 runtime - ZPL 2.1, public domain and others (below)" ;;
        winpthreads) echo "MinGW-w64 winpthreads - MIT (Expat), BSD" ;;
        gcc-runtime) echo "GCC runtime libraries libstdc++ and libgcc - GPL 3 with the GCC Runtime Library Exception" ;;
        glibc-startup) echo "GNU C Library start-up files - LGPL 2.1+ with the linking exception" ;;
        stb) echo "stb_image / stb_image_write - public domain or MIT" ;;
        cli11) echo "CLI11 - BSD 3-clause" ;;
        nlohmann-json) echo "JSON for Modern C++ - MIT" ;;
        person-model) echo "MediaPipe Selfie Segmentation model, Copyright Google LLC, Apache License 2.0" ;;
        *) die "no title for notice $1" ;;
    esac
}
notice_text() {
    case "$1" in
        glew) echo "The OpenGL Extension Wrangler Library, compiled from its source (src/glew.c) and linked"
              echo "statically. Source: http://glew.sourceforge.net/ ; its LICENSE.txt follows."
              echo
              cat "$glew_licence" ;;
        person-model)
            cat packaging/notices/person-model.txt
            echo
            cat "$apache_licence" ;;
        *) [ -f "packaging/notices/$1.txt" ] || die "packaging/notices/$1.txt is missing"
           cat "packaging/notices/$1.txt" ;;
    esac
}

# THIRD-PARTY-NOTICES.txt for one platform from its "component<TAB>binary" lines.
write_notices() {
    local out="$1" platform="$2" list="$3" dynamic="$4" comp
    local comps
    comps="$(cut -f1 <<<"$list" | grep -v '^$' | sort -u)"
    {
        echo "Qor Dotweaver $version ($platform) - third-party notices"
        echo "=================================================================="
        echo
        echo "The binaries of this release contain the third-party code and data listed here, each"
        echo "part with the files that contain it and then its notice in full. The list is made from"
        echo "the link maps of the release build and from the files its generated sources were made"
        echo "from. Qor Dotweaver's own licence is LICENSE.txt."
        echo
        for comp in $comps; do
            echo "  - $(notice_title "$comp")"
            echo "      in: $(awk -F'\t' -v c="$comp" '$1 == c {print $2}' <<<"$list" | sort -u | tr '\n' ' ' | sed 's/ $//')" |
                fold -s -w 94 | sed 's/ *$//; 2,$s/^/          /'
        done
        if [ -n "$dynamic" ]; then
            echo
            echo "At run time the programs load these system libraries, which are not part of this"
            echo "release: $dynamic" | fold -s -w 94 | sed 's/ *$//'
        fi
        for comp in $comps; do
            echo
            echo "------------------------------------------------------------------"
            notice_title "$comp"
            echo "------------------------------------------------------------------"
            echo
            notice_text "$comp"
        done
    } >"$out"
}

phase "writing README.txt and THIRD-PARTY-NOTICES.txt"
for dir in "$WIN" "$LIN"; do
    mkdir -p "$dir/package"
    sed "s/@VERSION@/$version/g" packaging/README.txt >"$dir/package/README.txt"
done
write_notices "$WIN/package/THIRD-PARTY-NOTICES.txt" "Windows x64" "$win_contents" ""
write_notices "$LIN/package/THIRD-PARTY-NOTICES.txt" "Linux x86_64" "$linux_contents" "$linux_dynamic"
for comp in glew winpthreads gcc-runtime mingw-w64-runtime simplex-noise; do
    grep -q "^$comp	" <<<"$win_contents" || die "the link map of QorDotweaver.dll shows no $comp; check the notices by hand"
done
# Qor Alpha runs the person network from weights compiled into it: a release whose tracing of the
# generated sources lost them would ship it without the model's licence.
for entry in "QorAlpha.dll	$win_contents" "$(linux_path QorAlpha)	$linux_contents"; do
    grep -qxF "person-model	${entry%%	*}" <<<"${entry#*	}" ||
        die "${entry%%	*} embeds the person network's weights, but what it contains shows no person-model; check the notices by hand"
done

# Debian's machine-readable copyright file: each binary gets one paragraph (the last paragraph
# that names a file is the one that holds for it) with its own code's holder and licence and
# those of every third-party part inside it; the licences follow, each once.
# The value of a field of a copyright paragraph, one line per line of it.
field_lines() {
    awk -v f="$1: " 'index($0, f) == 1 {print substr($0, length(f) + 1); c = 1; next}
                     c && /^ / {sub(/^ +/, ""); print; next} {c = 0}' "$2"
}
write_copyright() {
    local out="$1" list="$2" comp lic f bin group
    local -A licence_file=() group_files=()
    for f in packaging/debian/licenses/*; do
        licence_file["$(sed -n '1s/^License: //p' "$f")"]="$f"
    done
    # Binaries with the same parts share a paragraph.
    for bin in $(cut -f2 <<<"$list" | grep -v '^$' | sort -u); do
        group="$(awk -F'\t' -v b="$bin" '$2 == b {print $1}' <<<"$list" | sort -u | tr '\n' ' ')"
        group_files["$group"]+="usr/$bin "
    done
    local used=(Freeware)
    {
        echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
        echo "Upstream-Name: Qor Dotweaver"
        echo "Upstream-Contact: Qor Dotweaver developers <noreply@qor-dotweaver.invalid>"
        echo "Comment: The third-party parts of each binary are those the link maps of the"
        echo " release build show inside it; their notices in full are in THIRD-PARTY-NOTICES.txt."
        echo
        echo "Files: *"
        echo "Copyright: 2026 the Qor Dotweaver developers"
        echo "License: Freeware"
        while IFS= read -r group; do
            [ -n "$group" ] || continue
            local holders="" either="" comments="" alone=()
            for comp in $group; do
                f="packaging/debian/components/$comp"
                [ -f "$f" ] || die "no Debian copyright paragraph for $comp: add $f (Copyright, License, Comment)"
                holders+="$(field_lines Copyright "$f")"$'\n'
                lic="$(sed -n 's/^License: //p' "$f")"
                # A choice of licences goes first, closed by the comma, so that "and" cannot bind
                # into it.
                if [[ "$lic" == *" or "* ]]; then
                    either+="$lic, "
                else
                    mapfile -t -O "${#alone[@]}" alone < <(sed 's/ and /\n/g' <<<"$lic")
                fi
                comments+=" $(field_lines Comment "$f" | tr '\n' ' ' | sed 's/ *$//')"
                mapfile -t -O "${#used[@]}" used < <(sed 's/ or /\n/g; s/ and /\n/g' <<<"$lic")
            done
            echo
            echo "Files: ${group_files[$group]% }" | fold -s -w 79 | sed 's/ *$//; 2,$s/^/ /'
            echo "Copyright: 2026 the Qor Dotweaver developers"
            awk 'NF && !seen[$0]++ {print " " $0}' <<<"$holders"
            # One line: a licence field's further lines would be read as its text.
            echo "License: ${either}Freeware$(printf ' and %s' $(printf '%s\n' "${alone[@]}" | sort -u | tr ' ' '\a') | tr '\a' ' ')"
            echo "Comment: Qor Dotweaver's own code, and:$comments" | fold -s -w 79 | sed 's/ *$//; 2,$s/^/ /'
        done < <(printf '%s\n' "${!group_files[@]}" | sort)
        echo
        echo "License: Freeware"
        sed 's/^$/./; s/^/ /' LICENSE.txt
        while IFS= read -r lic; do
            [ "$lic" != Freeware ] || continue
            [ -n "${licence_file[$lic]:-}" ] || die "no licence text for '$lic': add packaging/debian/licenses/ (first line 'License: $lic')"
            echo
            cat "${licence_file[$lic]}"
        done < <(printf '%s\n' "${used[@]}" | sort -u)
    } >"$out"
}
write_copyright "$LIN/package/copyright" "$linux_contents"

# The package's changelog must have an entry for this version.
changelog_version="$(sed -n '1s/^qor-dotweaver (\([^)]*\)).*/\1/p' packaging/debian/changelog)"
[ "$changelog_version" = "$version" ] ||
    die "packaging/debian/changelog starts with version '$changelog_version', not $version: add an entry for $version"
gzip -n -9 <packaging/debian/changelog >"$LIN/package/changelog.gz"

# fxhost's manual page from its own help, each command's options included (as its help prints
# them, preformatted); help2man takes its date from SOURCE_DATE_EPOCH.
man_commands="$LIN/package/fxhost-commands.h2m"
{
    echo "[COMMANDS]"
    for cmd in $("$fxhost" --help | awk '/^Subcommands:/ {s = 1; next} s && /^  [a-z]/ {print $1}' | grep -vx help); do
        echo ".SS \"fxhost $cmd\""
        echo ".nf"
        # Backslashes, and a dot or quote opening a line, would be read as roff.
        "$fxhost" help "$cmd" | sed 's/\\/\\e/g; s/^\([.'"'"']\)/\\\&\1/'
        echo ".fi"
    done
} >"$man_commands"
grep -q '^\.SS "fxhost render"' "$man_commands" || die "fxhost --help lists no render command for the manual page"
logged manpage help2man --no-info --no-discard-stderr --section=1 --name="render video through FFGL plugins without a window" \
    --version-string="$version" --include="$man_commands" --output="$LIN/package/fxhost.1" "$fxhost"
if grep -qF "$ROOT" "$LIN/package/fxhost.1"; then die "the manual page names the checkout's path $ROOT"; fi
gzip -n -9 -f "$LIN/package/fxhost.1"

# The README names every parameter each shipped effect reports.
for t in "${effects[@]}"; do
    while IFS= read -r display; do
        grep -qE "^  $display( |$)" "$LIN/package/README.txt" || die "packaging/README.txt does not describe the parameter '$display' of $t"
    done < <("$fxhost" info "$LIN/plugins/$t.so" 2>/dev/null | awk '/^Parameters \(/ {p = 1; getline; next} p && /^  [0-9]/ {print}' |
             sed -E 's/^  [0-9]+ +[^ ]+ +//; s/  .*//')
done

# ---- Archives -----------------------------------------------------------------------------
normalise_tree() {  # fixed modes and times, so the archives do not depend on umask or clock
    find "$1" -type d -exec chmod 755 {} +
    find "$1" -type f -perm /111 -exec chmod 755 {} +
    find "$1" -type f ! -perm /111 -exec chmod 644 {} +
    find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

rm -rf dist
mkdir -p dist
stage="$WIN/release-stage"
rm -rf "$stage"

phase "packing the Windows zip"
win_name="QorDotweaver-$version-windows-x64"
mkdir -p "$stage/$win_name"
# strip writes SOURCE_DATE_EPOCH into the PE header as the link time; 0 keeps it empty, as linked.
for t in "${effects[@]}"; do
    SOURCE_DATE_EPOCH=0 x86_64-w64-mingw32-strip --strip-unneeded -o "$stage/$win_name/$t.dll" "$WIN/plugins/$t.dll"
done
for f in README.txt THIRD-PARTY-NOTICES.txt; do
    sed 's/$/\r/' "$WIN/package/$f" >"$stage/$win_name/$f"
done
sed 's/$/\r/' LICENSE.txt >"$stage/$win_name/LICENSE.txt"
normalise_tree "$stage/$win_name"
(cd "$stage" && find "$win_name" -type f | sort | zip -X -D -9 -q "$ROOT/dist/$win_name.zip" -@)

phase "packing the Linux tarball"
linux_name="qor-dotweaver-$version-linux-x86_64"
(umask 022 && logged install cmake --install "$LINUX_BUILD_DIR" --prefix "$stage/$linux_name" --strip)
normalise_tree "$stage/$linux_name"
tar -C "$stage" --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner --format=gnu \
    -cf - "$linux_name" | gzip -n -9 >"dist/$linux_name.tar.gz"

phase "packing the Debian package (CPack)"
# CPack reads SOURCE_DATE_EPOCH for the times inside the package; its staging tree starts clean.
rm -rf "$LIN/_CPack_Packages" "$LIN/deb-out"
(cd "$LINUX_BUILD_DIR" && umask 022 && logged cpack cpack -G DEB -B "$LIN/deb-out")
deb="$(find "$LIN/deb-out" -maxdepth 1 -name '*.deb')"
[ "$(wc -l <<<"$deb")" -eq 1 ] && [ -f "$deb" ] || die "cpack made no single .deb in $LIN/deb-out"
deb_name="$(basename "$deb")"
# CPack adds ldconfig calls (postinst, postrm) for any library under /usr/lib/*/, though the
# plugins lie in a private folder the dynamic linker never searches. The package is packed again
# by dpkg-deb without those two scripts, once they are seen to hold nothing else.
repack="$LIN/deb-repack"
rm -rf "$repack"
dpkg-deb -R "$deb" "$repack"
for script in postinst postrm; do
    [ -f "$repack/DEBIAN/$script" ] || continue
    rest="$(grep -vE '^(#!/bin/sh|set -e|if \[ "\$1" = "(configure|remove)" \]; then|[[:space:]]*ldconfig|fi)?$' "$repack/DEBIAN/$script" || true)"
    [ -z "$rest" ] || die "CPack's $script does more than call ldconfig: $rest"
    rm "$repack/DEBIAN/$script"
done
# dpkg-deb takes the archive members' times from SOURCE_DATE_EPOCH and sorts the entries.
(umask 022 && logged repack-deb dpkg-deb --root-owner-group -Zxz --build "$repack" "dist/$deb_name")
grep -q libglew <<<"$(dpkg-deb -f "dist/$deb_name" Depends)" || die "the package declares no GLEW dependency: $(dpkg-deb -f "dist/$deb_name" Depends)"

(cd dist && sha256sum "$win_name.zip" "$linux_name.tar.gz" "$deb_name" >SHA256SUMS)

# ---- Checks of what ships -------------------------------------------------------------------
phase "checking the shipped binaries"
for t in "${effects[@]}"; do
    shipped_dll="$stage/$win_name/$t.dll"
    exports="$(x86_64-w64-mingw32-objdump -p "$shipped_dll" |
        awk '/\[Ordinal\/Name Pointer\] Table/ {t = 1; next} t && /^[[:space:]]*\[ *[0-9]+\]/ {print $NF; next} {t = 0}' |
        sort | tr '\n' ' ')"
    [ "$exports" = "SetLogCallback plugMain " ] || die "$t.dll exports '$exports', expected 'SetLogCallback plugMain'"
    imports="$(x86_64-w64-mingw32-objdump -p "$shipped_dll" | awk '/DLL Name:/ {print $3}' | tr 'A-Z' 'a-z' | sort -u)"
    for d in $imports; do
        [[ "$d" =~ ^(kernel32|user32|gdi32|opengl32|msvcrt|ucrtbase|advapi32|api-ms-win-crt-[a-z0-9-]+)\.dll$ ]] ||
            die "$t.dll imports $d, which a Windows machine may lack"
    done
    grep -q '^Time/Date[[:space:]]*Thu Jan  1 00:00:00 1970' <<<"$(x86_64-w64-mingw32-objdump -p "$shipped_dll")" ||
        die "$t.dll carries a link time stamp: $(x86_64-w64-mingw32-objdump -p "$shipped_dll" | grep Time/Date)"
    # The version resource, as Windows shows it in the file's properties (UTF-16 strings).
    # Its product name is the name the plugin gives the host.
    product="$("$fxhost" info "$LIN/plugins/$t.so" 2>/dev/null | sed -n 's/^Name: *//p')"
    resource="$(strings -n 3 -el "$shipped_dll" | tr '\n' '|')"
    [[ -n "$product" && "$resource" == *"|ProductVersion|$version|"* && "$resource" == *"|FileVersion|$version|"* &&
       "$resource" == *"|ProductName|$product|"* && "$resource" == *"|OriginalFilename|$t.dll|"* ]] ||
        die "$t.dll has no version resource with ProductName '$product', OriginalFilename $t.dll and version $version"
    so_exports="$(nm -D --defined-only "$stage/$linux_name/$(linux_path "$t")" | awk '{print $3}' | sort | tr '\n' ' ')"
    [ "$so_exports" = "SetLogCallback plugMain " ] || die "$t.so exports '$so_exports'"
done
# The packaged fxhost falls back to the prefix the package installs under: alone in a folder with
# nothing beside it, it names /usr's plugin last among the places it looked (or finds it there).
deb_tree="$stage/deb-tree"
rm -rf "$deb_tree" && mkdir -p "$deb_tree/alone"
dpkg-deb -x "dist/$deb_name" "$deb_tree/root"
for t in "${effects[@]}"; do
    [ -f "$deb_tree/root/usr/$(linux_path "$t")" ] || die "the package has no /usr/$(linux_path "$t")"
done
cp "$deb_tree/root/usr/bin/fxhost" "$deb_tree/alone/fxhost"
prefix_plugin=/usr/lib/qor-dotweaver/QorDotweaver.so
alone_info="$("$deb_tree/alone/fxhost" info 2>&1 || true)"
[ "$(tail -n 1 <<<"$alone_info" | sed 's/^ *//')" = "$prefix_plugin" ] || grep -qx "Plugin: *$prefix_plugin" <<<"$alone_info" ||
    die "the packaged fxhost does not fall back to $prefix_plugin: $alone_info"
# No folder of this machine's checkout in anything shipped.
if grep -rlaF "$ROOT" "$stage" | grep .; then
    die "the files above contain the checkout's path $ROOT"
fi

# ---- Smoke test of the archives --------------------------------------------------------------
if [ "$smoke" -eq 1 ]; then
    phase "smoke test: unpacking and rendering from the archives"
    smoke_dir="$WIN/release-smoke"
    rm -rf "$smoke_dir"
    mkdir -p "$smoke_dir/zip" "$smoke_dir/tar" "$smoke_dir/out"
    unzip -q "dist/$win_name.zip" -d "$smoke_dir/zip"
    tar -xzf "dist/$linux_name.tar.gz" -C "$smoke_dir/tar"
    (cd dist && sha256sum -c --quiet SHA256SUMS) || die "SHA256SUMS does not match the archives"
    out="$smoke_dir/out"
    # One frame of each effect alone: Qor Dotweaver on the still scene, Qor Alpha on a photograph of
    # a person (python3-imageio's, which the plugin's tests use too) with its network's programs
    # built during initialisation, so that its first frame has the network's matte.
    export FX_BUILD_AT_INIT=1
    photo=/usr/lib/python3/dist-packages/imageio/resources/images/astronaut.png
    [ -f "$photo" ] || die "the photograph $photo is missing (package python3-imageio, scripts/install-deps.sh)"
    render_args() {  # EFFECT [PHOTO_PATH]
        case "$1" in
            QorAlpha) printf '%s\n' --in "${2:-$photo}" --size 256x256 --frames 1 --quiet ;;
            *) printf '%s\n' --in demo:still --size 320x180 --frames 1 --time 1 --quiet ;;
        esac
    }
    for t in "${effects[@]}"; do
        mapfile -t args < <(render_args "$t")
        "$fxhost" render "$LIN/plugins/$t.so" --out "$out/build-tree-$t.png" "${args[@]}" || die "the build tree's render of $t failed"
    done
    # Renders that only passed the picture through would compare equal too: the photograph's cut-out
    # must be transparent around the person and opaque on them.
    alpha_split="$(ffmpeg -v error -i "$out/build-tree-QorAlpha.png" -vf alphaextract -f rawvideo -pix_fmt gray - |
        od -An -v -tu1 | awk '{ for (i = 1; i <= NF; i++) { n++; clear += $i < 16; solid += $i > 240 } }
                              END { if (n) printf "%.0f %.0f", 100 * clear / n, 100 * solid / n }')"
    read -r clear_pct solid_pct <<<"$alpha_split"
    [ -n "${solid_pct:-}" ] && [ "$clear_pct" -ge 20 ] && [ "$solid_pct" -ge 20 ] ||
        die "Qor Alpha's render of the photograph has no person matte (transparent/opaque: ${clear_pct:-?} %/${solid_pct:-?} %; $out)"
    echo "release: Qor Alpha cuts the person out of the photograph ($clear_pct % transparent, $solid_pct % opaque)"
    # The two effects on one layer, as a VJ chains them: Qor Alpha's cut-out is what Qor Dotweaver's
    # Scope "Person" reads as the person.
    chain_args=(--size 256x256 --frames 1 --quiet --set Scope=Person)
    "$fxhost" render --fx "$LIN/plugins/QorAlpha.so" --fx "$LIN/plugins/QorDotweaver.so" "${chain_args[@]}" \
        --in "$photo" --out "$out/build-tree-chain.png" || die "the build tree's chained render failed"

    tar_root="$smoke_dir/tar/$linux_name"
    tar_fxhost="$tar_root/bin/fxhost"
    grep -qF "fxhost $version " <<<"$("$tar_fxhost" --version)" || die "the tarball's fxhost does not report version $version"
    grep -qx "Plugin: *$tar_root/lib/qor-dotweaver/QorDotweaver.so" <<<"$("$tar_fxhost" info 2>/dev/null)" ||
        die "the tarball's fxhost does not find the plugin beside it: $("$tar_fxhost" info 2>&1 | head -1)"
    grep -q newsprint <<<"$("$tar_fxhost" presets 2>/dev/null)" || die "the tarball's fxhost does not find its presets"
    # Qor Dotweaver as the plugin fxhost finds beside itself, the others by their place in the tree.
    for t in "${effects[@]}"; do
        mapfile -t args < <(render_args "$t")
        plugin=()
        [ "$t" = QorDotweaver ] || plugin=("$tar_root/$(linux_path "$t")")
        "$tar_fxhost" render "${plugin[@]}" --out "$out/tarball-$t.png" "${args[@]}" || die "the tarball's fxhost could not render $t"
        cmp -s "$out/build-tree-$t.png" "$out/tarball-$t.png" || die "the tarball's render of $t differs from the build tree's ($out)"
    done
    "$tar_fxhost" render --fx QorAlpha --fx QorDotweaver "${chain_args[@]}" --in "$photo" --out "$out/tarball-chain.png" ||
        die "the tarball's fxhost could not render the chain Qor Alpha, Qor Dotweaver"
    cmp -s "$out/build-tree-chain.png" "$out/tarball-chain.png" || die "the tarball's chained render differs from the build tree's ($out)"
    echo "release: the tarball's fxhost renders the build tree's pictures of ${effects[*]} and of the two chained, byte for byte"

    # Without /proc (a chroot, some containers) fxhost finds itself from the path it was started
    # with. Hiding /proc needs a mount namespace, which only root (or user namespaces) can make.
    if unshare -m true 2>/dev/null; then
        noproc_info="$(unshare -m sh -c 'mount -t tmpfs none /proc && exec "$1" info' sh "$tar_fxhost" 2>&1)" ||
            die "the tarball's fxhost fails without /proc: $noproc_info"
        grep -qx "Plugin: *$tar_root/lib/qor-dotweaver/QorDotweaver.so" <<<"$noproc_info" ||
            die "without /proc the tarball's fxhost does not find the plugin beside it: $(head -3 <<<"$noproc_info")"
        echo "release: without /proc the tarball's fxhost finds the plugin beside it"
    else
        echo "release: note: no mount namespace here; fxhost without /proc not tried"
    fi

    # What the tarball needs at run time: every library its binaries name (NEEDED, read with
    # objdump) must come from a package on the README's apt-get line, or from the C and C++
    # runtime packages every Debian system has. ldd (through the system's loader) only says which
    # file the name resolves to, and dpkg which package holds that file.
    apt_line="$(grep -E '^ +sudo apt-get install lib' "$LIN/package/README.txt" | head -n 1)"
    [ -n "$apt_line" ] || die "packaging/README.txt has no 'sudo apt-get install lib...' line for the tarball's libraries"
    read -r -a readme_packages <<<"${apt_line#*install }"
    grep -qw ffmpeg <<<"$apt_line" || die "the README's apt-get line does not name ffmpeg, which video needs"
    needed_fail=()
    while IFS= read -r bin; do
        needed="$(objdump -p "$bin" | awk '$1 == "NEEDED" {print $2}')"
        resolved="$(ldd "$bin")"
        for lib in $needed; do
            # "name => path (address)", or "path (address)" for the loader itself.
            path="$(awk -v l="$lib" '($1 == l && $2 == "=>") {print $3; exit} substr($1, length($1) - length(l)) == "/" l {print $1; exit}' <<<"$resolved")"
            [ -n "$path" ] && [ -f "$path" ] || { needed_fail+=("${bin#"$tar_root/"} needs $lib, which is not on this machine"); continue; }
            pkg="$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(realpath "$path")" 2>/dev/null ||
                   dpkg -S "${path#/usr}" 2>/dev/null || true)"
            pkg="$(head -n 1 <<<"$pkg" | cut -d: -f1)"
            case " ${readme_packages[*]} libc6 libstdc++6 libgcc-s1 " in
                *" $pkg "*) ;;
                *) needed_fail+=("${bin#"$tar_root/"} needs $lib from ${pkg:-no package}, not on the README's apt-get line") ;;
            esac
        done
    done < <(find "$tar_root/bin" "$tar_root/lib" -type f | sort)
    [ ${#needed_fail[@]} -eq 0 ] || die "$(printf '%s\n' "${needed_fail[@]}")"
    echo "release: every library the tarball's binaries need comes from: ${readme_packages[*]} (or libc6, libstdc++6, libgcc-s1)"

    # Debian's own checker on the package: no errors and no warnings; the info tags are shown.
    lintian_log="$out/lintian.log"
    lintian --fail-on error,warning --display-info "dist/$deb_name" >"$lintian_log" 2>&1 ||
        { cat "$lintian_log" >&2; die "lintian reports errors or warnings on $deb_name"; }
    echo "release: lintian: no errors or warnings on $deb_name; info tags: $(awk '/^I: / {print $3}' "$lintian_log" | sort -u | tr '\n' ' ')"

    # The DLL through the project's Windows host under Wine, in the Wine prefix and lock of
    # scripts/test-win.sh. Both sides are Mesa llvmpipe; the same tolerance as that test.
    exec 8>"$WIN/test-win.lock"
    flock -w 1200 8 || die "the Wine smoke test of $WIN_BUILD_DIR held its lock for 1200 s"
    export WINEPREFIX="$WIN/wine-prefix" WINEDEBUG=-all WINEARCH=win64
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    wine_run() {
        timeout -k 10 300 xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" wine "$@" </dev/null 8>&-
    }
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "release: creating the Wine prefix $WINEPREFIX"
        timeout -k 10 300 wineboot -i >/dev/null 2>&1 8>&- || die "wineboot -i failed"
        timeout -k 5 60 wineserver -w 8>&- || true
    fi
    for t in "${effects[@]}"; do
        mapfile -t args < <(render_args "$t" "Z:$photo")
        wine_run "$WIN/tools/fxhost.exe" render "Z:$smoke_dir/zip/$win_name/$t.dll" \
            --out "Z:$out/windows-$t.png" "${args[@]}" >"$out/wine-$t.log" 2>&1 ||
            { cat "$out/wine-$t.log" >&2; die "fxhost.exe could not render with the zip's $t.dll under Wine"; }
    done
    wine_run "$WIN/tools/fxhost.exe" render --fx "Z:$smoke_dir/zip/$win_name/QorAlpha.dll" \
        --fx "Z:$smoke_dir/zip/$win_name/QorDotweaver.dll" "${chain_args[@]}" --in "Z:$photo" \
        --out "Z:$out/windows-chain.png" >"$out/wine-chain.log" 2>&1 ||
        { cat "$out/wine-chain.log" >&2; die "fxhost.exe could not render the zip's two DLLs chained under Wine"; }
    timeout -k 5 20 wineserver -k >/dev/null 2>&1 || true
    exec 8>&-
    png_tool="$WIN/test-tools/png_tool"
    if [ ! -x "$png_tool" ] || [ tests/win/png_tool.cpp -nt "$png_tool" ]; then
        mkdir -p "$(dirname "$png_tool")"
        c++ -O2 -std=c++17 -isystem /usr/include/stb tests/win/png_tool.cpp -o "$png_tool"
    fi
    for t in "${effects[@]}" chain; do
        "$png_tool" compare "$out/build-tree-$t.png" "$out/windows-$t.png" 2 0.001 ||
            die "the zip's DLLs under Wine render other pixels than the build tree for $t ($out)"
    done
    echo "release: the zip's DLLs under Wine render the build tree's pictures of ${effects[*]} and of the two chained"
fi

echo "release: dist/ ($((SECONDS - phase_start)) s):"
(cd dist && ls -l && cat SHA256SUMS)

# ---- Reproducibility ------------------------------------------------------------------------
if [ "$check_repro" -eq 1 ]; then
    [ -z "$(git status --porcelain --untracked-files=no)" ] ||
        echo "release: note: the checkout has uncommitted changes; the clones build the commit $(git rev-parse --short HEAD)"
    repro="$ROOT/$WIN_BUILD_DIR/repro"
    rm -rf "$repro"
    mkdir -p "$repro"
    # Two folders whose paths differ in name and length.
    clones=("$repro/a" "$repro/second-clone")
    for c in "${clones[@]}"; do
        phase "reproducibility: releasing a fresh clone in $c"
        git clone -q --no-hardlinks "$ROOT" "$c"
        git -C "$c" checkout -q "$(git rev-parse HEAD)"
        (cd "$c" && env -u WIN_BUILD_DIR -u LINUX_BUILD_DIR -u CCACHE_BASEDIR -u CMAKE_CXX_COMPILER_LAUNCHER \
            scripts/release.sh --no-smoke >"$c.log" 2>&1) ||
            { tail -20 "$c.log" >&2; die "the release in $c failed (log: $c.log)"; }
    done
    # This checkout's own dist/ is a third folder when it holds the same commit unchanged.
    dists=("${clones[0]}/dist" "${clones[1]}/dist")
    if [ -z "$(git status --porcelain --untracked-files=no)" ]; then
        dists+=("$ROOT/dist")
    fi
    differ=0
    for f in $(cd "${clones[0]}/dist" && ls); do
        same=1
        for d in "${dists[@]:1}"; do
            cmp -s "${dists[0]}/$f" "$d/$f" || same=0
        done
        if [ "$same" -eq 1 ]; then
            echo "release: identical in all ${#dists[@]} folders: $f"
        else
            echo "release: DIFFERS between the folders: $f"
            differ=1
        fi
    done
    # Where archives differ, say which of the files packed into them do.
    diff -rq "${clones[0]}/build-win/release-stage" "${clones[1]}/build-win/release-stage" || differ=1
    [ "$differ" -eq 0 ] || die "the two clones' releases differ (logs and trees in $repro)"
    echo "release: reproducible: dist/ is byte for byte the same in ${dists[*]}"
    rm -rf "$repro"
fi
echo "release: done in $((SECONDS - phase_start)) s"
