#!/usr/bin/env bash
# Installs what is missing, builds Brimsnap and launches it. Once built, a launch skips the
# package check and the configure step while their inputs are unchanged.
set -euo pipefail
cd "$(dirname "$0")/.."
stamp=build/release/.deps-checked
if [ ! -f "$stamp" ] || [ scripts/install-deps.sh -nt "$stamp" ]; then
    bash scripts/install-deps.sh
    mkdir -p build/release
    touch "$stamp"
fi
# The build reconfigures by itself when a CMake file changed.
if [ ! -f build/release/build.ninja ]; then
    cmake --preset release >/dev/null
fi
cmake --build --preset release --target brimsnap
source scripts/display.sh
ensure_display quiet
if [ -n "${XVFB_PID:-}" ]; then
    echo "No display: Brimsnap runs on a virtual display $DISPLAY, which you can't see; run it" \
        "from a desktop session"
fi
trap '[ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true' EXIT
# Outside a desktop session (a virtual display, say) Qt wants a private runtime folder.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR=$(mktemp -d)
    export XDG_RUNTIME_DIR
fi
build/release/brimsnap
