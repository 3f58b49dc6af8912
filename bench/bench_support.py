"""What the whole-pattern bench scripts share: reading a generated OBJ mesh, running the service
on a free loopback port with a data folder of its own, and timing a JSON request to it."""
import contextlib
import json
import os
import socket
import subprocess
import tempfile
import time
import urllib.request


def load_obj(path):
    """The vertices ([x, y, z]) and faces (0-based corner indices) of an OBJ file."""
    vertices, faces = [], []
    for line in open(path):
        if line.startswith("v "):
            vertices.append([float(x) for x in line.split()[1:4]])
        elif line.startswith("f "):
            faces.append([int(x.split("/")[0]) - 1 for x in line.split()[1:4]])
    return vertices, faces


@contextlib.contextmanager
def running_service(binary, prefix):
    """Starts `binary` on a free port with a fresh data folder (named from `prefix`), waits
    until it answers its health check, and yields its base address; stops it afterwards."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    env = dict(os.environ, GOREWRIGHT_DATA_DIR=tempfile.mkdtemp(prefix=prefix))
    service = subprocess.Popen([binary, "--port", str(port)], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    base = f"http://127.0.0.1:{port}"
    try:
        for _ in range(100):
            try:
                urllib.request.urlopen(f"{base}/api/health", timeout=1)
                break
            except OSError:
                time.sleep(0.1)
        yield base
    finally:
        service.terminate()


def post_timed(base, path, body):
    """POSTs the JSON text `body` (bytes) to `path`: (wall seconds, the parsed answer)."""
    request = urllib.request.Request(f"{base}{path}", data=body, method="POST",
                                     headers={"Content-Type": "application/json"})
    start = time.time()
    with urllib.request.urlopen(request, timeout=600) as response:
        answer = json.loads(response.read())
    return time.time() - start, answer
