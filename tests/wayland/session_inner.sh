#!/usr/bin/env bash
# The part of session.sh that runs on the private session bus, as the session's user: starts
# the desktop in order, runs the command, stops the desktop in reverse order.
set -uo pipefail

pids=()
log_dir="$XDG_RUNTIME_DIR/logs"
mkdir -p "$log_dir"

stop_all() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill -TERM "${pids[i]}" 2>/dev/null || true
    done
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        for _ in $(seq 50); do
            kill -0 "${pids[i]}" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
}
trap stop_all EXIT

fail() {
    echo "session.sh: $1" >&2
    for log in "$log_dir"/*.log; do
        echo "--- $(basename "$log")" >&2
        tail -n 20 "$log" >&2
    done
    exit 1
}

wait_for() {
    local what="$1" test_command="$2"
    for _ in $(seq 100); do
        eval "$test_command" && return 0
        sleep 0.1
    done
    fail "$what did not come up"
}

started=$(date +%s.%N)
WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_HEADLESS_OUTPUTS=1 WLR_LIBINPUT_NO_DEVICES=1 \
    sway >"$log_dir/sway.log" 2>&1 &
pids+=($!)
wait_for sway '[ -S "$XDG_RUNTIME_DIR/wayland-1" ] && [ -s "$XDG_RUNTIME_DIR/x-display" ]'
export WAYLAND_DISPLAY=wayland-1
DISPLAY="$(cat "$XDG_RUNTIME_DIR/x-display")"
export DISPLAY
wait_for XWayland '[ -S "/tmp/.X11-unix/X${DISPLAY#:}" ]'
dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY XDG_CURRENT_DESKTOP 2>/dev/null || true

pipewire >"$log_dir/pipewire.log" 2>&1 &
pids+=($!)
wait_for PipeWire '[ -S "$XDG_RUNTIME_DIR/pipewire-0" ]'
wireplumber >"$log_dir/wireplumber.log" 2>&1 &
pids+=($!)

# The wlroots backend owns its bus name before the portal front end looks for it.
# Tests read what reached the backend (the options it was given) from its log.
export BRIMSNAP_PORTAL_BACKEND_LOG="$log_dir/xdg-desktop-portal-wlr.log"
LD_PRELOAD="${BRIMSNAP_PORTAL_PRELOAD:-}" /usr/libexec/xdg-desktop-portal-wlr -l DEBUG \
    >"$BRIMSNAP_PORTAL_BACKEND_LOG" 2>&1 &
pids+=($!)
# For a test that ends the desktop's sharing as a vanishing portal would.
export BRIMSNAP_PORTAL_BACKEND_PID=$!
wait_for xdg-desktop-portal-wlr \
    'dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner string:org.freedesktop.impl.portal.desktop.wlr 2>/dev/null | grep -q true'
/usr/libexec/xdg-desktop-portal >"$log_dir/xdg-desktop-portal.log" 2>&1 &
pids+=($!)
wait_for xdg-desktop-portal \
    'dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner string:org.freedesktop.portal.Desktop 2>/dev/null | grep -q true'
echo "session.sh: desktop up in $(echo "$(date +%s.%N) - $started" | bc 2>/dev/null || echo '?') s" >&2

"$@"
status=$?
if [ "$status" -ne 0 ]; then
    for log in "$log_dir"/*.log; do
        echo "--- $(basename "$log")" >&2
        tail -n 40 "$log" >&2
    done
fi
exit "$status"
