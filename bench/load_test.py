#!/usr/bin/env python3
"""Load test of the service: several clients sending region requests at once for a while.

Starts the given service executable on a free loopback port with a fresh data folder and runs
two phases, each for --seconds:
  1. 8 clients, each sending in turn an unwrap, an unwrap with a three-segment dart, a
     pattern-risk and a suggest-dart request for a dome region of about 20,000 faces;
  2. 4 clients doing the same with a dome of about 200,000 faces.
Every answer must be 200. The service's resident memory is sampled every 0.5 s. Prints, per
phase and request kind, the count, throughput and latency percentiles, the resident memory over
time (peak, and the level in each tenth of the phase) and the debug folder's size at the end.

Every request sends the same region, as a maker asking again does: the service reuses the
analysis of a region it has just seen. With --vary every request sends a region of its own (the
centre vertex moved by one more micrometre each time), so nothing is reused.

Usage (from the repository):
    python3 bench/load_test.py --service build/gorewright-service [--seconds 60] [--vary]
Exit status 0 when no request failed. Figures: bench/README.md, section "Load".
"""

import argparse
import http.client
import itertools
import json
import math
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def dome(rings, segments):
    """A spherical cap of `rings` rings of `segments` vertices around a centre vertex:
    about 2 * rings * segments faces. Returns (vertices, faces, dart polyline)."""
    vertices = [[0.0, 0.0, 0.0]]
    for i in range(1, rings + 1):
        r = 50.0 * i / rings
        z = -(r * r) / 200.0  # a shallow cap: it cannot lie flat without stretch
        for j in range(segments):
            a = 2 * math.pi * j / segments
            vertices.append([r * math.cos(a), r * math.sin(a), z])

    def at(i, j):
        return 0 if i == 0 else 1 + (i - 1) * segments + j % segments

    faces = []
    for j in range(segments):
        faces.append([0, at(1, j), at(1, j + 1)])
    for i in range(1, rings):
        for j in range(segments):
            faces.append([at(i, j), at(i + 1, j), at(i + 1, j + 1)])
            faces.append([at(i, j), at(i + 1, j + 1), at(i, j + 1)])
    # A dart from the rim towards the centre along the meridian at angle 0, mouth first.
    dart = [vertices[at(round(rings * f), 0)] for f in (1.0, 0.8, 0.6, 0.4)]
    return vertices, faces, dart


class Body:
    """A request body whose region's first vertex (the dome's centre, at x = 0) can be moved
    along x without writing the whole text again."""

    HEAD = b'{"vertices": [['

    def __init__(self, request):
        self.whole = json.dumps(request).encode()
        assert self.whole.startswith(self.HEAD + b"0.0")
        self.tail = self.whole[len(self.HEAD) + 3:]

    def text(self, shift_um=0):
        if shift_um == 0:
            return self.whole  # the same region: no copy of the text per request
        return self.HEAD + repr(shift_um * 1e-6).encode() + self.tail


def bodies(rings, segments):
    vertices, faces, dart = dome(rings, segments)
    region = {"vertices": vertices, "faces": faces}
    unwrap = dict(region, algorithm="libigl-lscm", cut_segments=[])
    with_dart = dict(region, algorithm="libigl-lscm", cut_segments=[dart])
    return len(faces), [
        ("unwrap", "/api/unwrap-pattern", Body(unwrap)),
        ("unwrap+dart", "/api/unwrap-pattern", Body(with_dart)),
        ("pattern-risk", "/api/pattern-risk", Body(region)),
        ("suggest-dart", "/api/suggest-dart", Body(region)),
    ]


