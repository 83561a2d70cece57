#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""scripts/demo.sh as a newcomer runs it: it prints the page's address, the
page answers with both boards, the printed curl line switches a relay, and a
stop leaves nothing behind: no process of the demo, no broker, no folder.
Stopped by SIGTERM, by Ctrl+C (SIGINT to its process group), and by its
broker dying under it."""

import argparse
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import urllib.request

WAIT = 60.0


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(0.05)


def session_processes(session):
    """Process id -> command name of every process in the session."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as file:
                stat = file.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        # After the name: state, parent, process group, session.
        if int(fields[3]) == session and fields[0] != "Z":
            found[int(entry)] = name
    return found


def listening(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


class Demo:
    def __init__(self, script, programs):
        self.folder = tempfile.mkdtemp(prefix="demo-test-")
        environment = dict(os.environ, TMPDIR=self.folder)
        for variable in ("DISPLAY", "WAYLAND_DISPLAY", "RELAY_PORT", "RELAY_MQTT_PASSWORD"):
            environment.pop(variable, None)
        self.lines = []
        self.process = subprocess.Popen(
            [script, "--programs", programs], env=environment, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
            start_new_session=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))

    def line(self, pattern):
        for line in self.lines:
            found = re.search(pattern, line)
            if found:
                return found
        return None

    def output(self):
        return "\n".join(self.lines)


def boards_of(url):
    try:
        with urllib.request.urlopen(url + "api/boards", timeout=5) as answer:
            boards = json.load(answer)
    except OSError:
        return None
    return {board["id"]: board for board in boards}


def starts_serves_and_stops(script, programs, stop):
    demo = Demo(script, programs)
    try:
        page = wait_for(lambda: demo.line(r"The page:\s+(\S+)"), WAIT, "the page's address")
        url = page.group(1)
        with urllib.request.urlopen(url, timeout=5) as answer:
            assert answer.status == 200, answer.status
            assert b"<html" in answer.read().lower()
        boards = wait_for(lambda: (lambda b: b if b and {"hall", "garden"} <= b.keys() else None)(
            boards_of(url)), WAIT, "both boards on the page")
        assert boards["hall"]["relays"][4]["name"] == "Pump", boards["hall"]["relays"][4]
        assert boards["garden"]["relays"][1]["name"] == "Gate light", boards["garden"]["relays"][1]

        # The printed curl line drives the board.
        put = demo.line(r"curl -X PUT -d ON (\S+)")
        assert put, demo.output()
        request = urllib.request.Request(put.group(1), data=b"ON", method="PUT")
        with urllib.request.urlopen(request, timeout=10) as answer:
            assert answer.status == 200, answer.status
        assert boards_of(url)["hall"]["relays"][4]["state"] == "ON"

        broker_port = int(demo.line(r"-p (\d+) -t").group(1))
        started = session_processes(demo.process.pid)
        names = sorted(started.values())
        for program in ("mosquitto", "relay-board-sim", "relay-mqtt", "relay-web"):
            assert program in names, f"{program} is not running: {names}"

        expected_status = stop(demo, started)
        try:
            status = demo.process.wait(WAIT)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the demo did not end within {WAIT} s:\n{demo.output()}")
        assert status == expected_status, f"status {status}, not {expected_status}:\n{demo.output()}"
        left = session_processes(demo.process.pid)
        assert not left, f"left running: {left}"
        still = [started[pid] for pid in started if os.path.exists(f"/proc/{pid}")]
        assert not still, f"left running: {still}"
        assert not listening(broker_port), "the broker still listens"
        assert not os.listdir(demo.folder), f"left behind: {os.listdir(demo.folder)}"
    finally:
        # Whatever a failed run left behind goes with the test.
        for pid in session_processes(demo.process.pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if demo.process.poll() is None:
            demo.process.wait()
        shutil.rmtree(demo.folder, ignore_errors=True)


def by_sigterm(demo, started):
    demo.process.send_signal(signal.SIGTERM)
    return 0


def by_ctrl_c(demo, started):
    # The terminal sends SIGINT to the whole foreground process group.
    os.killpg(demo.process.pid, signal.SIGINT)
    return 0


def by_the_broker_dying(demo, started):
    broker = [pid for pid, name in started.items() if name == "mosquitto"]
    os.kill(broker[0], signal.SIGKILL)
    wait_for(lambda: demo.line(r"mosquitto ended"), WAIT, "the demo to say the broker ended")
    return 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--programs", required=True)
    arguments = parser.parse_args()
    for stop in (by_sigterm, by_ctrl_c, by_the_broker_dying):
        starts_serves_and_stops(arguments.script, arguments.programs, stop)
        print(f"PASS   : {stop.__name__}", flush=True)


if __name__ == "__main__":
    main()
