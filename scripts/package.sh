#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package relay-panel_<version>_<arch>.deb in build-release/ for
# installing with apt on this or another Debian 12 machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
# The release preset: optimised with debugging symbols, installed under /usr.
cmake --preset release >/dev/null
# What the package holds, not the tests and benchmarks.
cmake --build --preset release -j "$(nproc)" --target relay_install_files
(cd build-release && cpack -G DEB >/dev/null)
deb=$(ls -t build-release/relay-panel_*.deb | head -1)
echo "Wrote $deb; install it with:  sudo apt install ./$deb"
