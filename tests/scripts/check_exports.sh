#!/usr/bin/env bash
# A plugin library must export plugMain and SetLogCallback and nothing else of its own.
set -euo pipefail
plugin="$1"
exports=$(nm -D --defined-only "$plugin" | awk '{print $3}' | sort | tr '\n' ' ')
if [ "$exports" != "SetLogCallback plugMain " ]; then
    echo "unexpected exports of $plugin: $exports"
    exit 1
fi
echo "exports of $(basename "$plugin"): $exports"
