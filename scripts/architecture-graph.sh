#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Draws docs/architecture.svg, the programs and libraries and what each links,
# from the build's own target graph (cmake --graphviz), so the picture cannot
# drift from the CMake files. Tests, benchmarks and their fixtures are left out.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
if ! command -v dot >/dev/null; then
    if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends graphviz
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp cmake/ArchitectureGraph.cmake "$work/CMakeGraphVizOptions.cmake"
cmake -S . -B "$work" -G Ninja --graphviz="$work/targets.dot" >/dev/null
# The picture explains itself without cmake's legend of target kinds.
sed '/subgraph clusterLegend/,/^}/d' "$work/targets.dot" >"$work/graph.dot"
dot -Tsvg -Grankdir=BT "$work/graph.dot" -o docs/architecture.svg
echo "Wrote docs/architecture.svg"
