#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the tests while busy loops keep every core busy, as on a machine that
# shares its cores with other builds: a test that holds only on a quiet
# machine fails here. The loops end with the script, and on their own after
# LOAD_LIMIT (default 3h) should it be killed first.
#
#   scripts/test-under-load.sh [--runs N] [--preset dev|sanitize]... [ctest arguments]
#
# Builds nothing: build the presets first (scripts/test.sh, or cmake --build).
# Prints the tests that failed in each run, and exits 1 if any did.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=1
presets=()
while [ $# -gt 0 ]; do
    case "$1" in
    --runs) runs=$2; shift 2 ;;
    --preset) presets+=("$2"); shift 2 ;;
    *) break ;;
    esac
done
[ ${#presets[@]} -gt 0 ] || presets=(dev sanitize)

loops=()
stop_loops() {
    for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait "${loops[@]}" 2>/dev/null || true
}
trap stop_loops EXIT
for _ in $(seq "$(nproc)"); do
    timeout "${LOAD_LIMIT:-3h}" sh -c 'yes >/dev/null' &
    loops+=($!)
done

failed_any=0
for run in $(seq "$runs"); do
    for preset in "${presets[@]}"; do
        log=$(mktemp)
        if ctest --preset "$preset" -j "$(nproc)" --output-on-failure "$@" >"$log" 2>&1; then
            echo "run $run, $preset: all passed ($(grep -o '[0-9]*% tests passed.*' "$log" || true))"
        else
            failed_any=1
            echo "run $run, $preset: failed:"
            sed -n '/The following tests FAILED:/,$p' "$log" | tail -n +2
            echo "  (full output: $log)"
            continue
        fi
        rm -f "$log"
    done
done
exit "$failed_any"
