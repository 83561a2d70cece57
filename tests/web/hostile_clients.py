# SPDX-License-Identifier: MIT
"""Clients as a hostile tester writes them, over raw loopback sockets: HTTP
requests byte by byte, a WebSocket client that frames its own messages, and a
bare MQTT publisher for floods. Every wait is bounded."""

import base64
import os
import re
import socket
import struct
import time


def connect(port, source="127.0.0.1", receive_buffer=None, timeout=10.0):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if receive_buffer:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    sock.bind((source, 0))
    sock.settimeout(timeout)
    sock.connect(("127.0.0.1", port))
    return sock


def request_bytes(method, path, port, headers=(), body=b"", version="1.1", host=None):
    lines = [f"{method} {path} HTTP/{version}"]
    if host is not False:
        lines.append(f"Host: {host or f'127.0.0.1:{port}'}")
    lines += [f"{name}: {value}" for name, value in headers]
    if body and not any(name.lower() == "content-length" for name, _ in headers):
        lines.append(f"Content-Length: {len(body)}")
    return ("\r\n".join(lines) + "\r\n\r\n").encode() + body


class Response:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    def header(self, name):
        return self.headers.get(name.lower())


class Reader:
    """Reads HTTP answers one after the other from one connection."""

    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""

    def _fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise EOFError("the server closed the connection")
        self.buffer += chunk

    def response(self, head_request=False):
        while b"\r\n\r\n" not in self.buffer:
            self._fill()
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        status = int(lines[0].split()[1])
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        length = 0 if head_request else int(headers.get("content-length", "0"))
        while len(self.buffer) < length:
            self._fill()
        body, self.buffer = self.buffer[:length], self.buffer[length:]
        return Response(status, headers, body)

    def closed_within(self, seconds):
        """True when the server closes (or resets) the connection within seconds."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.sock.settimeout(max(0.05, deadline - time.monotonic()))
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                return False
            except ConnectionResetError:
                return True
            if not chunk:
                return True
            self.buffer += chunk
        return False


def http(port, method, path, headers=(), body=b"", host=None, version="1.1"):
    with connect(port) as sock:
        sock.sendall(request_bytes(method, path, port, headers, body, version, host))
        return Reader(sock).response(head_request=method == "HEAD")


class WebSocket:
    """A WebSocket client that frames by hand, so that it can also break the rules."""

    def __init__(self, port, host=None, origin=None, receive_buffer=None, key=True,
                 headers=()):
        self.sock = connect(port, receive_buffer=receive_buffer)
        extra = list(headers)
        if key:
            extra.append(("Sec-WebSocket-Key", base64.b64encode(os.urandom(16)).decode()))
        if origin:
            extra.append(("Origin", origin))
        self.sock.sendall(request_bytes(
            "GET", "/api/events", port,
            [("Upgrade", "websocket"), ("Connection", "Upgrade"),
             ("Sec-WebSocket-Version", "13")] + extra, host=host))
        self.reader = Reader(self.sock)
        self.handshake = self.reader.response(head_request=True)
        self.buffer = self.reader.buffer

    def _exactly(self, count):
        while len(self.buffer) < count:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("the server closed the connection")
            self.buffer += chunk
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data

    def frame(self):
        first, second = self._exactly(2)
        length = second & 0x7F
        if length == 126:
            length = struct.unpack("!H", self._exactly(2))[0]
        elif length == 127:
            length = struct.unpack("!Q", self._exactly(8))[0]
        return first & 0x0F, self._exactly(length)

    def message(self):
        """("text", str) or ("close", code); pings are answered."""
        while True:
            opcode, payload = self.frame()
            if opcode == 0x9:
                self.send(0xA, payload)
            elif opcode == 0x1:
                return "text", payload.decode()
            elif opcode == 0x8:
                return "close", struct.unpack("!H", payload[:2])[0] if len(payload) >= 2 else None

    def send(self, opcode, payload, masked=True):
        header = bytes([0x80 | opcode])
        length = len(payload)
        mask_bit = 0x80 if masked else 0
        if length < 126:
            header += bytes([mask_bit | length])
        elif length < 65536:
            header += bytes([mask_bit | 126]) + struct.pack("!H", length)
        else:
            header += bytes([mask_bit | 127]) + struct.pack("!Q", length)
        if masked:
            mask = os.urandom(4)
            payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
            header += mask
        self.sock.sendall(header + payload)

    def close_code(self, timeout=10.0):
        """The code of the server's close frame; None when it only hung up."""
        self.sock.settimeout(timeout)
        try:
            while True:
                kind, value = self.message()
                if kind == "close":
                    return value
        except (EOFError, ConnectionResetError):
            return None

    def at_end(self, timeout=10.0):
        """True once the server has closed the socket."""
        self.sock.settimeout(timeout)
        try:
            while True:
                if not self.sock.recv(65536):
                    return True
        except ConnectionResetError:
            return True
        except socket.timeout:
            return False

    def close(self):
        self.sock.close()


