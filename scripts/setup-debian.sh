#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what building, running and testing the relay panel needs on Debian 12.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-serialport-dev libgl-dev
    # lupdate and lrelease build the translations into the program; Qt's own
    # translations name dialog buttons and context menus in the user's language.
    qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
    # A font with the Chinese captions of the window.
    fonts-wqy-microhei
    # relay-mqtt's client library; its tests start their own broker, never the system's service.
    libmosquitto-dev mosquitto mosquitto-clients
    # relay-web's HTTP and WebSocket server; its page is tested in Debian's
    # chromium through chromedriver and python3-selenium.
    qt6-httpserver-dev qt6-websockets-dev chromium chromium-driver python3-selenium
    # The board file (TOML) that relay-mqtt and relayctl read.
    libtomlplusplus-dev
    # openssl makes throwaway certificates for the test of relay-mqtt over TLS.
    openssl
    # A virtual X server, for a window on a machine without a desktop.
    xvfb xauth
    # The window's hints to the window manager are written through xcb; the
    # test reads them back with xprop and xwininfo.
    libxcb1-dev x11-utils
    # Manual pages, icons, menu entry and AppStream checks, the Debian package.
    help2man librsvg2-bin desktop-file-utils appstream man-db dpkg-dev file
    # The documentation test checks every link with python3.
    python3
    # The package test holds the .deb to Debian's policy checks.
    lintian
    # The install test also reads the shell completions.
    bash zsh
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
