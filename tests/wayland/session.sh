#!/usr/bin/env bash
# Runs one command inside a private Wayland desktop: a session bus, a headless sway with
# XWayland, PipeWire with WirePlumber, and the ScreenCast portal of wlroots behind
# xdg-desktop-portal. Everything started here is stopped when the command ends, and the run
# fails if anything of it is left.
#
#   session.sh [--preload LIBRARY] -- COMMAND [ARGS...]
#
# --preload names the library that lets xdg-desktop-portal-wlr 0.7 stream without a GPU.
# sway refuses to run as root, so as root the desktop and the command run as a throwaway
# system user; the command's files must be readable by it.
set -euo pipefail

preload=""
while [ $# -gt 0 ]; do
    case "$1" in
        --preload) preload="$2"; shift 2 ;;
        --) shift; break ;;
        *) echo "session.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
[ $# -gt 0 ] || { echo "session.sh: no command" >&2; exit 2; }

for program in sway Xwayland pipewire wireplumber dbus-run-session \
               /usr/libexec/xdg-desktop-portal /usr/libexec/xdg-desktop-portal-wlr; do
    command -v "$program" >/dev/null || { echo "session.sh: $program is not installed" >&2; exit 2; }
done

script_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root_dir="$(mktemp -d "${TMPDIR:-/tmp}/brimsnap-wayland.XXXXXX")"
chmod 0755 "$root_dir"
run_as=()
user_name=""
if [ "$(id -u)" -eq 0 ]; then
    user_name="brimsnap-wayland"
    id -u "$user_name" >/dev/null 2>&1 || useradd --system --no-create-home \
        --home-dir /nonexistent --shell /usr/sbin/nologin "$user_name"
    run_as=(setpriv --reuid="$user_name" --regid="$user_name" --init-groups --reset-env --)
fi

# The build may sit where the session's user cannot reach it (a checkout in root's home): hand
# over copies of the files the command names (the test programs link Brimsnap statically).
shared_dir="$root_dir/shared"
mkdir -p "$shared_dir"
share() {
    if [ -z "$user_name" ] || [ ! -f "$1" ] || "${run_as[@]}" test -r "$1"; then
        printf '%s' "$1"
        return
    fi
    local copy
    copy="$(mktemp -d "$shared_dir/file.XXXXXX")/$(basename "$1")"
    cp -p "$1" "$copy"
    chmod -R a+rX "$shared_dir"
    printf '%s' "$copy"
}
[ -n "$preload" ] && preload="$(share "$preload")"
command=()
for argument in "$@"; do
    command+=("$(share "$argument")")
done
if [[ "${LSAN_OPTIONS:-}" =~ suppressions=([^:]*) ]]; then
    LSAN_OPTIONS="${LSAN_OPTIONS/${BASH_REMATCH[1]}/$(share "${BASH_REMATCH[1]}")}"
fi

home_dir="$root_dir/home"
runtime_dir="$root_dir/runtime"
mkdir -p "$home_dir/.config/xdg-desktop-portal-wlr" "$home_dir/.config/sway" "$home_dir/tmp" \
    "$runtime_dir"
chmod 0700 "$runtime_dir"
cat >"$home_dir/.config/xdg-desktop-portal-wlr/config" <<'CONFIG'
[screencast]
chooser_type=none
output_name=HEADLESS-1
CONFIG
# XWayland starts with sway (not on the first X client), so its display is known at once.
cat >"$home_dir/.config/sway/config" <<'CONFIG'
output HEADLESS-1 mode 1920x1080 position 0 0 scale 1
xwayland force
default_border none
focus_follows_mouse no
exec sh -c 'echo "$DISPLAY" > "$XDG_RUNTIME_DIR/x-display"'
CONFIG
if [ -n "$user_name" ]; then
    chown -R "$user_name:" "$home_dir" "$runtime_dir"
fi

status=0
"${run_as[@]}" env \
    PATH="$PATH" HOME="$home_dir" TMPDIR="$home_dir/tmp" XDG_RUNTIME_DIR="$runtime_dir" \
    XDG_CONFIG_HOME="$home_dir/.config" XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland \
    BRIMSNAP_PORTAL_PRELOAD="$preload" LANG=C.UTF-8 \
    ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${LSAN_OPTIONS:+LSAN_OPTIONS="$LSAN_OPTIONS"} \
    ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"} \
    dbus-run-session -- bash "$(share "$script_dir/session_inner.sh")" "${command[@]}" || status=$?

if [ -n "$user_name" ]; then
    # Whatever the bus activated (the document portal, the permission store) ends with it,
    # but give it a moment; anything still there is a fault of this run.
    for _ in $(seq 50); do
        pgrep -u "$user_name" >/dev/null || break
        sleep 0.1
    done
    if left=$(pgrep -a -u "$user_name"); then
        echo "session.sh: left running after the session:" >&2
        echo "$left" >&2
        pgrep -u "$user_name" | xargs -r kill -KILL 2>/dev/null || true
        status=1
    fi
fi
rm -rf "$root_dir"
exit "$status"
