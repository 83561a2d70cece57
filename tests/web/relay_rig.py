# SPDX-License-Identifier: MIT
"""The real parts behind relay-web's page, for its browser test, benchmark
and screenshot: a private mosquitto on a free loopback port, simulated
boards behind relay-mqtt bridges, relay-web itself, and headless chromium."""

import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for(condition, timeout=30.0, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(0.02)


class LoggedProcess:
    """A child whose output lines are kept as they come (so its pipe never fills)."""

    def __init__(self, arguments, environment=None, stream="stdout", preexec=None):
        self.lines = []
        self.line_added = threading.Condition()
        self.process = subprocess.Popen(
            arguments, env=environment, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE if stream == "stdout" else subprocess.DEVNULL,
            stderr=subprocess.PIPE if stream == "stderr" else subprocess.DEVNULL,
            text=True, encoding="utf-8", errors="replace", preexec_fn=preexec)
        pipe = self.process.stdout if stream == "stdout" else self.process.stderr
        threading.Thread(target=self._read, args=(pipe,), daemon=True).start()

    def _read(self, pipe):
        for line in pipe:
            with self.line_added:
                self.lines.append(line.rstrip("\n"))
                self.line_added.notify_all()

    def wait_for_line(self, part, timeout=30.0, start=0):
        """The index of the first line from start that holds part."""
        deadline = time.monotonic() + timeout
        with self.line_added:
            while True:
                for index in range(start, len(self.lines)):
                    if part in self.lines[index]:
                        return index
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise AssertionError(f"no line with {part!r} within {timeout} s:\n" +
                                         "\n".join(self.lines[-20:]))
                self.line_added.wait(remaining)

    def stop(self, sig=signal.SIGTERM):
        if self.process.poll() is None:
            self.process.send_signal(sig)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Board:
    def __init__(self, rig, board_id, names=(), more=("--no-discovery",)):
        self.id = board_id
        link = os.path.join(rig.folder, f"board-{board_id}")
        self.sim = LoggedProcess([rig.relay_board_sim, "--headless", "--link", link],
                                 rig.environment)
        # The first line names the device; the bridge opens it through the link.
        wait_for(lambda: self.sim.lines, what=f"board {board_id}'s device")
        arguments = [rig.relay_mqtt, "--port", link, "--broker", rig.broker_url,
                     "--board-id", board_id, *more]
        for name in names:
            arguments += ["--name", name]
        self.bridge = LoggedProcess(arguments, rig.environment, stream="stderr")
        self.bridge.wait_for_line("connected to")


class Rig:
    def __init__(self, relay_web, relay_mqtt, relay_board_sim):
        self.relay_web = relay_web
        self.relay_mqtt = relay_mqtt
        self.relay_board_sim = relay_board_sim
        self.folder = tempfile.mkdtemp(prefix="relay-web-rig-")
        self.environment = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        for variable in ("RELAY_PORT", "RELAY_MQTT_PASSWORD"):
            self.environment.pop(variable, None)
        self.processes = []
        self.drivers = []
        self.broker = None
        self.web = None

    @classmethod
    def from_build(cls, build):
        """The programs of a build folder (the benchmarks' --build)."""
        build = os.path.abspath(build)
        return cls(*(os.path.join(build, program)
                     for program in ("relay-web", "relay-mqtt", "relay-board-sim")))

    def start_broker(self, settings="allow_anonymous true\n"):
        for _ in range(5):
            self.broker_port = free_port()
            config = os.path.join(self.folder, "mosquitto.conf")
            with open(config, "w") as file:
                file.write(f"listener {self.broker_port} 127.0.0.1\npersistence false\n{settings}")
            self.broker = LoggedProcess(["mosquitto", "-c", config], stream="stderr")
            try:
                wait_for(lambda: self._listening(self.broker_port), 10, "mosquitto")
                self.broker_url = f"mqtt://127.0.0.1:{self.broker_port}"
                self.processes.append(self.broker)
                return
            except AssertionError:
                self.broker.stop()
        raise AssertionError("mosquitto did not start")

    @staticmethod
    def _listening(port):
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return True
        except OSError:
            return False

    def add_board(self, board_id, names=(), more=("--no-discovery",)):
        board = Board(self, board_id, names, more)
        self.processes += [board.bridge, board.sim]
        return board

    def start_web(self, more=()):
        self.web = LoggedProcess([self.relay_web, "--broker", self.broker_url,
                                  "--listen", "127.0.0.1:0", *more], self.environment,
                                 stream="stderr")
        self.processes.insert(0, self.web)
        index = self.web.wait_for_line("serving ")
        self.url = re.search(r"serving (\S+/)", self.web.lines[index]).group(1)
        return self.url

    def publish(self, topic, payload, retain=False):
        subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(self.broker_port),
                        "-q", "1", "-t", topic, "-m", payload] + (["-r"] if retain else []),
                       check=True)

    def browser(self, language="en", width=1280, height=900):
        from selenium import webdriver
        from selenium.webdriver.chrome.options import Options
        from selenium.webdriver.chrome.service import Service

        options = Options()
        options.binary_location = "/usr/bin/chromium"
        profile = tempfile.mkdtemp(prefix="profile-", dir=self.folder)
        for argument in ("--headless=new", "--disable-gpu", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update",
                         "--disable-sync", f"--user-data-dir={profile}",
                         f"--window-size={width},{height}", f"--lang={language}"):
            options.add_argument(argument)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.add_experimental_option("prefs", {"intl.accept_languages": language})
        driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
        self.drivers.append(driver)
        return driver

    def stop(self):
        for driver in self.drivers:
            try:
                driver.quit()
            except Exception:
                pass
        for process in self.processes:
            process.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


def switch(driver, name):
    """The control a person and a screen reader know as the switch called name."""
    from selenium.webdriver.common.by import By
    found = driver.find_elements(By.XPATH, f'//*[@role="switch"][@aria-label="{name}"]')
    return found[0] if len(found) == 1 else None
