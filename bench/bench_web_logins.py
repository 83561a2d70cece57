#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""relay-web's logins under fire, in figures (nothing is asserted): a
logged-in client's GET latency (p50, p99 over 500 requests) alone, and while
50 clients keep sending wrong passwords from the same address; what those
clients were answered; the failed-login lines in the log.
Run from the build folder:  bench/bench_web_logins.py --build build"""

import argparse
import base64
import http.client
import os
import subprocess
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))

from relay_rig import Rig  # noqa: E402

REQUESTS = 500
GUESSERS = 50


def percentile(samples, fraction):
    ordered = sorted(samples)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def report(what, samples):
    print(f"{what:44} p50 {percentile(samples, 0.5):8.2f} ms   p99 {percentile(samples, 0.99):8.2f} ms"
          f"   max {max(samples):8.2f} ms   (n={len(samples)})")


def basic(user, password):
    return "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()


def timed_gets(host, port, authorization, count):
    connection = http.client.HTTPConnection(host, port, timeout=30)
    samples = []
    for _ in range(count):
        start = time.perf_counter()
        connection.request("GET", "/api/boards/b1", headers={"Authorization": authorization})
        response = connection.getresponse()
        response.read()
        samples.append((time.perf_counter() - start) * 1000)
        if response.status != 200:
            raise AssertionError(f"the logged-in client got {response.status}")
    connection.close()
    return samples


def guess(host, port, stop, answers, lock, number):
    tries = 0
    while not stop.is_set():
        try:
            connection = http.client.HTTPConnection(host, port, timeout=30)
            connection.request("GET", "/api/boards", headers={
                "Authorization": basic("alice", f"guess-{number}-{tries}")})
            status = connection.getresponse().status
            connection.close()
        except OSError:
            status = "error"
        tries += 1
        with lock:
            answers[status] = answers.get(status, 0) + 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    args = parser.parse_args()
    rig = Rig.from_build(args.build)
    try:
        rig.start_broker()
        rig.add_board("b1")
        users = os.path.join(rig.folder, "users")
        subprocess.run([rig.relay_web, "--users", users, "--add-user", "alice"],
                       input=b"wonder land\n", check=True, env=rig.environment,
                       stderr=subprocess.DEVNULL)
        url = urllib.parse.urlparse(rig.start_web(["--users", users]))
        host, port = url.hostname, url.port
        login = basic("alice", "wonder land")
        timed_gets(host, port, login, 5)

        report("logged in, alone", timed_gets(host, port, login, REQUESTS))

        stop = threading.Event()
        answers = {}
        lock = threading.Lock()
        guessers = [threading.Thread(target=guess, args=(host, port, stop, answers, lock, n),
                                     daemon=True) for n in range(GUESSERS)]
        for guesser in guessers:
            guesser.start()
        time.sleep(1)
        report(f"logged in, {GUESSERS} clients failing", timed_gets(host, port, login, REQUESTS))
        stop.set()
        for guesser in guessers:
            guesser.join()
        print(f"the failing clients were answered: {dict(sorted(answers.items(), key=str))}")
        failed = sum("failed login from" in line for line in rig.web.lines)
        print(f"failed-login lines logged: {failed}")
    finally:
        rig.stop()


if __name__ == "__main__":
    main()
