"""What the probes of a running service share: a free loopback port, raw HTTP exchanges and
requests, multipart bodies, the service started on a data folder, and the check of one answer
(its status, its "detail", its promptness, and that the service still answers).

Used by hostile_probe.py and full_disk_probe.py.
"""

import json
import os
import socket
import subprocess
import time

# A refusal must not take longer than this; the service's usual answers here take milliseconds.
PROMPT_SECONDS = 3.0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def exchange(port, raw, timeout=60.0):
    """Sends raw request bytes and returns (status, headers text, body bytes, seconds)."""
    started = time.monotonic()
    try:
        sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    except OSError:
        return None, "", b"", time.monotonic() - started  # nothing listens any more
    with sock:
        try:
            sock.sendall(raw)
        except OSError:
            pass  # the server may answer and close before reading a body it refuses
        answer = b""
        while True:
            head_end = answer.find(b"\r\n\r\n")
            if head_end >= 0:
                head = answer[:head_end].decode("latin-1")
                length = None
                for line in head.split("\r\n")[1:]:
                    name, _, value = line.partition(":")
                    if name.strip().lower() == "content-length":
                        length = int(value.strip())
                if length is not None and len(answer) >= head_end + 4 + length:
                    break
            try:
                chunk = sock.recv(65536)
            except (ConnectionResetError, socket.timeout):
                break
            if not chunk:
                break
            answer += chunk
    seconds = time.monotonic() - started
    head_end = answer.find(b"\r\n\r\n")
    if head_end < 0:
        return None, "", b"", seconds
    head = answer[:head_end].decode("latin-1")
    status = int(head.split(" ", 2)[1])
    return status, head, answer[head_end + 4 :], seconds


def request(port, method, path, body=b"", content_type="application/json", host=None, extra=""):
    host = host if host is not None else "127.0.0.1:%d" % port
    head = "%s %s HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n" % (method, path, host)
    if body or method == "POST":
        head += "Content-Type: %s\r\nContent-Length: %d\r\n" % (content_type, len(body))
    head += extra + "\r\n"
    return exchange(port, head.encode("latin-1") + body)


def multipart(filename_bytes, content):
    boundary = b"hostileprobeboundary"
    body = (
        b"--" + boundary + b'\r\nContent-Disposition: form-data; name="file"; filename="'
        + filename_bytes + b'"\r\nContent-Type: application/octet-stream\r\n\r\n'
        + content + b"\r\n--" + boundary + b"--\r\n"
    )
    return body, "multipart/form-data; boundary=" + boundary.decode()


class Probe:
    def __init__(self, port):
        self.port = port
        self.failures = []

    def check(self, name, answer, status, detail_prefix=None, prompt=PROMPT_SECONDS):
        got, _, body, seconds = answer
        problems = []
        if got != status:
            problems.append("status %s, expected %s" % (got, status))
        if seconds > prompt:
            problems.append("took %.1f s" % seconds)
        if got is not None and got >= 400:
            try:
                detail = json.loads(body.decode("utf-8"))["detail"]
            except UnicodeDecodeError:
                detail = None
                problems.append("answer is not UTF-8")
            except (ValueError, KeyError, TypeError, RecursionError):
                detail = None
                problems.append("no JSON detail: %r" % body[:120])
            if detail_prefix is not None and not (
                isinstance(detail, str) and detail.startswith(detail_prefix)
            ):
                problems.append("detail %r, expected %r..." % (detail, detail_prefix))
        health = request(self.port, "GET", "/api/health")
        if health[0] != 200:
            problems.append("the service stopped answering")
        mark = "ok  " if not problems else "FAIL"
        print("%s %-58s %s %6.0f ms  %s" % (mark, name, got, seconds * 1000, "; ".join(problems)))
        if problems:
            self.failures.append(name)
        return answer


def start_service(service, data_dir):
    port = free_port()
    process = subprocess.Popen(
        [service, "--port", str(port)],
        env=dict(os.environ, GOREWRIGHT_DATA_DIR=data_dir),
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    for _ in range(200):
        if request(port, "GET", "/api/health")[0] == 200:
            return port, process
        time.sleep(0.05)
    process.terminate()
    return None, process
