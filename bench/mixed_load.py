#!/usr/bin/env python3
"""Mixed load with hostile neighbours: does the service stay responsive, and give memory back?

Starts the given service executable on a free loopback port with a fresh data folder, waits
until its start-up heap warming has settled (the start level), then for --seconds runs at once:
  - 8 clients unwrapping a dome of about 200,000 faces, in turn plain and with a dart;
  - 2 heat-map clients ("/api/pattern-risk", each request a region of its own);
  - an uploader storing a real mesh again and again;
  - 64 slow clients that trickle a request head one byte every 3 s, and connect again when
    the service drops them;
  - 2 uploads that declare 1 GiB and 512 MiB and trickle their body one byte every 3 s, also
    connecting again when dropped;
  - a health prober: GET "/api/health" on a fresh connection every 100 ms.
Then the load stops and resident memory is sampled for --settle seconds more.

Prints the load clients' figures (as bench/load_test.py does), the health latency overall and
per tenth of the run, how often the slow clients and trickling uploads were dropped, and the
resident memory at the start, at its peak and at the end of the settling minute.
Exit status 0 when no load request failed, health p95 stayed under 50 ms in every tenth, and
the memory at the end is within 20 % of the start level.

Usage (from the repository):
    taskset -c 0,1 python3 bench/mixed_load.py --service build/gorewright-service
Figures: bench/README.md, section "Load".
"""

import argparse
import http.client
import itertools
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from load_test import bodies, free_port, percentile, report, rss_mib, wait_for_health  # noqa: E402,E501

MESHES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "meshes")


def post(conn, path, payload, content_type="application/json"):
    conn.request("POST", path, payload, {"Content-Type": content_type})
    answer = conn.getresponse()
    answer.read()
    return answer.status


def multipart(name, content):
    boundary = "gwmixedload"
    head = ('--%s\r\nContent-Disposition: form-data; name="file"; filename="%s"\r\n'
            "Content-Type: application/octet-stream\r\n\r\n" % (boundary, name)).encode()
    return head + content + ("\r\n--%s--\r\n" % boundary).encode(), \
        "multipart/form-data; boundary=" + boundary