def mqtt_publish(port, messages, login=None):
    """Publishes (topic, payload, retain) at QoS 0 as one bare MQTT 3.1.1 client,
    logged in as login (user, password) when given."""

    def remaining(length):
        out = b""
        while True:
            digit, length = length % 128, length // 128
            out += bytes([digit | (0x80 if length else 0)])
            if not length:
                return out

    def string(data):
        return struct.pack("!H", len(data)) + data

    with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
        flags = 0xC2 if login else 0x02
        body = string(b"MQTT") + bytes([4, flags]) + struct.pack("!H", 60) + \
            string(f"flood-{os.getpid()}-{time.monotonic_ns()}".encode())
        if login:
            body += string(login[0].encode()) + string(login[1].encode())
        sock.sendall(b"\x10" + remaining(len(body)) + body)
        if sock.recv(4)[:1] != b"\x20":
            raise AssertionError("the broker did not accept the publisher")
        packets = []
        for topic, payload, retain in messages:
            packet = string(topic.encode()) + payload.encode()
            packets.append(bytes([0x30 | (1 if retain else 0)]) + remaining(len(packet)) + packet)
        sock.sendall(b"".join(packets) + b"\xe0\x00")
        # The broker closes once it has read the disconnect, after every publish.
        sock.settimeout(10)
        try:
            while sock.recv(65536):
                pass
        except OSError:
            pass


def flood_channel(broker_port, web_port, changes, timeout=60.0):
    """Publishes changes states (OFF, ON, OFF, ...) of board "flood"'s channel 5
    and returns the last, once relay-web shows it.

    The flood is over for relay-web when channel 6, which comes on only after
    it, is on and channel 5 shows the last state (it shows ON half the time
    during the flood). A broker drops what a busy client cannot take in time,
    so the end is sent again until relay-web has it."""
    last = "ON" if (changes - 1) % 2 else "OFF"
    mqtt_publish(broker_port, [("relays/flood/availability", "online", False)] +
                 [("relays/flood/5/state", "ON" if n % 2 else "OFF", False)
                  for n in range(changes)])
    channel5 = rb'"channel":5,"name":"[^"]*","state":"(\w+)"'
    channel6 = rb'"channel":6,"name":"[^"]*","state":"ON"'

    def over():
        body = http(web_port, "GET", "/api/boards/flood").body
        found = re.search(channel5, body)
        return re.search(channel6, body) and found and found.group(1) == last.encode()

    deadline = time.monotonic() + timeout
    send_again = 0.0
    while not over():
        now = time.monotonic()
        if now > deadline:
            raise AssertionError("relay-web never had the flood's end")
        if now >= send_again:
            mqtt_publish(broker_port, [("relays/flood/5/state", last, False),
                                       ("relays/flood/6/state", "ON", False)])
            send_again = now + 2
        time.sleep(0.05)
    return last
