#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""relay-web under floods, in figures (nothing is asserted), on loopback:
  1. 100 oversized requests (50 MB bodies declared and sent, 1 MB of headers),
     ten at a time: relay-web's peak memory, and how soon a new client is
     served once they end;
  2. one WebSocket reader that stops reading while a channel changes 100,000
     times: peak memory, messages the reader finally gets, and how soon a new
     client is served.
Run from the source folder:  bench/bench_web_floods.py --build build"""

import argparse
import os
import re
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))

from hostile_clients import WebSocket, connect, flood_channel, http, request_bytes  # noqa: E402
from relay_rig import Rig, wait_for  # noqa: E402


def memory(pid):
    """(current, peak) resident memory in MB."""
    with open(f"/proc/{pid}/status") as status:
        text = status.read()
    current = int(re.search(r"VmRSS:\s+(\d+)", text).group(1)) / 1024
    peak = int(re.search(r"VmHWM:\s+(\d+)", text).group(1)) / 1024
    return current, peak


def served_after(port):
    began = time.monotonic()
    wait_for(lambda: http(port, "GET", "/api/boards").status == 200, 30, "a new client")
    return 1000 * (time.monotonic() - began)


def oversized(port, kind):
    try:
        with connect(port, timeout=20) as sock:
            if kind == "body":
                sock.sendall(request_bytes("PUT", "/api/boards/b1/relays/1", port,
                                           [("Content-Length", str(50 * 1024 * 1024))]))
                chunk = b"x" * 65536
                for _ in range(50 * 16):
                    sock.sendall(chunk)
            else:
                sock.sendall(request_bytes("GET", "/api/boards", port,
                                           [("X-Filler", "x" * (1024 * 1024))]))
            sock.recv(4096)
    except OSError:
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    arguments = parser.parse_args()
    rig = Rig.from_build(arguments.build)
    try:
        rig.start_broker()
        url = rig.start_web()
        port = int(re.search(r":(\d+)/", url).group(1))
        pid = rig.web.process.pid
        rig.publish("relays/ready/availability", "online", retain=True)
        wait_for(lambda: http(port, "GET", "/api/boards/ready").status == 200, 30, "relay-web")
        print(f"at rest: {memory(pid)[0]:.1f} MB")

        began = time.monotonic()
        for batch in range(10):
            threads = [threading.Thread(target=oversized, args=(port, "body" if n % 2 else "head"))
                       for n in range(10)]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
        took = time.monotonic() - began
        current, peak = memory(pid)
        print(f"100 oversized requests in {took:.1f} s: peak {peak:.1f} MB, now {current:.1f} MB; "
              f"a new client served {served_after(port):.1f} ms after")

        slow = WebSocket(port, receive_buffer=4096)
        slow.message()
        changes = 100000
        began = time.monotonic()
        flood_channel(rig.broker_port, port, changes, 120)
        took = time.monotonic() - began
        current, peak = memory(pid)
        print(f"a reader stopped for {changes} changes ({took:.1f} s): peak {peak:.1f} MB, "
              f"now {current:.1f} MB; a new client served {served_after(port):.1f} ms after")
        received = 0
        slow.sock.settimeout(2)
        try:
            while True:
                slow.message()
                received += 1
        except (socket.timeout, EOFError):
            pass
        print(f"  the slow reader then got {received} messages")
        return 0
    finally:
        rig.stop()


if __name__ == "__main__":
    sys.exit(main())
