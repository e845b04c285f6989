#!/usr/bin/env bash
# Installs what building, running and testing Brimsnap needs on Debian 12, skipping what is
# already there. Runs apt-get as root, or through sudo when it is available.
set -euo pipefail

packages=(
    # build
    cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools libgl-dev
    # the translation template (lupdate) and the SVG window icon
    qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools libqt6svg6
    # global shortcuts are grabbed through xcb
    libxcb1-dev libxcb-keysyms1-dev
    # clicks and keys are heard through XInput 2 raw events on the same connection
    libxcb-xinput-dev
    # media work is done by these two programs
    ffmpeg
    # an optional last pass that makes GIFs of screen content smaller
    gifsicle
    # Qt's WebP reader: the WebP export is checked and previewed through it
    qt6-image-formats-plugins
    # a display for the program and its tests when there is none, and tools to drive it
    xvfb xauth x11-utils xdotool libx11-dev fonts-dejavu-core
    # a compositing manager and a window manager, for the tests of translucency and focus
    xcompmgr openbox
    # audio inputs for recordings with sound (the tests start their own server)
    pulseaudio pulseaudio-utils
    # the Windows build check: mingw-w64 syntax check and the suspension test under Wine
    g++-mingw-w64-x86-64 wine64 wine
    # checks of the install tree and the package, and of the processes left after a run
    desktop-file-utils appstream dpkg-dev procps
    # formatting and lint
    clang-format clang-tidy
    # Wayland: the portal's frames come through PipeWire; the tests run a headless sway with
    # XWayland, PipeWire and WirePlumber, and the wlroots ScreenCast portal on a private bus
    libpipewire-0.3-dev sway xwayland pipewire pipewire-bin wireplumber
    xdg-desktop-portal xdg-desktop-portal-wlr dbus dbus-user-session bc
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || { echo "Need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
