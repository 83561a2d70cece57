#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Renders the README's picture of relay-web's page (docs/relay-web.png) in
# headless chromium: two simulated boards behind relay-mqtt on a private
# mosquitto, a few channels named and switched on.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target relay-web relay-mqtt relay-board-sim
/usr/bin/python3 - <<'PY'
import os, sys, time
sys.path.insert(0, "tests/web")
from relay_rig import Rig, switch, wait_for

rig = Rig("build/relay-web", "build/relay-mqtt", "build/relay-board-sim")
try:
    rig.start_broker()
    rig.add_board("greenhouse", ["1=Fan", "2=Heater", "5=Pump", "6=Grow light", "9=Valve north",
                                 "10=Valve south"])
    rig.add_board("workshop", ["1=Compressor", "3=Extractor", "4=Lights"])
    rig.start_web()
    for board in ("greenhouse", "workshop"):
        rig.publish(f"relays/{board}/all/set", "OFF")
    for topic in ("greenhouse/1", "greenhouse/5", "greenhouse/6", "workshop/4"):
        rig.publish(f"relays/{topic}/set", "ON")
    driver = rig.browser(width=1200, height=700)
    driver.get(rig.url)
    wait_for(lambda: switch(driver, "workshop 16 Relay 16")
             and switch(driver, "workshop 16 Relay 16").get_attribute("data-state") == "off"
             and switch(driver, "workshop 4 Lights")
             and switch(driver, "workshop 4 Lights").get_attribute("aria-checked") == "true"
             and switch(driver, "greenhouse 6 Grow light").get_attribute("aria-checked") == "true",
             60, "the switched channels")
    time.sleep(0.5)
    driver.save_screenshot("docs/relay-web.png")
    print("Wrote docs/relay-web.png")
finally:
    rig.stop()
PY
