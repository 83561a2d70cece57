#!/usr/bin/env bash
# Renders docs/relay-panel.png: the panel on the simulated board under a
# virtual X server, after switching channels 1 and 5 on.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
for tool in xdotool import; do
    command -v "$tool" >/dev/null || sudo_apt=1
done
if [ -n "${sudo_apt:-}" ]; then
    if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq xdotool imagemagick
fi
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target relay-panel relay-board-sim

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x600x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; kill $panel 2>/dev/null || true' EXIT
sleep 1
export DISPLAY=$display
build/relay-panel --simulate >/dev/null 2>&1 &
panel=$!
window=$(xdotool search --sync --onlyvisible --name '^Form1$' | head -1)
board=$(xdotool search --sync --onlyvisible --name '^Relay board simulator$' | head -1)
# Without a window manager both windows open at the corner: set the board below the panel.
xdotool windowmove "$board" 0 262
sleep 1
# Channel boxes stand 32 pixels apart from x=32, y=168; click channels 1 and 5.
for channel in 1 5; do
    xdotool mousemove --window "$window" $((32 * channel + 6)) 176 click 1
    sleep 0.5
done
geometry=$(xdotool getwindowgeometry --shell "$board")
eval "$geometry"
import -window root -crop "$((WIDTH > 556 ? WIDTH : 556))x$((262 + HEIGHT))+0+0" docs/relay-panel.png
echo "Wrote docs/relay-panel.png"
