#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A fleet left running through the ordinary faults of a network, in figures.

20 simulated boards behind 20 relay-mqtt bridges and relay-web, on a private
mosquitto with Debian's default limits, on loopback only. 10 switches a second
go to random channels, half through relay-web's API and half straight through
MQTT (the MQTT half, like Home Assistant, only to boards shown online). Every
5 minutes one fault, in turn: the broker killed and started again without
persistence, a bridge frozen (SIGSTOP) for 30 s, a board's line stalled (the
board stops reading) for 20 s, a bridge killed and started again.

At the end, with no more switching, every board's relays (what the simulated
boards logged), the broker's retained states and GET /api/boards must agree
with the last wish for each channel. Printed: the commands sent, answered,
refused and not carried out (each put down to the fault it met, if any), how
long each fault took to heal, and every process's memory at start and end.
Nothing is asserted; the exit status is 1 when the three views disagree.
Run from the source folder:  bench/soak_fleet.py --build build [--minutes 60]"""

import argparse
import datetime
import json
import os
import random
import re
import signal
import statistics
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))

from hostile_clients import http  # noqa: E402
from relay_rig import LoggedProcess, Rig, wait_for  # noqa: E402

BOARDS = 20
CHANNELS = 16
CONFIRM_WINDOW = 10.0  # seconds within which a state message counts as the answer


class Observer:
    """Every state and availability message, stamped as it arrives. mosquitto_sub
    connects again by itself after the broker comes back."""

    def __init__(self, broker_port):
        self.states = {}  # (board, channel) -> [(time, "ON"/"OFF")]
        self.online = {}  # board -> (time, bool)
        self.gone = {}  # board -> [time it was seen going offline]
        self.lock = threading.Lock()
        self.process = subprocess.Popen(
            ["mosquitto_sub", "-h", "127.0.0.1", "-p", str(broker_port), "-v", "-k", "600",
             "-t", "relays/+/+/state", "-t", "relays/+/availability"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            now = time.time()
            topic, _, payload = line.rstrip("\n").partition(" ")
            parts = topic.split("/")
            with self.lock:
                if parts[-1] == "availability":
                    self.online[parts[1]] = (now, payload == "online")
                    if payload != "online":
                        self.gone.setdefault(parts[1], []).append(now)
                elif payload in ("ON", "OFF"):
                    self.states.setdefault((parts[1], int(parts[2])), []).append((now, payload))

    def is_online(self, board):
        with self.lock:
            return self.online.get(board, (0, False))[1]

    def online_since(self, board, after):
        """When board was last seen coming online, if that was after `after`."""
        with self.lock:
            when, online = self.online.get(board, (0, False))
        return when if online and when > after else None

    def went_offline(self, board, start, end):
        with self.lock:
            return any(start <= when <= end for when in self.gone.get(board, ()))

    def confirmed(self, board, channel, state, start, end):
        with self.lock:
            return any(start <= when < end and value == state
                       for when, value in self.states.get((board, channel), ()))

    def stop(self):
        self.process.terminate()
        self.process.wait()


def board_frames(sim_lines):
    """(time, channel, "ON"/"OFF") for each frame a simulated board took, from its log."""
    today = datetime.date.today()
    frames = []
    for line in sim_lines:
        words = line.split()
        if len(words) < 4 or words[-3] != "relay" or "accepted:" not in words:
            continue
        stamp = datetime.datetime.combine(today, datetime.time.fromisoformat(words[0]))
        when = stamp.timestamp()
        if when > time.time() + 60:  # logged before midnight
            when -= 86400
        frames.append((when, int(words[-2]), "ON" if words[-1] == "on" else "OFF"))
    return frames


def rss_mb(pid):
    try:
        with open(f"/proc/{pid}/status") as file:
            return next(int(line.split()[1]) for line in file if line.startswith("VmRSS:")) / 1024
    except (OSError, StopIteration):
        return float("nan")


class Command:
    def __init__(self, board, channel, state, path):
        self.board, self.channel, self.state, self.path = board, channel, state, path
        self.sent = time.time()
        self.outcome = None  # "answered", "unconfirmed" or "refused: ..."


class Soak:
    def __init__(self, rig, arguments):
        self.rig = rig
        self.random = random.Random(arguments.seed)
        self.duration = arguments.minutes * 60
        self.fault_every = arguments.fault_every
        self.web_port = int(rig.url.rsplit(":", 1)[1].strip("/"))
        self.commands = []
        self.busy = set()  # channels with a command on its way: one at a time each
        self.lock = threading.Lock()
        self.faults = []  # (kind, target, start, end of the fault window, healed after)
        self.broker_kills = []
        self.boards = [rig.add_board(f"s{n:02d}") for n in range(BOARDS)]
        self.observer = Observer(rig.broker_port)
        wait_for(lambda: all(self.observer.is_online(b.id) for b in self.boards), 60,
                 "every board online")
        self.start_rss = self.memory()

    def processes(self):
        named = {"mosquitto": self.rig.broker.process.pid, "relay-web": self.rig.web.process.pid}
        for board in self.boards:
            named[f"relay-mqtt {board.id}"] = board.bridge.process.pid
            named[f"relay-board-sim {board.id}"] = board.sim.process.pid
        return named

    def memory(self):
        return {name: rss_mb(pid) for name, pid in self.processes().items()}

    # --- switching -------------------------------------------------------------

    def send(self, command):
        try:
            if command.path == "api":
                answer = http(self.web_port, "PUT",
                              f"/api/boards/{command.board}/relays/{command.channel}",
                              body=command.state.encode())
                command.outcome = {200: "answered", 504: "unconfirmed"}.get(
                    answer.status, f"refused: HTTP {answer.status}")
            elif not self.observer.is_online(command.board):
                command.outcome = "refused: shown offline"
            else:
                published = subprocess.run(
                    ["mosquitto_pub", "-h", "127.0.0.1", "-p", str(self.rig.broker_port), "-q", "1",
                     "-t", f"relays/{command.board}/{command.channel}/set", "-m", command.state],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)
                command.outcome = "sent" if published.returncode == 0 else "refused: broker"
        except (OSError, subprocess.TimeoutExpired) as error:
            command.outcome = f"refused: {type(error).__name__}"
        finally:
            with self.lock:
                self.busy.discard((command.board, command.channel))

    def switching(self, stop, pool):
        next_at = time.monotonic()
        while not stop.is_set():
            with self.lock:
                free = [(b.id, c) for b in self.boards for c in range(1, CHANNELS + 1)
                        if (b.id, c) not in self.busy]
                board, channel = self.random.choice(free)
                self.busy.add((board, channel))
            command = Command(board, channel, self.random.choice(("ON", "OFF")),
                              self.random.choice(("api", "mqtt")))
            self.commands.append(command)
            pool.submit(self.send, command)
            next_at += 0.1
            stop.wait(max(0.0, next_at - time.monotonic()))

    # --- faults ----------------------------------------------------------------

    def broker_restart(self):
        start = time.time()
        self.rig.broker.process.kill()
        self.rig.broker.process.wait()
        self.broker_kills.append(start)
        wait_for(lambda: not self.broker_connected(), 30, "relay-web to see the broker gone")
        seen_down = time.time() - start
        unknown = sum(1 for board in json.loads(http(self.web_port, "GET", "/api/boards").body)
                      if board["online"] is None)
        logged = {board.id: len(board.bridge.lines) for board in self.boards}
        config = os.path.join(self.rig.folder, "mosquitto.conf")
        self.rig.processes.remove(self.rig.broker)
        self.rig.broker = LoggedProcess(["mosquitto", "-c", config], stream="stderr")
        self.rig.processes.append(self.rig.broker)
        back = time.time()
        wait_for(self.broker_connected, 60, "relay-web connected again")
        web_back = time.time() - back
        for board in self.boards:
            board.bridge.wait_for_line("connected to", 60, start=logged[board.id])
        bridges_back = time.time() - back
        wait_for(lambda: all(self.api_online(b.id) for b in self.boards), 60,
                 "every board online in relay-web")
        return start, (f"relay-web said the broker was down after {seen_down:.1f} s, with "
                       f"{unknown}/{BOARDS} boards' availability unknown; after the restart "
                       f"relay-web connected by {web_back:.1f} s, all {BOARDS} bridges by "
                       f"{bridges_back:.1f} s, every board online in the API by "
                       f"{time.time() - back:.1f} s")

    def broker_connected(self):
        try:
            return json.loads(http(self.web_port, "GET", "/api/broker").body)["connected"]
        except (OSError, ValueError, KeyError):
            return False

    def api_online(self, board):
        answer = http(self.web_port, "GET", f"/api/boards/{board}")
        return json.loads(answer.body)["online"] if answer.status == 200 else None

    def bridge_freeze(self, board):
        start = time.time()
        board.bridge.process.send_signal(signal.SIGSTOP)
        wait_for(lambda: self.api_online(board.id) is False, 60, f"{board.id} shown offline")
        shown_offline = time.time() - start
        time.sleep(max(0.0, start + 30 - time.time()))
        resumed = time.time()
        board.bridge.process.send_signal(signal.SIGCONT)
        wait_for(lambda: self.api_online(board.id) is True, 60, f"{board.id} online again")
        return start, (f"shown offline after {shown_offline:.1f} s frozen; online "
                       f"{time.time() - resumed:.1f} s after it went on")

    def line_stall(self, board):
        start = time.time()
        board.sim.process.send_signal(signal.SIGSTOP)
        time.sleep(20)
        board.sim.process.send_signal(signal.SIGCONT)
        return start, "board read nothing for 20 s"

    def bridge_kill(self, board):
        start = time.time()
        arguments = board.bridge.process.args
        board.bridge.process.kill()
        board.bridge.process.wait()
        self.rig.processes.remove(board.bridge)
        board.bridge = LoggedProcess(arguments, self.rig.environment, stream="stderr")
        self.rig.processes.append(board.bridge)
        restarted = time.time()
        wait_for(lambda: self.observer.online_since(board.id, restarted), 60,
                 f"{board.id}'s new bridge online")
        return start, f"new bridge online {self.observer.online_since(board.id, restarted) - restarted:.1f} s after its start"

    def fault(self, number):
        kind = ("broker restart", "bridge frozen 30 s", "line stalled 20 s", "bridge killed")[number % 4]
        board = self.random.choice(self.boards)
        print(f"{time.strftime('%H:%M:%S')} fault {number + 1}: {kind}"
              + ("" if number % 4 == 0 else f" ({board.id})"), flush=True)
        if number % 4 == 0:
            start, healed = self.broker_restart()
            target = None
        else:
            start, healed = (self.bridge_freeze, self.line_stall, self.bridge_kill)[number % 4 - 1](board)
            target = board.id
        self.faults.append((kind, target, start, time.time() + 15, healed))
        print(f"    {healed}", flush=True)

    # --- the run ---------------------------------------------------------------

    def run(self):
        stop = threading.Event()
        with ThreadPoolExecutor(max_workers=40) as pool:
            switcher = threading.Thread(target=self.switching, args=(stop, pool))
            began = time.monotonic()
            switcher.start()
            number = 0
            while (number + 1) * self.fault_every < self.duration:
                time.sleep(max(0.0, began + (number + 1) * self.fault_every - time.monotonic()))
                self.fault(number)
                number += 1
            time.sleep(max(0.0, began + self.duration - time.monotonic()))
            stop.set()
            switcher.join()
        return self.settle()

    def went_away(self, board, start, end):
        """Whether board went offline, or the broker with it, between start and end."""
        return self.observer.went_offline(board, start, end) or any(
            start <= when <= end for when in self.broker_kills)

    def last_wishes(self):
        """Each channel's last command that was not refused, and whether its
        board went away after it: then, as relay-web's 504 says, it may have
        been carried out when the board came back, or not at all."""
        wishes = {}
        for command in self.commands:
            if not command.outcome.startswith("refused"):
                wishes[(command.board, command.channel)] = command
        now = time.time()
        return {key: (command.state, self.went_away(command.board, command.sent, now))
                for key, command in wishes.items()}

    def views(self):
        relays = {}
        for board in self.boards:
            for _, channel, state in board_frames(list(board.sim.lines)):
                relays[(board.id, channel)] = state
        retained = {}
        dump = subprocess.run(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(self.rig.broker_port),
                               "-v", "--retained-only", "-t", "relays/+/+/state", "-W", "3"],
                              capture_output=True, text=True)
        for line in dump.stdout.splitlines():
            topic, _, payload = line.partition(" ")
            parts = topic.split("/")
            retained[(parts[1], int(parts[2]))] = payload
        api = {}
        for board in json.loads(http(self.web_port, "GET", "/api/boards").body):
            for channel, relay in enumerate(board["relays"], start=1):
                api[(board["id"], channel)] = relay["state"]
        return relays, retained, api

    def disagreements(self, wishes):
        """Channels whose relays, retained state and API differ, or whose last
        wish did not come true although its board stayed."""
        relays, retained, api = self.views()
        wrong = []
        for key, (wish, went_away) in sorted(wishes.items()):
            seen = (relays.get(key), retained.get(key), api.get(key))
            if len(set(seen)) != 1 or (seen[0] != wish and not went_away):
                wrong.append((key, wish, seen))
        return wrong

    def settle(self):
        ended = time.time()
        wishes = self.last_wishes()
        try:
            wait_for(lambda: not self.disagreements(wishes), 120, "the views to agree")
        except AssertionError:
            pass
        wrong = self.disagreements(wishes)
        agreed_after = time.time() - ended
        self.report(wishes, wrong, agreed_after)
        return not wrong

    def fault_of(self, command):
        for kind, target, start, end, _ in self.faults:
            if start - 1 <= command.sent <= end and target in (None, command.board):
                return kind
        return "no fault"

    def report(self, wishes, wrong, agreed_after):
        print(f"\n{len(self.commands)} commands over {self.duration / 60:.0f} min "
              f"({sum(c.path == 'api' for c in self.commands)} through the API, "
              f"{sum(c.path == 'mqtt' for c in self.commands)} through MQTT)")
        frames = {b.id: board_frames(list(b.sim.lines)) for b in self.boards}
        by_channel = {}
        for command in self.commands:
            by_channel.setdefault((command.board, command.channel), []).append(command)
        outcome = {}
        not_carried = {}
        unexplained = []
        late = 0
        for key, commands in by_channel.items():
            accepted = [c for c in commands if not c.outcome.startswith("refused")]
            # The channel's frames in the order the board took them: a frame
            # stamped late (the board stalled) still came before the next wish's.
            taken = [(when, state) for when, channel, state in frames[key[0]] if channel == key[1]]
            for index, command in enumerate(accepted):
                following = accepted[index + 1] if index + 1 < len(accepted) else None
                until = following.sent if following else time.time()
                if command.outcome == "sent":
                    command.outcome = ("answered" if self.observer.confirmed(
                        command.board, command.channel, command.state, command.sent,
                        min(until, command.sent + CONFIRM_WINDOW)) else "unconfirmed")
                limit = len(taken)
                if following:
                    limit = next((i for i, (when, state) in enumerate(taken)
                                  if when >= following.sent and state == following.state), limit)
                reached = any(when >= command.sent and state == command.state
                              for when, state in taken[:limit])
                if command.outcome == "unconfirmed" and reached:
                    late += 1
                if not reached:
                    cause = ("its board went away, " if self.went_away(command.board, command.sent, until)
                             else "") + self.fault_of(command)
                    not_carried[cause] = not_carried.get(cause, 0) + 1
                    if cause == "no fault":
                        unexplained.append((command, following))
            for command in commands:
                outcome[command.outcome] = outcome.get(command.outcome, 0) + 1
        for name in sorted(outcome):
            print(f"  {name:32} {outcome[name]:6}")
        print(f"  {'unconfirmed but carried out later':32} {late:6}")
        print(f"  not carried out (replaced by a newer wish first, or lost): {sum(not_carried.values())}"
              + "".join(f"\n    during {cause}: {count}" for cause, count in sorted(not_carried.items())))
        for command, following in unexplained[:20]:
            sent = datetime.datetime.fromtimestamp(command.sent).strftime("%H:%M:%S.%f")[:-3]
            print(f"      {sent} {command.board} {command.channel} {command.state} through "
                  f"{command.path} ({command.outcome}); the next, "
                  + (f"{following.state} through {following.path}, {following.sent - command.sent:.2f} s later"
                     if following else "none"))
        print("\nfaults:")
        for kind, target, start, _, healed in self.faults:
            print(f"  {time.strftime('%H:%M:%S', time.localtime(start))} {kind:20} "
                  f"{target or '':4} {healed}")
        went_away = sum(1 for _, away in wishes.values() if away)
        print(f"\nlast wishes for {len(wishes)} channels ({went_away} whose board went away after "
              f"it, which may have come true or not); relays, retained states and the API "
              + (f"agree with each other on every channel, and with every other last wish "
                 f"({agreed_after:.1f} s after the switching stopped)" if not wrong
                 else f"disagree on {len(wrong)}:"))
        for key, wish, seen in wrong[:40]:
            print(f"  {key[0]} channel {key[1]}: wish {wish}, relays/retained/API {seen}")
            for command in by_channel[key][-3:]:
                sent = datetime.datetime.fromtimestamp(command.sent).strftime("%H:%M:%S.%f")[:-3]
                print(f"    {sent} {command.state:3} through {command.path}: {command.outcome}")
        end_rss = self.memory()
        print("\nmemory (VmRSS, MB)            start      end")
        for group in ("mosquitto", "relay-web", "relay-mqtt", "relay-board-sim"):
            names = [n for n in self.start_rss if n == group or n.startswith(group + " ")]
            before = [self.start_rss[n] for n in names]
            after = [end_rss[n] for n in names]
            if len(names) == 1:
                print(f"  {group:26} {before[0]:8.1f} {after[0]:8.1f}")
            else:
                print(f"  {group + ' (median, max)':26} {statistics.median(before):8.1f} "
                      f"{statistics.median(after):8.1f}   max {max(before):.1f} -> {max(after):.1f}")
        print("  (a process killed and started again in the run is measured as its new self)")
        # What the bridges said, alike lines counted once (numbers and ids blanked).
        said = {}
        for board in self.boards:
            for line in board.bridge.lines:
                shape = re.sub(r"\d+", "#", line.replace(board.id, "ID"))
                said[shape] = said.get(shape, 0) + 1
        print("\nthe bridges' logs (a restarted bridge's since its start):")
        for shape, count in sorted(said.items(), key=lambda item: -item[1]):
            print(f"  {count:5}  {shape[:150]}")

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--minutes", type=float, default=60)
    parser.add_argument("--fault-every", type=float, default=300, help="seconds between faults")
    parser.add_argument("--seed", type=int, default=1)
    arguments = parser.parse_args()
    rig = Rig.from_build(arguments.build)
    soak = None
    try:
        rig.start_broker()
        rig.start_web()
        soak = Soak(rig, arguments)
        print(f"{time.strftime('%H:%M:%S')} {BOARDS} boards online; switching for "
              f"{arguments.minutes:g} min, a fault every {arguments.fault_every:g} s", flush=True)
        agreed = soak.run()
    finally:
        # Also when interrupted: the observer is not one of the rig's processes.
        if soak:
            soak.observer.stop()
        rig.stop()
    sys.exit(0 if agreed else 1)


if __name__ == "__main__":
    main()
