#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up, builds and starts the relay panel. Without arguments it starts a
# simulated board and opens the panel on it; name real hardware with --port.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
[ $# -eq 0 ] && set -- --simulate
exec build/relay-panel "$@"
