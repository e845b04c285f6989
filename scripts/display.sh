# Sourced by run.sh and test.sh: makes sure DISPLAY names a working X server, starting Xvfb
# when there is none. Sets XVFB_PID when it started one; with "quiet" it says nothing of it.
ensure_display() {
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
        return 0
    fi
    local n
    for n in $(seq 90 120); do
        if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
            break
        fi
    done
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/tmp/brimsnap-xvfb-$n.log 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":$n"
    for _ in $(seq 1 50); do
        xdpyinfo >/dev/null 2>&1 && break
        sleep 0.1
    done
    xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start on $DISPLAY" >&2; return 1; }
    [ "${1:-}" = quiet ] || echo "No display found: started a virtual display (Xvfb) on $DISPLAY"
}