def wait_for_health(port, seconds=10.0):
    """Waits until the service on `port` answers /api/health (at most `seconds`)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=2)
            conn.request("GET", "/api/health")
            if conn.getresponse().status == 200:
                return
        except OSError:
            pass
        time.sleep(0.05)


def rss_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def percentile(values, p):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    return ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))]


def phase(port, pid, clients, requests, seconds, shifts):
    results = []  # (kind, seconds, status)
    lock = threading.Lock()
    deadline = time.monotonic() + seconds
    samples = []
    done = threading.Event()

    def client(index):
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=300)
        k = index  # clients start at different kinds
        while time.monotonic() < deadline:
            kind, path, body = requests[k % len(requests)]
            k += 1
            payload = body.text(next(shifts))
            started = time.monotonic()
            try:
                conn.request("POST", path, payload, {"Content-Type": "application/json"})
                answer = conn.getresponse()
                answer.read()
                status = answer.status
            except (OSError, http.client.HTTPException) as error:
                status = "error: %s" % error
                conn.close()
                conn = http.client.HTTPConnection("127.0.0.1", port, timeout=300)
            with lock:
                results.append((kind, time.monotonic() - started, status))
        conn.close()

    def sampler():
        started = time.monotonic()
        while not done.is_set():
            samples.append((time.monotonic() - started, rss_mib(pid)))
            done.wait(0.5)

    watcher = threading.Thread(target=sampler)
    watcher.start()
    threads = [threading.Thread(target=client, args=(i,)) for i in range(clients)]
    started = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    elapsed = time.monotonic() - started
    done.set()
    watcher.join()
    return results, samples, elapsed


def report(title, results, samples, elapsed):
    print("\n%s (%.0f s)" % (title, elapsed))
    print("%-14s %6s %7s %8s %8s %8s %8s" % ("request", "count", "per s", "p50 s", "p95 s",
                                              "p99 s", "max s"))
    errors = [r for r in results if r[2] != 200]
    for kind in sorted({r[0] for r in results}):
        times = [r[1] for r in results if r[0] == kind and r[2] == 200]
        print("%-14s %6d %7.2f %8.2f %8.2f %8.2f %8.2f" % (
            kind, len(times), len(times) / elapsed, percentile(times, 50), percentile(times, 95),
            percentile(times, 99), max(times) if times else float("nan")))
    all_times = [r[1] for r in results if r[2] == 200]
    print("%-14s %6d %7.2f %8.2f %8.2f %8.2f %8.2f" % (
        "all", len(all_times), len(all_times) / elapsed, percentile(all_times, 50),
        percentile(all_times, 95), percentile(all_times, 99), max(all_times, default=0)))
    print("errors: %d%s" % (len(errors), "" if not errors else " e.g. %r" % (errors[0],)))
    if samples:
        peak = max(s[1] for s in samples)
        tenth = max(s[0] for s in samples) / 10 or 1
        levels = []
        for k in range(10):
            window = [s[1] for s in samples if k * tenth <= s[0] < (k + 1) * tenth]
            if window:
                levels.append("%.0f" % (sum(window) / len(window)))
        print("resident MiB: peak %.0f; mean per tenth of the phase: %s" % (peak, " ".join(levels)))
    return len(errors)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--service", required=True)
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--vary", action="store_true",
                        help="every request a region of its own: nothing is reused")
    args = parser.parse_args()

    small_faces, small = bodies(50, 200)
    large_faces, large = bodies(158, 632)
    print("bodies: %d faces (%.1f MB unwrap), %d faces (%.1f MB unwrap)" % (
        small_faces, len(small[0][2].text()) / 1e6, large_faces, len(large[0][2].text()) / 1e6))

    data_dir = tempfile.mkdtemp(prefix="gw-load-")
    port = free_port()
    process = subprocess.Popen([args.service, "--port", str(port)],
                               env=dict(os.environ, GOREWRIGHT_DATA_DIR=data_dir),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    errors = 0
    # Shifts in micrometres, one per request across all clients (next() holds the GIL).
    shifts = itertools.count(1) if args.vary else itertools.repeat(0)
    try:
        wait_for_health(port)
        print("idle resident MiB: %.0f" % rss_mib(process.pid))
        for clients, faces, requests in ((8, small_faces, small), (4, large_faces, large)):
            results, samples, elapsed = phase(port, process.pid, clients, requests, args.seconds,
                                              shifts)
            errors += report("%d clients, %d faces" % (clients, faces), results, samples, elapsed)
        debug = os.path.join(data_dir, "debug")
        names = os.listdir(debug)
        size = sum(os.path.getsize(os.path.join(debug, n)) for n in names)
        print("\ndebug folder at the end: %d dumps, %.0f MiB" % (len(names), size / (1 << 20)))
        if process.poll() is not None:
            print("the service process ended")
            errors += 1
    finally:
        process.terminate()
        process.wait(timeout=60)
        shutil.rmtree(data_dir, ignore_errors=True)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