def settled_rss(pid, seconds=20.0):
    """Resident MiB once it has stopped growing for 3 s (the start-up warming), at most
    `seconds` after the first answer."""
    deadline = time.monotonic() + seconds
    level, steady_since = rss_mib(pid), time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(0.5)
        now = rss_mib(pid)
        if now > level * 1.01:
            level, steady_since = now, time.monotonic()
        elif time.monotonic() - steady_since >= 3.0:
            break
    return rss_mib(pid)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--service", required=True)
    parser.add_argument("--seconds", type=float, default=180.0)
    parser.add_argument("--settle", type=float, default=60.0)
    args = parser.parse_args()

    faces, large = bodies(158, 632)
    unwraps = [r for r in large if r[0].startswith("unwrap")]
    risk = [r for r in large if r[0] == "pattern-risk"]
    with open(os.path.join(MESHES, "female-casualsuit01.stl"), "rb") as f:
        upload_body, upload_type = multipart("suit.stl", f.read())

    data_dir = tempfile.mkdtemp(prefix="gw-mixed-")
    port = free_port()
    process = subprocess.Popen([args.service, "--port", str(port)],
                               env=dict(os.environ, GOREWRIGHT_DATA_DIR=data_dir),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    stop = threading.Event()
    lock = threading.Lock()
    results = []  # (kind, seconds, status)
    health = []  # (time from start, seconds or None when it failed)
    drops = {"slow head": 0, "trickled body": 0}
    samples = []
    try:
        wait_for_health(port)
        start_level = settled_rss(process.pid)
        print("bodies: %d faces (%.1f MB unwrap); resident MiB at start: %.0f" % (
            faces, len(unwraps[0][2].text()) / 1e6, start_level))
        shifts = itertools.count(1)
        started = time.monotonic()
        deadline = started + args.seconds

        def load_client(index, requests, vary):
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=300)
            k = index
            while time.monotonic() < deadline:
                kind, path, body = requests[k % len(requests)]
                k += 1
                payload = body.text(next(shifts) if vary else 0)
                t0 = time.monotonic()
                try:
                    status = post(conn, path, payload)
                except (OSError, http.client.HTTPException) as error:
                    status = "error: %s" % error
                    conn.close()
                    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=300)
                with lock:
                    results.append((kind, time.monotonic() - t0, status))
            conn.close()

        def uploader():
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=300)
            while time.monotonic() < deadline:
                t0 = time.monotonic()
                try:
                    status = post(conn, "/api/upload-stl", upload_body, upload_type)
                except (OSError, http.client.HTTPException) as error:
                    status = "error: %s" % error
                    conn.close()
                    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=300)
                with lock:
                    results.append(("upload", time.monotonic() - t0, status))
                time.sleep(0.5)
            conn.close()

        def trickler(head, kind):
            """Sends `head` and then one byte every 3 s; connects again when dropped."""
            while not stop.is_set():
                try:
                    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
                except OSError:
                    stop.wait(1.0)
                    continue
                with sock:
                    try:
                        for byte in itertools.cycle([head[i:i + 1] for i in range(len(head))]):
                            sock.sendall(byte)
                            if stop.wait(3.0):
                                return
                    except OSError:
                        pass
                with lock:
                    drops[kind] += 1

        def body_trickler(declared):
            head = ("POST /api/upload-stl HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                    "Content-Type: application/octet-stream\r\nContent-Length: %d\r\n\r\n"
                    % (port, declared)).encode()
            while not stop.is_set():
                try:
                    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
                    with sock:
                        sock.sendall(head)
                        while not stop.wait(3.0):
                            sock.sendall(b"x")
                        return
                except OSError:
                    pass
                with lock:
                    drops["trickled body"] += 1
                stop.wait(0.5)

        def prober():
            while not stop.is_set():
                t0 = time.monotonic()
                try:
                    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
                    conn.request("GET", "/api/health")
                    answer = conn.getresponse()
                    answer.read()
                    conn.close()
                    seconds = time.monotonic() - t0 if answer.status == 200 else None
                except (OSError, http.client.HTTPException):
                    seconds = None
                health.append((t0 - started, seconds))
                stop.wait(max(0.0, 0.1 - (time.monotonic() - t0)))

        def sampler():
            while not stop.is_set():
                samples.append((time.monotonic() - started, rss_mib(process.pid)))
                stop.wait(0.5)

        slow_head = ("GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Pad: %s\r\n\r\n"
                     % (port, "a" * 64)).encode()
        background = [threading.Thread(target=trickler, args=(slow_head, "slow head"))
                      for _ in range(64)]
        background += [threading.Thread(target=body_trickler, args=(n,))
                       for n in (1 << 30, 512 << 20)]
        background += [threading.Thread(target=prober), threading.Thread(target=sampler)]
        load = [threading.Thread(target=load_client, args=(i, unwraps, False)) for i in range(8)]
        load += [threading.Thread(target=load_client, args=(i, risk, True)) for i in range(2)]
        load.append(threading.Thread(target=uploader))
        for t in background + load:
            t.start()
        for t in load:
            t.join()
        elapsed = time.monotonic() - started
        stop.set()
        for t in background:
            t.join()
        failures = report("8 unwrap clients, 2 heat-map clients and an uploader, %d faces" % faces,
                          results, samples, elapsed)

        times = [h[1] for h in health if h[1] is not None]
        failed = len(health) - len(times)
        print("\nhealth: %d probes, %d failed; p50 %.1f ms, p95 %.1f ms, max %.1f ms" % (
            len(health), failed, 1000 * percentile(times, 50), 1000 * percentile(times, 95),
            1000 * max(times, default=0)))
        tenths = []
        for k in range(10):
            window = [h[1] for h in health
                      if k * elapsed / 10 <= h[0] < (k + 1) * elapsed / 10 and h[1] is not None]
            tenths.append(1000 * percentile(window, 95) if window else float("nan"))
        print("health p95 per tenth of the run (ms): " + " ".join("%.1f" % t for t in tenths))
        print("slow clients dropped and connected again: %d; trickling uploads: %d" % (
            drops["slow head"], drops["trickled body"]))

        settle_start = time.monotonic()
        peak = max((s[1] for s in samples), default=0.0)
        while time.monotonic() - settle_start < args.settle:
            time.sleep(1.0)
            peak = max(peak, rss_mib(process.pid))
        end_level = rss_mib(process.pid)
        print("resident MiB: start %.0f, peak %.0f, %.0f s after the load %.0f (%.0f %% of start)"
              % (start_level, peak, args.settle, end_level, 100 * end_level / start_level))
        ok = (failures == 0 and failed == 0 and all(t < 50 for t in tenths if t == t)
              and end_level <= 1.2 * start_level and process.poll() is None)
        print("holds" if ok else "FAILS")
        return 0 if ok else 1
    finally:
        stop.set()
        process.terminate()
        process.wait(timeout=60)
        shutil.rmtree(data_dir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
