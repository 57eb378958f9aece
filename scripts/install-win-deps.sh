#!/usr/bin/env bash
# Installs the Debian packages the Windows build and its Wine smoke test need:
# the MinGW-w64 cross compiler (POSIX threads), Wine (64-bit only: no i386 architecture needed),
# Xvfb for Wine's display, dpkg-dev so 'apt-get source' can unpack GLEW's source, and the
# header-only libraries and GoogleTest source the Windows build shares with the Linux one.
# Safe to run again: it only calls apt-get when something is missing.
set -euo pipefail

packages=(
    cmake g++ binutils
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
    wine wine64
    xvfb xauth
    dpkg-dev gpgv debian-archive-keyring
    libgl1-mesa-dri
    libstb-dev libcli11-dev nlohmann-json3-dev googletest
)

. "$(dirname "$0")/lib/ensure-packages.sh"
ensure_packages "Windows build and test" "${packages[@]}"
