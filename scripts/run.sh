#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up, builds and starts the relay panel. Without arguments it starts a
# simulated board and opens the panel on it; name real hardware with --port.
# Only what building and running the panel needs is installed (not the test
# tools), and only the two programs are built (the "run" build preset), not the
# tests and benchmarks, so a first run on a fresh machine is quick.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh --run-only
cmake --preset dev >/dev/null
cmake --build --preset run -j "$(nproc)"
[ $# -eq 0 ] && set -- --simulate
exec build/relay-panel "$@"
