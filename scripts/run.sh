#!/usr/bin/env bash
# Installs what is missing, builds Brimsnap and launches it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
source scripts/display.sh
ensure_display
exec build/release/brimsnap
