#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""relay-web against hostile clients on loopback, each case with its own
private mosquitto and relay-web (and simulated boards behind relay-mqtt where
the case switches relays): stopping with clients connected, a Host it does not
answer to, oversized and endless requests, connection floods, running out of
file descriptors, idle TLS handshakes, WebSocket abuse and slow readers,
HTTP as clients expect it, and a flood of boards.
Run one case:  tst_web_hostile.py --case NAME --relay-web ... """

import argparse
import os
import re
import resource
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from hostile_clients import (Reader, WebSocket, connect, flood_channel, http,  # noqa: E402
                             mqtt_publish, request_bytes)
from relay_rig import LoggedProcess, Rig, wait_for  # noqa: E402

WAIT = 30.0


def port_of(url):
    return int(re.search(r":(\d+)/", url).group(1))


def set_commands(rig):
    """A subscriber to every command relay-web could publish."""
    listener = LoggedProcess(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(rig.broker_port),
                              "-v", "-t", "relays/+/+/set", "-t", "relays/+/all/set",
                              "-t", "relays/marker"], rig.environment)
    rig.processes.append(listener)
    # Subscribed once its own marker comes back.
    wait_for(lambda: rig.publish("relays/marker", "ready") or
             any("relays/marker ready" in line for line in listener.lines), 10, "mosquitto_sub")
    return listener


def web_subscribed(rig, port):
    """Waits until relay-web hears the broker: a retained board of its own shows."""
    rig.publish("relays/ready/availability", "online", retain=True)
    wait_for(lambda: http(port, "GET", "/api/boards/ready").status == 200, WAIT,
             "relay-web to hear the broker")


def nothing_published(rig, listener):
    rig.publish("relays/marker", "end")
    listener.wait_for_line("relays/marker end", WAIT)
    commands = [line for line in listener.lines if "/set " in line]
    assert not commands, f"published {commands}"


# 1. Stopping with clients connected.
def stop_with_clients(rig):
    url = rig.start_web()
    port = port_of(url)
    sockets = [WebSocket(port) for _ in range(6)]
    for websocket in sockets:
        assert websocket.handshake.status == 101, websocket.handshake.status
        kind, text = websocket.message()
        assert kind == "text" and '"type":"boards"' in text, text
    kept = []
    for _ in range(3):
        sock = connect(port)
        sock.sendall(request_bytes("GET", "/api/boards", port))
        Reader(sock).response()
        kept.append(Reader(sock))
    rig.web.process.send_signal(signal.SIGTERM)
    status = rig.web.process.wait(10)
    assert status == 0, f"relay-web ended with {status}"
    for websocket in sockets:
        code = websocket.close_code(5)
        assert code == 1001, f"close code {code}"
        assert websocket.at_end(5)
    for reader in kept:
        assert reader.closed_within(5), "an HTTP connection stayed open"


# 2. A Host the server does not answer to.
def host_rule(rig):
    rig.add_board("b1")
    url = rig.start_web()
    port = port_of(url)
    wait_for(lambda: http(port, "GET", "/api/boards/b1").status == 200, WAIT, "b1")
    commands = set_commands(rig)
    evil = f"evil.example:{port}"
    for method, path, body in (("PUT", "/api/boards/b1/relays/3", b"ON"),
                               ("GET", "/api/boards", b""), ("GET", "/", b"")):
        answer = http(port, method, path, [("Content-Type", "text/plain"),
                                           ("Origin", f"http://{evil}")], body, host=evil)
        assert answer.status == 421, f"{method} {path} with Host {evil}: {answer.status}"
        assert b"b1" not in answer.body, answer.body
    websocket = WebSocket(port, host=evil, origin=f"http://{evil}")
    assert websocket.handshake.status == 421, websocket.handshake.status
    nothing_published(rig, commands)
    for host in (f"127.0.0.1:{port}", f"localhost:{port}", f"[::1]:{port}"):
        assert http(port, "GET", "/api/boards", host=host).status == 200, host

    rig.web.stop()
    rig.processes.remove(rig.web)
    url = rig.start_web(["--server-name", "relays.test"])
    port = port_of(url)
    assert http(port, "GET", "/api/boards", host=f"relays.test:{port}").status == 200
    assert http(port, "GET", "/api/boards", host=f"relays.example:{port}").status == 421
    named = WebSocket(port, host=f"relays.test:{port}", origin=f"http://relays.test:{port}")
    assert named.handshake.status == 101, named.handshake.status


# 4. Sizes and time.
def sizes_and_time(rig):
    url = rig.start_web()
    port = port_of(url)
    started = time.monotonic()
    idle = connect(port)
    idle.sendall(request_bytes("GET", "/api/boards", port))
    idle_reader = Reader(idle)
    assert idle_reader.response().status == 200

    # A client that sends its request a byte a second.
    slow = connect(port)
    slow_reader = Reader(slow)
    stop_dripping = threading.Event()

    def drip():
        for byte in request_bytes("GET", "/api/boards", port):
            if stop_dripping.wait(1.0):
                return
            try:
                slow.send(bytes([byte]))
            except OSError:
                return

    threading.Thread(target=drip, daemon=True).start()

    big = connect(port)
    big.sendall(request_bytes("GET", "/api/boards", port,
                              [("Accept-Language", "x" * (20 * 1024))]))
    answer = Reader(big).response()
    assert answer.status == 431, answer.status

    declared = connect(port)
    declared.sendall(request_bytes("PUT", "/api/boards/b1/relays/1", port,
                                   [("Content-Length", "100000000")]) + b"ON")
    declared_reader = Reader(declared)
    answer = declared_reader.response()
    assert answer.status == 413, answer.status
    assert declared_reader.closed_within(5), "the 413 connection stayed open"

    assert slow_reader.closed_within(15), "a request a byte a second held its connection"
    stop_dripping.set()
    print(f"  the slow request's connection closed after {time.monotonic() - started:.1f} s")

    # Connection caps: 128 from one address, 512 in all.
    held = [connect(port) for _ in range(128)]
    over = connect(port)
    over.sendall(request_bytes("GET", "/api/boards", port))
    answer = Reader(over).response()
    assert answer.status == 503, f"connection 129 from one address: {answer.status}"
    for source in ("127.0.0.2", "127.0.0.3", "127.0.0.4"):
        held += [connect(port, source=source) for _ in range(128)]
    over = connect(port, source="127.0.0.5")
    over.sendall(request_bytes("GET", "/api/boards", port))
    answer = Reader(over).response()
    assert answer.status == 503, f"connection 513: {answer.status}"
    for sock in held:
        sock.close()
    began = time.monotonic()
    wait_for(lambda: http(port, "GET", "/api/boards").status == 200, 5, "a client after the flood")
    print(f"  a new client served {1000 * (time.monotonic() - began):.0f} ms after the flood")

    # The kept-alive connection that said nothing more is closed after 60 s.
    remaining = 75 - (time.monotonic() - started)
    assert idle_reader.closed_within(remaining), "an idle kept-alive connection stayed open"
    print(f"  the idle connection closed after {time.monotonic() - started:.1f} s")


def make_certificate(folder):
    key = os.path.join(folder, "key.pem")
    certificate = os.path.join(folder, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                    "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", key, "-out", certificate],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return certificate, key


def https_status(port, timeout=5.0):
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as raw:
        with context.wrap_socket(raw) as sock:
            sock.sendall(request_bytes("GET", "/api/boards", port))
            return Reader(sock).response().status


# 5. Accepting never stops.
def out_of_descriptors(rig):
    def limited():
        resource.setrlimit(resource.RLIMIT_NOFILE, (40, 40))

    rig.web = LoggedProcess([rig.relay_web, "--broker", rig.broker_url, "--listen",
                             "127.0.0.1:0"], rig.environment, stream="stderr",
                            preexec=limited)
    rig.processes.insert(0, rig.web)
    index = rig.web.wait_for_line("serving ")
    port = port_of(rig.web.lines[index])
    # Its broker connection first: made with no descriptor left, it would be
    # refused like any other, and relay-web ends at start without a broker.
    rig.web.wait_for_line("connected to", WAIT)
    held = []
    for _ in range(60):
        held.append(connect(port))
    rig.web.wait_for_line("cannot accept a connection", WAIT)
    for sock in held:
        sock.close()
    began = time.monotonic()
    wait_for(lambda: http(port, "GET", "/api/boards").status == 200, 5,
             "a client once descriptors are free")
    print(f"  served {1000 * (time.monotonic() - began):.0f} ms after the descriptors were free")
    rig.web.stop()
    rig.processes.remove(rig.web)


def accept_never_stops(rig, sanitized=False):
    if sanitized:
        # The sanitizers' own checks open descriptors (UBSan reads memory
        # through a pipe): out of them, they report faults that are not.
        print("  running out of descriptors: not tried under the sanitizers")
    else:
        out_of_descriptors(rig)

    certificate, key = make_certificate(rig.folder)
    url = rig.start_web(["--tls-cert", certificate, "--tls-key", key])
    assert url.startswith("https://"), url
    port = port_of(url)
    assert https_status(port) == 200
    handshaking = [connect(port) for _ in range(30)]
    began = time.monotonic()
    assert https_status(port) == 200
    print(f"  HTTPS served in {1000 * (time.monotonic() - began):.0f} ms "
          "beside 30 silent handshakes")
    for _ in range(31):
        try:
            answer = http(port, "GET", "/api/boards")
            assert answer.status != 200
        except (EOFError, ConnectionResetError, socket.timeout):
            pass
    began = time.monotonic()
    assert https_status(port) == 200
    print(f"  HTTPS served in {1000 * (time.monotonic() - began):.0f} ms "
          "after 31 plain-HTTP requests")
    for sock in handshaking:
        assert Reader(sock).closed_within(15), "a silent handshake held its connection"


# 6. WebSocket.
def websocket_rules(rig):
    url = rig.start_web()
    port = port_of(url)

    chatty = WebSocket(port)
    chatty.message()
    chatty.send(0x1, b"x" * 600)
    assert chatty.close_code() == 1009

    unmasked = WebSocket(port)
    unmasked.message()
    unmasked.send(0x1, b"hello", masked=False)
    assert unmasked.close_code() in (1002, None)
    assert unmasked.at_end(10)

    keyless = WebSocket(port, key=False)
    assert keyless.handshake.status == 400, keyless.handshake.status

    web_subscribed(rig, port)
    # A reader that stops reading while one channel changes 40,000 times:
    # what the kernel's buffers hold aside (a few thousand messages), it gets
    # the latest state, not every change.
    slow = WebSocket(port, receive_buffer=4096)
    kind, _ = slow.message()
    assert kind == "text"
    changes = 40000
    final = flood_channel(rig.broker_port, port, changes, 2 * WAIT)
    channel5 = r'"channel":5,"name":"[^"]*","state":"(\w+)"'
    received = 0
    last = None
    slow.sock.settimeout(2)
    try:
        while True:
            kind, text = slow.message()
            received += 1
            found = re.search(channel5, text)
            if found:
                last = found.group(1)
    except socket.timeout:
        pass
    print(f"  the slow reader got {received} messages for {changes} changes")
    assert last == final, f"the slow reader ended with {last}, not {final}"
    # Every change would be 40,000 messages; the kernel's buffers (the
    # server's send buffer is held at 64 KiB) hold a couple of thousand.
    assert received < changes // 8, f"{received} messages waited for a slow reader"


# 10. HTTP as clients expect.
def http_as_expected(rig):
    url = rig.start_web()
    port = port_of(url)
    sock = connect(port)
    sock.sendall(request_bytes("HEAD", "/", port) + request_bytes("GET", "/app.js", port))
    reader = Reader(sock)
    head = reader.response(head_request=True)
    assert head.status == 200 and int(head.header("content-length")) > 0, head.headers
    after = reader.response()
    assert after.status == 200 and after.header("content-type").startswith("text/javascript"), \
        f"the answer after HEAD: {after.status} {after.headers}"

    for method, path, allow in (("PUT", "/api/boards", "GET, HEAD"),
                                ("DELETE", "/", "GET, HEAD"),
                                ("GET", "/api/boards/b1/relays/2", "PUT")):
        answer = http(port, method, path, body=b"ON" if method == "PUT" else b"")
        assert answer.status == 405, f"{method} {path}: {answer.status}"
        assert answer.header("allow") == allow, f"{method} {path}: Allow {answer.header('allow')}"

    for headers, version in (([("Connection", "close")], "1.1"), ([], "1.0")):
        sock = connect(port)
        sock.sendall(request_bytes("GET", "/api/boards", port, headers, version=version))
        reader = Reader(sock)
        assert reader.response().status == 200
        assert reader.closed_within(5), f"HTTP/{version} {headers}: the connection stayed open"

    sock = connect(port)
    sock.sendall(b"".join(request_bytes("GET", path, port) for path in
                          ("/api/boards", "/nowhere", "/style.css", "/api/boards/none")))
    reader = Reader(sock)
    statuses = [reader.response().status for _ in range(4)]
    assert statuses == [200, 404, 200, 404], f"pipelined answers {statuses}"


# 7. A flood of boards.
def board_flood(rig):
    url = rig.start_web()
    port = port_of(url)
    web_subscribed(rig, port)
    longest = "L" * 64
    too_long = "T" * 65
    messages = [(f"relays/{longest}/availability", "online", False),
                (f"relays/{too_long}/availability", "online", False)]
    messages += [(f"relays/fake{n:05}/availability", "online", False) for n in range(1200)]
    mqtt_publish(rig.broker_port, messages)
    rig.web.wait_for_line("ignoring", WAIT)
    began = time.monotonic()
    boards = http(port, "GET", "/api/boards")
    took = time.monotonic() - began
    ids = re.findall(rb'"id":"(\w+)"', boards.body)
    print(f"  GET /api/boards: {len(ids)} boards, {len(boards.body)} bytes "
          f"in {1000 * took:.0f} ms")
    assert len(ids) == 1000, f"{len(ids)} boards"
    assert longest.encode() in ids and too_long.encode() not in ids
    warnings = [line for line in rig.web.lines if "ignoring" in line]
    assert len(warnings) == 1, warnings


CASES = {
    "stop": stop_with_clients,
    "host": host_rule,
    "sizes": sizes_and_time,
    "accept": accept_never_stops,
    "websocket": websocket_rules,
    "http": http_as_expected,
    "boards": board_flood,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--case", choices=CASES, required=True)
    parser.add_argument("--relay-web", required=True)
    parser.add_argument("--relay-mqtt", required=True)
    parser.add_argument("--relay-board-sim", required=True)
    parser.add_argument("--sanitized", action="store_true",
                        help="relay-web is built with the sanitizers")
    arguments = parser.parse_args()
    rig = Rig(arguments.relay_web, arguments.relay_mqtt, arguments.relay_board_sim)
    try:
        rig.start_broker()
        if arguments.case == "accept":
            accept_never_stops(rig, arguments.sanitized)
        else:
            CASES[arguments.case](rig)
        print(f"PASS: {arguments.case}")
        return 0
    except (AssertionError, OSError, EOFError) as failure:
        print(f"FAIL: {arguments.case}: {type(failure).__name__}: {failure}")
        if rig.web:
            print("relay-web said:\n" + "\n".join(rig.web.lines[-20:]))
        return 1
    finally:
        rig.stop()


if __name__ == "__main__":
    sys.exit(main())
