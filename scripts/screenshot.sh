#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Renders the README's pictures under a virtual X server: the panel on the
# simulated board after switching channels 1 and 5 on, once in English
# (docs/relay-panel.png) and once with the desktop set to Simplified Chinese
# (docs/relay-panel-zh_CN.png, where a scan with command "zz" is refused too).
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
cmake --preset dev >/dev/null
cmake --build --preset run -j "$(nproc)"

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x600x24 >/dev/null 2>&1 &
xvfb=$!
panel=
trap 'kill $xvfb 2>/dev/null || true; [ -z "$panel" ] || kill $panel 2>/dev/null || true' EXIT
sleep 1
export DISPLAY=$display

# shoot LANG OUTPUT [refuse]
shoot() {
    env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG="$1" build/relay-panel --simulate >/dev/null 2>&1 &
    panel=$!
    local window board
    window=$(xdotool search --sync --onlyvisible --name '^Form1$' | head -1)
    board=$(xdotool search --sync --onlyvisible --classname '^relay-board-sim$' | head -1)
    # Without a window manager both windows open at the corner: set the board below the panel.
    xdotool windowmove "$board" 0 262
    sleep 1
    # Channel boxes stand 32 pixels apart from x=32, y=168; click channels 1 and 5.
    for channel in 1 5; do
        xdotool mousemove --window "$window" $((32 * channel + 6)) 176 click 1
        sleep 0.5
    done
    if [ "${3:-}" = refuse ]; then
        # Command field (152,64), then 在线检测 (144,104): the scan refuses "zz".
        xdotool mousemove --window "$window" 164 72 click --repeat 2 1
        xdotool key --window "$window" ctrl+a type --window "$window" zz
        xdotool mousemove --window "$window" 180 116 click 1
        sleep 0.5
    fi
    eval "$(xdotool getwindowgeometry --shell "$board")"
    import -window root -crop "$((WIDTH > 556 ? WIDTH : 556))x$((262 + HEIGHT))+0+0" "$2"
    kill $panel
    wait $panel 2>/dev/null || true
    panel=
    echo "Wrote $2"
}

shoot C docs/relay-panel.png
shoot zh_CN.UTF-8 docs/relay-panel-zh_CN.png refuse
