#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package relay-panel_<version>_<arch>.deb in build/ for
# installing with apt on this or another Debian 12 machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build build -j "$(nproc)"
(cd build && cpack -G DEB >/dev/null)
deb=$(ls -t build/relay-panel_*.deb | head -1)
echo "Wrote $deb; install it with:  sudo apt install ./$deb"
