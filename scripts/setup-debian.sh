#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the relay panel needs on Debian 12, from one list:
#   scripts/setup-debian.sh              everything: building, running, every test and the package
#   scripts/setup-debian.sh --run-only   building the programs and running the panel (scripts/run.sh)
#   scripts/setup-debian.sh --demo       that, and the private broker of scripts/demo.sh
set -euo pipefail

# Building every program and running the panel.
run_packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-serialport-dev libgl-dev
    # lupdate and lrelease build the translations into the program; Qt's own
    # translations name dialog buttons and context menus in the user's language.
    qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
    # A font with the Chinese captions of the window.
    fonts-wqy-microhei
    # relay-mqtt's client library.
    libmosquitto-dev
    # relay-web's HTTP and WebSocket server: Boost.Beast, TLS through OpenSSL,
    # which also hashes passwords and checks its TLS key; its API test
    # (configured with every build) listens through QWebSocket.
    libboost1.81-dev libssl-dev qt6-websockets-dev
    # The board file (TOML) that relay-mqtt and relayctl read.
    libtomlplusplus-dev
    # The window's hints to the window manager are written through xcb.
    libxcb1-dev
    # The build runs the documentation's link check, written in python3.
    python3
)

# The broker the demo and the tests start for themselves on a free loopback
# port (never the system's service, which installing mosquitto also sets up),
# its clients, and curl for the lines the demo prints.
demo_packages=(mosquitto mosquitto-clients curl)

# Every test, the screenshots and the Debian package.
test_packages=(
    # relay-web's page is tested in Debian's chromium through chromedriver and python3-selenium.
    chromium chromium-driver python3-selenium
    # openssl makes throwaway certificates for the test of relay-mqtt over TLS.
    openssl
    # A virtual X server, for a window on a machine without a desktop.
    xvfb xauth
    # The window test reads the window manager hints back with xprop and xwininfo.
    x11-utils
    # Manual pages, icons, menu entry and AppStream checks, the Debian package.
    help2man librsvg2-bin desktop-file-utils appstream man-db dpkg-dev file
    # The package test holds the .deb to Debian's policy checks.
    lintian
    # The install test also reads the shell completions and checks the systemd units.
    bash zsh systemd
)

case "${1:-}" in
    "") packages=("${run_packages[@]}" "${demo_packages[@]}" "${test_packages[@]}") ;;
    --run-only) packages=("${run_packages[@]}") ;;
    --demo) packages=("${run_packages[@]}" "${demo_packages[@]}") ;;
    *)
        echo "setup-debian.sh: unexpected argument '$1' (give --run-only, --demo or nothing)" >&2
        exit 2
        ;;
esac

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
