#!/usr/bin/env bash
# Fetches GLEW's Debian source package into a folder under the Windows build folder, with
# 'apt-get source' and a private apt configuration: its own sources list, lists and cache.
# The system's apt configuration is only read, never changed.
#
# The deb-src entry is derived from the machine's own Debian archive entry (apt's view of
# /etc/apt/sources.list and /etc/apt/sources.list.d/*), so no download host is named here.
# apt checks the signed Release file with the system's trusted keyrings and the .dsc and its
# files against the hashes in it; nothing here turns that off.
#
# Usage: scripts/fetch-glew-source.sh DEST_DIR
#   DEST_DIR/glew-src/ receives the unpacked source (with src/glew.c and include/GL/glew.h).
#   Nothing is fetched when DEST_DIR/glew-src/src/glew.c already exists.
set -euo pipefail

dest="${1:?usage: $0 DEST_DIR}"
mkdir -p "$dest"
dest="$(cd "$dest" && pwd)"
src_dir="$dest/glew-src"

if [ -f "$src_dir/src/glew.c" ] && [ -f "$src_dir/include/GL/glew.h" ]; then
    echo "GLEW source already present: $src_dir"
    exit 0
fi

die() {
    echo "fetch-glew-source: error: $*" >&2
    exit 1
}

for tool in apt-get dpkg-source; do
    command -v "$tool" >/dev/null || die "'$tool' is missing; run scripts/install-win-deps.sh (dpkg-dev provides dpkg-source)"
done

codename=""
if [ -r /etc/os-release ]; then
    codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
fi
[ -n "$codename" ] || die "cannot tell the Debian release: no VERSION_CODENAME in /etc/os-release"

# apt's own reading of the machine's sources (configured entries, whether or not their lists were
# ever downloaded): one line per binary index target. Fields: site, suite, component, the sources
# entry (file:line). The entry for the release itself with component main is the Debian archive.
entry="$(apt-get indextargets --no-release-info --format '$(SITE)|$(RELEASE)|$(COMPONENT)|$(SOURCESENTRY)' \
            'Created-By: Packages' 2>/dev/null |
         awk -F'|' -v suite="$codename" '$2 == suite && $3 == "main" { print; exit }')"
[ -n "$entry" ] || die "no enabled Debian archive entry for '$codename' (component main) in the machine's apt sources"
site="$(cut -d'|' -f1 <<<"$entry")"
entry_file="$(cut -d'|' -f4 <<<"$entry" | sed 's/:[0-9]*$//')"

# Carry the entry's Signed-By over when it has one; otherwise apt uses the system's trusted keyrings.
signed_by=""
if [ -r "$entry_file" ]; then
    case "$entry_file" in
        *.sources)
            signed_by="$(awk -v site="$site" -v suite="$codename" '
                function flush() { if (has_site && has_suite && sb != "") { print sb; done = 1 } has_site = has_suite = 0; sb = "" }
                /^[[:space:]]*$/ { flush(); if (done) exit; next }
                /^#/ { next }
                tolower($1) == "uris:" { for (i = 2; i <= NF; i++) { u = $i; sub(/\/$/, "", u); s = site; sub(/\/$/, "", s); if (u == s) has_site = 1 } }
                tolower($1) == "suites:" { for (i = 2; i <= NF; i++) if ($i == suite) has_suite = 1 }
                tolower($1) == "signed-by:" && NF == 2 { sb = $2 }
                END { if (!done) flush() }' "$entry_file" | head -n1)"
            ;;
        *)
            # One-line format: the entry names its line.
            entry_line="$(cut -d'|' -f4 <<<"$entry" | grep -Eo '[0-9]+$' || true)"
            if [ -n "$entry_line" ]; then
                signed_by="$(sed -n "${entry_line}p" "$entry_file" | grep -Eo 'signed-by=[^] ]+' | head -n1 | cut -d= -f2 || true)"
            fi
            ;;
    esac
fi

apt_dir="$dest/apt"
mkdir -p "$apt_dir/etc/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/state"
{
    echo "# Written by scripts/fetch-glew-source.sh from the machine's own Debian entry ($entry_file)."
    echo "Types: deb-src"
    echo "URIs: $site"
    echo "Suites: $codename"
    echo "Components: main"
    if [ -n "$signed_by" ]; then echo "Signed-By: $signed_by"; fi
} >"$apt_dir/etc/sources.list.d/glew-src.sources"
: >"$apt_dir/etc/sources.list"

apt_opts=(
    -o "Dir::Etc::SourceList=$apt_dir/etc/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/etc/sources.list.d"
    -o "Dir::State=$apt_dir/state"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::State::status=/var/lib/dpkg/status"
    -o "Dir::Cache=$apt_dir/cache"
    -o "Dir::Cache::pkgcache="
    -o "Dir::Cache::srcpkgcache="
    -o "APT::Get::List-Cleanup=0"
    -o "Debug::NoLocking=0"
)
# apt fetches as the unprivileged _apt user when run as root; that user may not reach a build
# folder inside someone's home, so let root fetch into this private folder instead.
if [ "$(id -u)" -eq 0 ]; then
    apt_opts+=(-o "APT::Sandbox::User=root")
fi

echo "Fetching GLEW source from the machine's Debian archive entry (suite $codename) ..."
if ! timeout 600 apt-get "${apt_opts[@]}" -q update >"$apt_dir/update.log" 2>&1; then
    cat "$apt_dir/update.log" >&2
    die "'apt-get update' with the private source list failed (see above)"
fi
if grep -qE '^(W|E): ' "$apt_dir/update.log"; then
    grep -E '^(W|E): ' "$apt_dir/update.log" >&2
    die "'apt-get update' reported problems with the private source list (see above)"
fi

work="$dest/source-work"
rm -rf "$work"
mkdir -p "$work"
if ! (cd "$work" && timeout 600 apt-get "${apt_opts[@]}" -q source glew) >"$apt_dir/source.log" 2>&1; then
    cat "$apt_dir/source.log" >&2
    die "'apt-get source glew' failed (see above)"
fi
unpacked="$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'glew-*' | head -n1)"
[ -n "$unpacked" ] && [ -f "$unpacked/src/glew.c" ] ||
    die "the GLEW source package unpacked without src/glew.c (looked in $work)"

rm -rf "$src_dir"
mv "$unpacked" "$src_dir"
find "$work" -maxdepth 1 -type f -name 'glew_*' -exec mv {} "$dest/" \;
rm -rf "$work"
echo "GLEW source: $src_dir ($(grep -m1 -Eo 'Version: .*' "$dest"/glew_*.dsc 2>/dev/null || echo 'version unknown'))"
