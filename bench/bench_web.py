#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""relay-web on this machine, in figures (nothing is asserted):
  1. a click in headless chromium -> the frame's first byte on the board's line
     (p50, p99 over 500 clicks, or --clicks N), beside relay-mqtt alone: a
     publish -> first byte;
  2. 100 simulated boards behind 100 relay-mqtt bridges on one broker: the page's
     first complete paint of 1,600 switches, and all 1,600 showing ON after all/set
     ON to every board;
  3. relay-web's idle processor time over 60 s and its memory with those 100 boards.
Run from the build folder:  bench/bench_web.py --build build"""

import argparse
import os
import pty
import select
import statistics
import subprocess
import sys
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))

from relay_rig import LoggedProcess, Rig, switch, wait_for  # noqa: E402

CLICKS = 500
BOARDS = 100


def percentile(samples, fraction):
    ordered = sorted(samples)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def report(what, samples):
    print(f"{what:46} p50 {percentile(samples, 0.5):7.2f} ms   p99 {percentile(samples, 0.99):7.2f} ms"
          f"   max {max(samples):7.2f} ms   (n={len(samples)})")


class Line:
    """A bare pseudo-terminal the bridge opens as its board: the bench sees each
    byte the moment the bridge hands it over."""

    def __init__(self):
        self.master, slave = pty.openpty()
        tty.setraw(self.master)
        self.path = os.ttyname(slave)
        self.slave = slave

    def first_byte(self, timeout=5.0):
        """Wall-clock seconds when the next frame's first byte came; the frame is drained."""
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            raise AssertionError("no byte on the line")
        when = time.time()
        received = b""
        while len(received) < 5:
            ready, _, _ = select.select([self.master], [], [], timeout)
            received += os.read(self.master, 5 - len(received))
        return when


def clicks_to_first_byte(rig):
    line = Line()
    bridge = LoggedProcess([rig.relay_mqtt, "--port", line.path, "--broker", rig.broker_url,
                            "--board-id", "bench", "--no-discovery", "--gap", "0"],
                           rig.environment, stream="stderr")
    rig.processes.append(bridge)
    bridge.wait_for_line("connected to")
    driver = rig.browser()
    driver.get(rig.url)
    wait_for(lambda: switch(driver, "bench 3 Relay 3"), 30, "the bench board's switch")
    web_samples = []
    for i in range(CLICKS + 1):
        wanted = "true" if i % 2 == 0 else "false"
        clicked = driver.execute_script(
            "const s = document.querySelector('[aria-label=\"bench 3 Relay 3\"]');"
            "const t = performance.timeOrigin + performance.now(); s.click(); return t;")
        first = line.first_byte()
        wait_for(lambda: switch(driver, "bench 3 Relay 3").get_attribute("aria-checked") == wanted,
                 10, "the switch to follow")
        if i > 0:  # the first click also opens the page's HTTP connection
            web_samples.append(first * 1000 - clicked)

    publisher = subprocess.Popen(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(rig.broker_port),
                                  "-q", "1", "-t", "relays/bench/4/set", "-l"],
                                 stdin=subprocess.PIPE, text=True)
    mqtt_samples = []
    for i in range(CLICKS + 1):
        sent = time.time()
        publisher.stdin.write("ON\n" if i % 2 == 0 else "OFF\n")
        publisher.stdin.flush()
        first = line.first_byte()
        if i > 0:
            mqtt_samples.append((first - sent) * 1000)
        time.sleep(0.05)
    publisher.stdin.close()
    publisher.wait()
    bridge.stop()
    report("click in chromium -> first byte (relay-web)", web_samples)
    report("publish -> first byte (relay-mqtt alone)", mqtt_samples)


