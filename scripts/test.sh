#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up, builds with warnings as errors and runs every test; then builds
# again with AddressSanitizer and UndefinedBehaviorSanitizer and runs them once
# more. Both builds are CMakePresets.json's (dev, sanitize), so an IDE that
# opens the project builds and tests it the same way.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh

jobs=$(nproc)
for preset in dev sanitize; do
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
done
