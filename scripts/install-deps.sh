#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need. Safe to run again:
# it only calls apt-get when something is missing.
# python3-imageio ships the photograph of a person (astronaut.png) that Qor Alpha's tests use.
set -euo pipefail

packages=(
    build-essential cmake pkg-config git ccache
    libglew-dev libegl-dev libgl-dev libgl1-mesa-dri libegl-mesa0
    libstb-dev libcli11-dev nlohmann-json3-dev libgtest-dev googletest
    glslang-tools binutils ffmpeg
    libglfw3-dev xvfb xdotool
    python3-imageio
)

. "$(dirname "$0")/lib/ensure-packages.sh"
ensure_packages "build and test" "${packages[@]}"
"$(dirname "$0")/fetch-person-model.sh"