# Installed before the page's own script: notes when 1,600 switches stand with
# a known state, and when all 1,600 show ON, each at the next frame painted.
# It keeps counts as the states change rather than walking every switch on
# each change, so that what is timed is the page, not this watch.
WATCH = """
window.__bench = {};
const states = new Map();
let known = 0, on = 0;
const count = (state, sign) => {
  if (state !== 'unknown') known += sign;
  if (state === 'on') on += sign;
};
const add = (button) => {
  if (states.has(button)) return;
  states.set(button, button.dataset.state);
  count(button.dataset.state, 1);
};
const look = (node) => {
  if (node.nodeType !== Node.ELEMENT_NODE) return;
  if (node.matches('[role=switch]')) add(node);
  for (const button of node.querySelectorAll('[role=switch]')) add(button);
};
new MutationObserver((records) => {
  for (const record of records) {
    if (record.type === 'childList') { record.addedNodes.forEach(look); continue; }
    const button = record.target;
    if (!states.has(button)) continue;
    count(states.get(button), -1);
    states.set(button, button.dataset.state);
    count(button.dataset.state, 1);
  }
  if (states.size !== %d) return;
  const stamp = (key) => { if (!window.__bench[key]) { window.__bench[key] = -1;
    requestAnimationFrame(() => { window.__bench[key] = performance.timeOrigin + performance.now(); }); } };
  if (known === states.size) stamp('painted');
  if (on === states.size) stamp('allOn');
}).observe(document, {subtree: true, childList: true, attributes: true, attributeFilter: ['data-state']});
""" % (BOARDS * 16)


def process_figures(pid):
    with open(f"/proc/{pid}/stat") as file:
        fields = file.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])
    with open(f"/proc/{pid}/status") as file:
        rss = next(int(line.split()[1]) for line in file if line.startswith("VmRSS:"))
    return ticks / os.sysconf("SC_CLK_TCK"), rss / 1024


def fleet(rig):
    started = time.monotonic()
    boards = [rig.add_board(f"f{n:03d}") for n in range(BOARDS)]
    print(f"{BOARDS} simulated boards and bridges up in {time.monotonic() - started:.1f} s")
    for board in boards:
        rig.publish(f"relays/{board.id}/all/set", "OFF")
    driver = rig.browser(width=1600, height=1000)
    # Every state known before the page opens: the paint has 1,600 states to show.
    driver.get(rig.url)
    wait_for(lambda: driver.execute_script(
        "return [...document.querySelectorAll('[role=switch]')].filter(s => s.dataset.state === 'off').length")
        == BOARDS * 16, 120, "every board's states to be OFF")
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH})
    driver.get("about:blank")
    opened = time.time() * 1000
    driver.get(rig.url)
    painted = wait_for(lambda: (driver.execute_script("return window.__bench.painted") or 0) > 0
                       and driver.execute_script("return window.__bench.painted"), 60, "the paint")
    print(f"{'first complete paint, 1,600 switches':46} {painted - opened:8.1f} ms from navigation")

    sent = time.time() * 1000
    for board in boards:
        rig.publish(f"relays/{board.id}/all/set", "ON")
    all_on = wait_for(lambda: (driver.execute_script("return window.__bench.allOn") or 0) > 0
                      and driver.execute_script("return window.__bench.allOn"), 120, "all ON")
    print(f"{'all/set ON to 100 boards -> 1,600 shown ON':46} {all_on - sent:8.1f} ms "
          f"(bridges pace 16 frames 0.2 s apart)")

    pid = rig.web.process.pid
    time.sleep(5)
    cpu_before, _ = process_figures(pid)
    time.sleep(60)
    cpu_after, rss = process_figures(pid)
    print(f"{'relay-web idle over 60 s, page open':46} {(cpu_after - cpu_before) / 60 * 100:8.3f} % of a core")
    print(f"{'relay-web memory with 100 boards (VmRSS)':46} {rss:8.1f} MB")


def main():
    global CLICKS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--part", choices=["click", "fleet", "both"], default="both")
    parser.add_argument("--clicks", type=int, default=CLICKS)
    arguments = parser.parse_args()
    CLICKS = arguments.clicks
    parts = {"click": [clicks_to_first_byte], "fleet": [fleet],
             "both": [clicks_to_first_byte, fleet]}[arguments.part]
    for part in parts:
        # A broker and relay-web of its own for each part.
        rig = Rig.from_build(arguments.build)
        try:
            rig.start_broker()
            rig.start_web()
            part(rig)
        finally:
            rig.stop()


if __name__ == "__main__":
    main()
