#!/usr/bin/env python3
"""Times "/api/unwrap-pattern" on a flat grid with one long zigzag cut line across it.

Usage (from the repository): python3 bench/long_cut_line.py SERVICE GRID POINTS [surface]
  GRID squares a side (two faces each; 316 gives 199,712 faces), POINTS in the line
  [-1 + (GRID + 2) k / (POINTS - 1), GRID / 2 + 0.3 sin k, 0]; "surface" sends it with
  "cutMode": "surface". Prints the best of 3 requests and the pieces of the last answer.
Figures: bench/README.md, "Long cut lines".
"""
import json, math, os, shutil, subprocess, sys, tempfile, time, urllib.request
service, g, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
mode = sys.argv[4] if len(sys.argv) > 4 else None
import socket
with socket.socket() as probe:
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
data = tempfile.mkdtemp(prefix="long-cut-line-")
env = dict(os.environ, GOREWRIGHT_DATA_DIR=data)
p = subprocess.Popen([service, "--port", str(port)], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    for _ in range(100):
        try:
            urllib.request.urlopen(f"http://127.0.0.1:{port}/api/health", timeout=1); break
        except Exception: time.sleep(0.1)
    s = g + 1
    verts = [[i, j, 0] for j in range(s) for i in range(s)]
    faces = []
    for j in range(g):
        for i in range(g):
            a = j * s + i; b = a + 1; c = a + s; d = c + 1
            faces += [[a, b, d], [a, d, c]]
    line = [[-1 + (g + 2) * k / (n - 1), g / 2 + 0.3 * math.sin(k), 0] for k in range(n)]
    body = {"vertices": verts, "faces": faces, "cut_segments": [line]}
    if mode:
        body["cutMode"] = mode
    body = json.dumps(body).encode()
    for route in ["/api/unwrap-pattern"]:
        best = 1e9
        for _ in range(3):
            t = time.time()
            req = urllib.request.Request(f"http://127.0.0.1:{port}{route}", data=body, method="POST", headers={"Content-Type": "application/json", "Origin": f"http://127.0.0.1:{port}", "Host": f"127.0.0.1:{port}"})
            try:
                with urllib.request.urlopen(req, timeout=600) as r: answer = r.read(); status = r.status
            except urllib.error.HTTPError as e: status = e.code; print(e.read()[:200])
            best = min(best, time.time() - t)
        islands = json.loads(answer)["debug"]["islandCount"] if status == 200 else "-"
        print(route, mode or "plane", "faces", len(faces), "points", n, "status", status,
              "best of 3 %.2f s" % best, "islands", islands)
finally:
    p.terminate(); p.wait()
    shutil.rmtree(data, ignore_errors=True)
