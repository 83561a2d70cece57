#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The example access list shipped for Mosquitto, on a real broker that
requires logins: two bridges, each logged in as its board, and relay-web do
all their work through it (availability, discovery, switching, states), and
a bridge can neither switch nor fake another board."""

import argparse
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hostile_clients import http, mqtt_publish  # noqa: E402
from relay_rig import LoggedProcess, Rig, wait_for  # noqa: E402

ACL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "dist", "mosquitto",
                   "relay-panel.acl")
PASSWORD = "broker-secret"
WAIT = 30.0


def board(port, board_id):
    answer = http(port, "GET", f"/api/boards/{board_id}")
    return json.loads(answer.body) if answer.status == 200 else None


def state(port, board_id, channel):
    found = board(port, board_id)
    return found and found["relays"][channel - 1]["state"]


def main():
    parser = argparse.ArgumentParser()
    for program in ("relay-web", "relay-mqtt", "relay-board-sim"):
        parser.add_argument(f"--{program}", required=True)
    arguments = parser.parse_args()
    rig = Rig(arguments.relay_web, arguments.relay_mqtt, arguments.relay_board_sim)
    try:
        users = os.path.join(rig.folder, "mosquitto.passwd")
        for user in ("relay-web", "homeassistant", "hall", "kitchen"):
            subprocess.run(["mosquitto_passwd", "-b"] + (["-c"] if user == "relay-web" else []) +
                           [users, user, PASSWORD], check=True)
        password_file = os.path.join(rig.folder, "password")
        with open(os.open(password_file, os.O_WRONLY | os.O_CREAT, 0o600), "w") as file:
            file.write(PASSWORD + "\n")
        # As root, mosquitto would read these files as the user it becomes.
        staying = "user root\n" if os.geteuid() == 0 else ""
        rig.start_broker(f"allow_anonymous false\npassword_file {users}\n"
                         f"acl_file {os.path.abspath(ACL)}\n{staying}")

        # Home Assistant's view: what it may read of the boards and discovery.
        watcher = LoggedProcess(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(rig.broker_port),
                                 "-u", "homeassistant", "-P", PASSWORD, "-v",
                                 "-t", "relays/#", "-t", "homeassistant/#"])
        rig.processes.append(watcher)
        login = ["--username", None, "--password-file", password_file]
        for board_id in ("hall", "kitchen"):
            login[1] = board_id
            rig.add_board(board_id, names=("5=Pump",), more=login)
        login[1] = "relay-web"
        port = int(rig.start_web(login).rsplit(":", 1)[1].strip("/"))

        for board_id in ("hall", "kitchen"):
            wait_for(lambda: (board(port, board_id) or {}).get("online"), WAIT,
                     f"{board_id} online in relay-web")
            watcher.wait_for_line(f"homeassistant/switch/{board_id}_16/config ", WAIT)
        named = board(port, "hall")["relays"][4]["name"]
        assert named == "Pump", f"hall's channel 5 is called {named!r}: its config was refused"

        # relay-web switches through the set topic; the bridge's state comes back.
        answer = http(port, "PUT", "/api/boards/hall/relays/3", body=b"ON")
        assert answer.status == 200, (answer.status, answer.body)
        wait_for(lambda: state(port, "hall", 3) == "ON", WAIT, "hall's channel 3 on")
        watcher.wait_for_line("relays/hall/3/state ON", WAIT)

        # The hall bridge's login may not switch the kitchen or fake its
        # state; the broker drops both and takes the hall's own state after.
        # The three go in order on one connection: had the broker let the
        # first two through, the watcher would have them before the third.
        mqtt_publish(rig.broker_port, [("relays/kitchen/1/set", "ON", False),
                                       ("relays/kitchen/2/state", "ON", True),
                                       ("relays/hall/9/state", "OFF", True)],
                     login=("hall", PASSWORD))
        mark = watcher.wait_for_line("relays/hall/9/state OFF", WAIT)
        wait_for(lambda: state(port, "hall", 9) == "OFF", WAIT, "hall's own state")
        assert not any(line.startswith(("relays/kitchen/1/set ", "relays/kitchen/2/state "))
                       for line in watcher.lines[:mark]), watcher.lines[max(0, mark - 5):mark + 1]
        assert state(port, "kitchen", 1) != "ON" and state(port, "kitchen", 2) != "ON", \
            board(port, "kitchen")["relays"][:2]
        print("the access list let every program do its work and no bridge touch another board")
    except AssertionError as failure:
        print(f"FAIL: {failure}")
        for process in rig.processes:
            print(f"{process.process.args[0]} said:\n" + "\n".join(process.lines[-15:]))
        return 1
    finally:
        rig.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
