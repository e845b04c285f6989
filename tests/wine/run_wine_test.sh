#!/usr/bin/env bash
# Runs a Windows test program under Wine in a throwaway prefix, without a display, and stops that
# prefix's wineserver afterwards so nothing outlives the test.
# Usage: run_wine_test.sh WINE PREFIX PROGRAM [ARGS...]
set -uo pipefail
wine=$1
# Wine accepts only an absolute prefix.
prefix=$(realpath -m "$2")
shift 2

export WINEPREFIX=$prefix
export WINEDEBUG=-all
# No Mono or Gecko: they are not needed and would prompt for a download on the first boot.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

wineserver=$(dirname "$(command -v "$wine")")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || true)
stop_server() { [ -n "$wineserver" ] && "$wineserver" -k >/dev/null 2>&1; }
trap stop_server EXIT

# A prefix left half made by an interrupted first boot is rebuilt from scratch.
if [ ! -f "$prefix/system.reg" ]; then
    rm -rf "$prefix"
    mkdir -p "$(dirname "$prefix")"
    echo "creating the Wine prefix (first run only)"
    "$wine" wineboot --init >/dev/null 2>&1
    [ -n "$wineserver" ] && "$wineserver" -w
fi

"$wine" "$@"
