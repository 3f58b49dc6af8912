#!/usr/bin/env python3
"""Sends a running service the requests of a hostile or careless client and checks that it
refuses each one promptly with a clear answer, keeps answering, and still serves every stored
model byte for byte.

Starts the given service executable on a free loopback port with a fresh data folder, uploads
a few real meshes, then sends:
  - bodies nested 20,000 and 100,000 levels deep to save-project (in "workspace" and in
    "model_id") and to scale-preview ("scale"), and projects whose manifest or legacy document is
    nested as deep;
  - a 100 kB project whose manifest inflates to 100 MiB;
  - bodies and manifests with a NUL byte and more text after the JSON value;
  - a PNG and a Latin-1 manifest as projects, ASCII STL files with bytes that are not UTF-8, and
    an upload whose file name is not UTF-8;
  - requests whose Host header names another site;
  - a request that declares a body over the 1 GiB limit (with and without "Expect");
  - bodies declared one byte over each route's ceiling, a chunked body that grows past its
    ceiling, and a region body whose value tree would hold more values than a region may;
  - 100 MB region bodies of a shape no region has (one-digit numbers and full-precision ones),
    each sent to a fresh service once its start-up heap warming has settled, whose reading must
    grow the peak resident memory by at most 2 and 5 times the body (measured from /proc after
    resetting the peak: needs root or the service's own user). Reading that fits in the heap the
    service keeps warm shows as no growth; the check catches reading that outgrows it;
  - 16 concurrent 20 MB region bodies of the wrong shape, each answered 400;
  - 40 connections that send half a header and then nothing, while /api/health must answer;
  - projects whose model.stl inflates to 256 MiB from 260 kB (resident memory must not grow),
    inflates past its declared size, or comes twice, meshes without a face of positive area
    (as a project and as an upload), and a 7.8 MB workspace saved and opened again whole.
Each answer must come with the expected status, a "detail" where it is a refusal, valid UTF-8,
and within a few seconds. At the end the process must be alive, "/api/health" must answer, and
every model stored during the run (including the one with the odd file name) must come back
byte for byte, with no file in the upload folder that no model owns.

Last, full_disk_probe.py runs the service on a full disk and in read-only folders (it skips,
saying so, where mounting a tmpfs is not permitted).

Usage (from the repository):
    python3 scripts/hostile_probe.py --service build/gorewright-service
Exit status 0 when every check holds; each request is listed with its status and time.
"""

import argparse
import io
import json
import os
import re
import shutil
import socket
import sys
import tempfile
import threading
import time
import zipfile
import zlib

from probe_support import Probe, exchange, multipart, request, start_service

UUID = re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")


def zip_bytes(entries, compression=zipfile.ZIP_STORED):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", compression) as archive:
        for name, data in entries:
            archive.writestr(name, data)
    return out.getvalue()


def model_id_of(body):
    """The first model id of a JSON answer (the answer itself may nest too deep to decode)."""
    match = UUID.search(body.decode("utf-8", "replace"))
    return match.group(0) if match else None


def nested(depth):
    return b"[" * depth + b"]" * depth


def proc_kib(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def reading_growth(port, pid, path, body):
    """(answer, MB the peak resident memory grew while `body` was sent and answered)."""
    try:
        with open("/proc/%d/clear_refs" % pid, "w") as f:
            f.write("5")  # resets the peak to the current resident size
    except OSError:
        return request(port, "POST", path, body), None
    before = proc_kib(pid, "VmRSS")
    answer = request(port, "POST", path, body)
    return answer, (proc_kib(pid, "VmHWM") - before) / 1024.0


def reading_memory(probe, service, data_dir):
    """100 MB region bodies in rows of four (a shape no region has: read into number tables and
    refused), each sent to a fresh service so that memory kept from earlier requests hides
    nothing; the peak may grow by at most a few times the body. Large enough that reading which
    costs much more than the body outgrows the heap the service warms at start (320 MiB)."""
    size = 100 * 1000 * 1000
    digits = b'{"vertices": [' + b",".join([b"[0,0,0,0]"] * (size // 10)) + b'], "faces": [[0,1,2]]}'
    row = b"[0.123456789012345,-1.23456789012345,2.34567890123456,3.45678901234567]"
    full = b'{"vertices": [' + b",".join([row] * (size // len(row))) + b'], "faces": [[0,1,2]]}'
    for name, body, allowed in (("full-precision", full, 2.0), ("one-digit", digits, 5.0)):
        port, process = start_service(service, data_dir)
        try:
            if port is None:
                probe.failures.append("start for " + name)
                continue
            # The service warms its heap on a thread of its own at start: wait until its
            # resident size settles, so that the warm-up is not counted as reading.
            settled, last = 0, -1
            for _ in range(100):
                now = proc_kib(process.pid, "VmRSS")
                settled = settled + 1 if now == last else 0
                last = now
                if settled >= 3:
                    break
                time.sleep(0.2)
            answer, grown = reading_growth(port, process.pid, "/api/unwrap-pattern", body)
            probe.port = port
            # Reading 100 MB takes seconds: this check is about memory, not promptness.
            probe.check("unwrap 100 MB of %s rows of four" % name, answer, 400,
                        "Pattern unwrap requires vertices", prompt=60.0)
            if grown is None:
                print("skip reading memory: /proc/%d/clear_refs is not writable" % process.pid)
                continue
            ratio = grown * mib_bytes() / len(body)
            ok = ratio <= allowed
            print("%s reading a %s body of %.0f MB grew the peak by %.0f MiB (%.1f x, at most %.0f x)"
                  % ("ok  " if ok else "FAIL", name, len(body) / 1e6, grown, ratio, allowed))
            if not ok:
                probe.failures.append("reading memory " + name)
        finally:
            process.terminate()
            process.wait(timeout=30)


def mib_bytes():
    return 1 << 20


def bounds(probe, port, _process):
    mib = 1 << 20
    for path, ceiling in (("/api/unwrap-pattern", 160 * mib), ("/api/suggest-dart", 160 * mib),
                          ("/api/save-project", 8 * mib), ("/api/models/x/scale-preview", mib),
                          ("/api/examples/x/load", mib)):
        raw = ("POST %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: application/json\r\n"
               "Content-Length: %d\r\n\r\n" % (path, port, ceiling + 1)).encode() + b'{"a": ['
        probe.check("%s declares %d bytes" % (path, ceiling + 1), exchange(port, raw), 413,
                    "Request body is larger than the limit of %d bytes" % ceiling)

    chunk = b"10000\r\n" + b" " * 0x10000 + b"\r\n"
    raw = ("POST /api/models/x/scale-preview HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
           "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" % port).encode()
    probe.check("scale-preview chunked body of 2 MiB", exchange(port, raw + chunk * 32), 413,
                "Request body is larger than the limit of %d bytes" % mib)

    tree = b'{"vertices": [0' + b",0" * 2000000 + b'], "faces": [[0, 1, 2]]}'
    probe.check("unwrap flat list of 2,000,001 numbers", request(
        port, "POST", "/api/unwrap-pattern", tree), 413, "Request body holds more than")

    # Sixteen large region bodies at once: each is read and refused, none is lost, and the
    # service holds them within its budgets (reported, the budgets are checked by unit tests).
    four = b'{"vertices": [' + b",".join([b"[0,0,0,0]"] * 2000000) + b'], "faces": [[0,1,2]]}'
    answers = []
    lock = threading.Lock()

    def send():
        answer = request(port, "POST", "/api/unwrap-pattern", four)
        with lock:
            answers.append(answer)

    before = proc_kib(_process.pid, "VmHWM")
    senders = [threading.Thread(target=send) for _ in range(16)]
    for t in senders:
        t.start()
    for t in senders:
        t.join()
    statuses = sorted({a[0] for a in answers})
    ok = statuses == [400] and len(answers) == 16
    print("%s 16 concurrent unwraps of 20 MB one-digit rows of four: statuses %s, slowest %.1f s, "
          "peak resident %d MiB (was %d)" % ("ok  " if ok else "FAIL", statuses,
                                          max(a[3] for a in answers),
                                          proc_kib(_process.pid, "VmHWM") // 1024, before // 1024))
    if not ok:
        probe.failures.append("16 concurrent")

    # Slow clients: half a header each, then silence.
    slow = []
    for _ in range(40):
        sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        sock.sendall(b"GET /api/health HTTP/1.1\r\nHo")
        slow.append(sock)
    try:
        probe.check("GET /api/health beside 40 slow clients", request(port, "GET", "/api/health"),
                    200)
    finally:
        for sock in slow:
            sock.close()


def unbounded_work_and_bad_values(probe, port, upload, stored):
    """Work without a bound (many cut lines, long ones, a reduce of copies of one triangle) is
    refused or done at once; values of the wrong type, and values whose results overflow, are
    400 with a "detail", never a 500 or a null for a number."""
    import array
    import math

    square = {"vertices": [[0, 0, 0], [10, 0, 0], [10, 10, 0], [0, 10, 0]],
              "faces": [[0, 1, 2], [0, 2, 3]]}
    regions = ("/api/unwrap-pattern", "/api/cut-pattern-mesh", "/api/suggest-dart")

    def upload_and_reduce(filename, content, what):
        answer = upload(filename, content, 200, name="upload " + what)
        if answer[0] == 200:
            reduced = probe.check("reduce-preview of " + what, request(
                port, "POST", "/api/models/%s/reduce-preview" % model_id_of(answer[2])), 200)
            if reduced[0] == 200:
                preview = model_id_of(reduced[2])
                stored[preview] = request(port, "GET", "/api/models/%s/file" % preview)[2]

    def post(name, path, body, status, detail_prefix=None):
        return probe.check(name, request(port, "POST", path, json.dumps(body).encode()), status,
                           detail_prefix)

    many = dict(square, cut_segments=[[[1, 1, 0], [2, 2, 0]]] * 100000)
    long = dict(square, cut_segments=[[[0.0001 * k, 5 + (k % 2) * 0.1, 0] for k in range(100001)]])
    for path in regions:
        post(path + " 100,000 cut lines", path, many, 400, "Too many cut lines")
        post(path + " a cut line of 100,001 points", path, long, 400,
             "Cut lines hold too many points")

    wrong = {
        "text vertex": dict(square, vertices=[["a", 0, 0]] + square["vertices"][1:]),
        "text face index": dict(square, faces=[[0, "1", 2], [0, 2, 3]]),
        "text in params": dict(square, params=[["a", 0], [1, 0], [1, 1], [0, 1]]),
        "object for a cut point": dict(square, cut_segments=[[{"x": 1}, [2, 2, 0]]]),
    }
    for path in regions + ("/api/pattern-risk",):
        for name, body in wrong.items():
            if name == "object for a cut point" and path == "/api/pattern-risk":
                continue  # the heat map reads no cut lines
            post("%s %s" % (path, name), path, body, 400)
    post("cut-pattern-mesh face index -1", "/api/cut-pattern-mesh",
         dict(square, faces=[[0, 1, -1]]), 400, "Pattern cut faces reference invalid vertices")
    huge = dict(square, params=[[1e308, 0], [-1e308, 0], [0, 1e308], [1e308, 1e308]])
    post("unwrap params of 1e308", "/api/unwrap-pattern", huge, 400,
         "Pattern unwrap gave coordinates that are not finite numbers")
    corners = [[0, 0], [1e102, 0], [1e102, 1e102], [0, 1e102]]
    point = [{"x": x, "y": y} for x, y in corners]
    far = {"triangles": [[point[0], point[1], point[2]], [point[0], point[2], point[3]]],
           "edges": [{"from": point[i], "to": point[(i + 1) % 4]} for i in range(4)],
           "vertexMap": [{"source": [x, y, 0], "flat": point[i]}
                         for i, (x, y) in enumerate(corners)]}
    for fmt in ("svg", "report"):
        post("export-pattern %s of a piece 1e102 wide" % fmt, "/api/export-pattern",
             {"patterns": [far], "format": fmt}, 400,
             "Pattern export gave measures that are not finite numbers")

    # 200,000 copies of one triangle: the decimation took minutes on them.
    zero, one = b"\0" * 4, b"\0\0\x80\x3f"  # little-endian floats
    triangle = zero + zero + one + zero * 3 + one + zero * 3 + one + zero + b"\0\0"
    copies = b"\0" * 80 + (200000).to_bytes(4, "little") + triangle * 200000
    upload_and_reduce(b"copies.stl", copies, "200,000 copies of one triangle")
    # A fan of 200,000 triangles round one vertex: 90 s inside the simplifier.
    rim = [(math.cos(2 * math.pi * k / 200000), math.sin(2 * math.pi * k / 200000))
           for k in range(200001)]
    fan = b"\0" * 80 + (200000).to_bytes(4, "little") + b"".join(
        array.array("f", (0, 0, 1, 0, 0, 0, rim[k][0], rim[k][1], 0, rim[k + 1][0],
                          rim[k + 1][1], 0)).tobytes() + b"\0\0" for k in range(200000))
    upload_and_reduce(b"fan.stl", fan, "a fan of 200,000 triangles")


def stalls_and_ranges(probe, port, model_id, stl):
    """64 clients trickling their request heads and 2 uploads declaring 1 GiB and 512 MiB and
    trickling their bodies: /api/health keeps a p95 under 50 ms and other bodies are served
    beside them; a foreign page's largest region body is refused before it is sent; a Range
    header gets the whole file."""
    slow, lock, done = [], threading.Lock(), threading.Event()

    def trickle():  # one byte every 3 s to each, well within the wait for the next byte
        while not done.wait(3.0):
            with lock:
                for sock in slow:
                    try:
                        sock.sendall(b"o")
                    except OSError:
                        pass  # dropped by the service

    trickler = threading.Thread(target=trickle)
    trickler.start()
    heads = [b"GET /api/health HTTP/1.1\r\nHo"] * 64 + [
        ("POST /api/upload-stl HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: multipart/form-data;"
         " boundary=b\r\nContent-Length: %d\r\n\r\n--b\r\n" % (port, declared)).encode()
        for declared in (1 << 30, 1 << 29)]
    try:
        for head in heads:
            sock = socket.create_connection(("127.0.0.1", port), timeout=30)
            sock.sendall(head)
            with lock:
                slow.append(sock)
        times = []
        for _ in range(40):
            times.append(request(port, "GET", "/api/health")[3])
            time.sleep(0.02)
        p95 = sorted(times)[int(0.95 * len(times)) - 1]
        ok = p95 < 0.05
        print("%s health beside 64 slow heads and 2 trickling uploads: p95 %.1f ms"
              % ("ok  " if ok else "FAIL", p95 * 1000))
        if not ok:
            probe.failures.append("health beside slow clients")
        square = b'{"vertices": [[0,0,0],[10,0,0],[10,10,0],[0,10,0]], "faces": [[0,1,2],[0,2,3]]}'
        for name, body in (("small", square), ("2 MiB", square[:-1] + b" " * (2 << 20) + b"}")):
            probe.check("unwrap of a %s body beside the trickling uploads" % name,
                        request(port, "POST", "/api/unwrap-pattern", body), 200)
        raw = ("POST /api/unwrap-pattern HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nOrigin: "
               "http://attacker.example\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n"
               "\r\n" % (port, 160 << 20)).encode() + b'{"vertices": ['
        probe.check("foreign page's 160 MiB unwrap, body not sent", exchange(port, raw), 403,
                    "Cross-origin request refused", prompt=1.0)
    finally:
        done.set()
        trickler.join()
        for sock in slow:
            sock.close()
    for path, whole in (("/api/models/%s/file" % model_id, stl),):
        for ranges in ("bytes=0-9", "bytes=-5", "bytes=9-2"):
            got = request(port, "GET", path, extra="Range: %s\r\n" % ranges)
            same = got[0] == 200 and got[2] == whole and "content-range" not in got[1].lower()
            print("%s GET %s with Range %s: %s, %d bytes" % ("ok  " if same else "FAIL", path,
                                                              ranges, got[0], len(got[2])))
            if not same:
                probe.failures.append("Range " + ranges)


def raw_zip(entries):
    """A ZIP archive written as a careless writer makes it: (name, stored bytes, deflated,
    declared size, CRC-32) per entry, names that may repeat and sizes that may lie."""
    import struct
    out, directory = b"", b""
    for name, data, deflated, size, crc in entries:
        common = struct.pack("<HHHIIIIHH", 20, 0, 8 if deflated else 0, 0, crc, len(data), size,
                             len(name), 0)
        directory += (b"PK\x01\x02" + struct.pack("<H", 20) + common +
                      struct.pack("<HHHII", 0, 0, 0, 0, len(out)) + name)
        out += b"PK\x03\x04" + common + name + data
    return out + directory + b"PK\x05\x06" + struct.pack(
        "<HHHHIIH", 0, 0, len(entries), len(entries), len(directory), len(out), 0)


def stored(name, data):
    return (name, data, False, len(data), zlib.crc32(data))


def project_files(probe, port, process, model_id):
    """Zip bombs, lying headers, duplicate entries and meshes without area, as projects; and a
    workspace as large as a save body can carry, saved and opened again."""
    faces = (256 << 20) // 50  # 256 MiB of faces whose corners are all at the origin
    head = bytes(80) + faces.to_bytes(4, "little")
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    deflated, crc, zeros = packer.compress(head), zlib.crc32(head), bytes(1 << 20)
    for at in range(0, 50 * faces, len(zeros)):
        piece = zeros[:min(len(zeros), 50 * faces - at)]
        deflated += packer.compress(piece)
        crc = zlib.crc32(piece, crc)
    deflated += packer.flush()
    manifest = stored(b"manifest.json", b'{"format": "Gorewright Project", "workspace": {}}')
    bomb = (b"model.stl", deflated, True, 84 + 50 * faces, crc)

    def open_project(name, data, detail_prefix):
        body, content_type = multipart(b"p.gorewright", data)
        before = proc_kib(process.pid, "VmRSS")
        answer = probe.check(name, request(port, "POST", "/api/open-project", body, content_type),
                             400, detail_prefix)
        grown = (proc_kib(process.pid, "VmRSS") - before) / 1024.0
        if grown > 64:
            print("FAIL %s: resident memory grew by %.0f MiB" % (name, grown))
            probe.failures.append(name + " memory")
        return answer

    open_project("open-project %d kB model.stl of 256 MiB" % (len(deflated) // 1000),
                 raw_zip([manifest, bomb]),
                 "Could not open project: entry model.stl inflates more than")
    lying = bomb[:3] + (2 << 20, crc)
    open_project("open-project model.stl that inflates past its size", raw_zip([manifest, lying]),
                 "Could not open project: entry model.stl holds more than the 2097152 bytes")
    triangle = open(os.path.join(os.path.dirname(__file__), "..", "tests", "data", "meshes",
                                 "fedora.stl"), "rb").read()
    open_project("open-project two entries named model.stl",
                 raw_zip([manifest, stored(b"model.stl", triangle), stored(b"model.stl", b"x")]),
                 "Could not open project: the archive holds more than one entry named")
    flat = bytes(80) + (3).to_bytes(4, "little") + b"".join(
        bytes(12) + struct_floats(0, 0, 0, k, k, k, 2 * k, 2 * k, 2 * k) + bytes(2)
        for k in (1, 2, 3))
    no_area = "Uploaded file is not a valid STL mesh: no face has a positive area"
    open_project("open-project of 3 faces without area",
                 raw_zip([manifest, stored(b"model.stl", flat)]), no_area)
    body, content_type = multipart(b"flat.stl", flat)
    probe.check("upload 3 faces without area",
                request(port, "POST", "/api/upload-stl", body, content_type), 400, no_area)

    # Near the save ceiling (8 MiB), in the shape of the client's run-length selection: saved,
    # and opened again whole (it was saved, then refused on open).
    runs = list(range(0, 7 * 1000000, 7))
    workspace = {"selection": {"faceCount": 7000000, "runs": runs}, "lines": []}
    body = json.dumps({"model_id": model_id, "workspace": workspace}, separators=(",", ":"))
    saved = probe.check("save-project of a %.1f MB workspace" % (len(body) / 1e6), request(
        port, "POST", "/api/save-project", body.encode()), 200)
    if saved[0] == 200:
        body, content_type = multipart(b"p.gorewright", saved[2])
        opened = probe.check("open-project of that workspace", request(
            port, "POST", "/api/open-project", body, content_type), 200)
        if opened[0] == 200:
            answer = json.loads(opened[2])
            same = answer["workspace"] == workspace
            print("%s the workspace came back whole" % ("ok  " if same else "FAIL"))
            if not same:
                probe.failures.append("workspace whole")
            return answer["model"]["model_id"]
    return None


def struct_floats(*values):
    import struct
    return struct.pack("<%df" % len(values), *values)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--service", required=True, help="the gorewright-service executable")
    parser.add_argument(
        "--meshes",
        default=os.path.join(os.path.dirname(__file__), "..", "tests", "data", "meshes"),
        help="folder of STL files to store and check",
    )
    parser.add_argument(
        "--skip-memory",
        action="store_true",
        help="leave out the reading-memory figures (a sanitizer build's own overhead spoils them)",
    )
    args = parser.parse_args()

    data_dir = tempfile.mkdtemp(prefix="gw-hostile-")
    port, process = start_service(args.service, data_dir)
    try:
        if port is None:
            print("the service did not start")
            return 1
        probe = Probe(port)
        failed = run(probe, port, args.meshes, data_dir, process)
        if not args.skip_memory:
            reading_memory(probe, args.service, tempfile.mkdtemp(prefix="gw-hostile-", dir=data_dir))
        import full_disk_probe

        probe.failures += full_disk_probe.run(args.service, args.meshes)
        print("%d failed" % len(probe.failures) if probe.failures else "all checks hold")
        return 1 if failed or probe.failures else 0
    finally:
        process.terminate()
        process.wait(timeout=30)
        shutil.rmtree(data_dir, ignore_errors=True)


def run(probe, port, meshes, data_dir, process):
    stored = {}  # model id -> bytes

    def upload(filename_bytes, content, status, detail_prefix=None, name=None):
        body, content_type = multipart(filename_bytes, content)
        answer = probe.check(
            name or "upload " + filename_bytes.decode("latin-1"),
            request(port, "POST", "/api/upload-stl", body, content_type),
            status,
            detail_prefix,
        )
        if answer[0] == 200:
            stored[model_id_of(answer[2])] = content
        return answer

    for name in ("spot.stl", "fedora.stl"):
        with open(os.path.join(meshes, name), "rb") as f:
            upload(name.encode(), f.read(), 200)
    model_id = next(iter(stored))
    stl = stored[model_id]

    def post_json(name, path, body, status=422, detail_prefix=None):
        probe.check(name, request(port, "POST", path, body), status, detail_prefix)

    def open_project(name, data, status=400, detail_prefix="Could not open project: "):
        body, content_type = multipart(b"p.gorewright", data)
        answer = probe.check(
            name, request(port, "POST", "/api/open-project", body, content_type), status,
            detail_prefix,
        )
        if answer[0] == 200:
            stored[model_id_of(answer[2])] = stl

    # 1. Deep nesting, in every JSON reader.
    for depth in (20000, 100000):
        deep = nested(depth)
        post_json(
            "save-project workspace nested %d" % depth,
            "/api/save-project",
            b'{"model_id": "%s", "workspace": {"w": %s}}' % (model_id.encode(), deep),
        )
        post_json(
            "save-project model_id nested %d" % depth,
            "/api/save-project",
            b'{"model_id": %s, "workspace": {}}' % deep,
        )
        post_json(
            "scale-preview scale nested %d" % depth,
            "/api/models/%s/scale-preview" % model_id,
            b'{"scale": %s}' % deep,
        )
        manifest = b'{"format": "Gorewright Project", "workspace": {"w": %s}}' % deep
        open_project(
            "open-project manifest nested %d" % depth,
            zip_bytes([("manifest.json", manifest), ("model.stl", stl)]),
        )
        legacy = b'{"format": "Gorewright Project", "model": {"data": "YQ=="}, "workspace": %s}'
        open_project("open-project legacy nested %d" % depth, legacy % deep)

    # 2. A small archive whose manifest inflates to 100 MiB.
    bomb = zip_bytes([("manifest.json", b" " * (100 << 20)), ("model.stl", stl)],
                     zipfile.ZIP_DEFLATED)
    open_project("open-project %d kB manifest of 100 MiB" % (len(bomb) // 1000), bomb, 400,
                 "Could not open project: entry manifest.json inflates more than")

    # 3. One JSON text and nothing else.
    post_json(
        "scale-preview NUL after the body",
        "/api/models/%s/scale-preview" % model_id,
        b'{"scale":[2,2,2]}\0<anything>',
    )
    post_json(
        "save-project NUL after the body",
        "/api/save-project",
        b'{"model_id": "%s", "workspace": {}}\0tail' % model_id.encode(),
    )
    good_manifest = (
        b'{"format": "Gorewright Project", "version": 2, '
        b'"model": {"filename": "m.stl", "path": "model.stl"}, "workspace": {}}'
    )
    open_project(
        "open-project manifest NUL and more",
        zip_bytes([("manifest.json", good_manifest + b"\0{[junk"), ("model.stl", stl)]),
    )

    # 4. Text that is not UTF-8.
    png = b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR" + bytes(range(256))
    open_project("open-project a PNG", png)
    latin1 = b'{"format": "Gorewright Project", "model": {"filename": "Gr\xfc\xdf.stl"}}'
    open_project("open-project Latin-1 manifest",
                 zip_bytes([("manifest.json", latin1), ("model.stl", stl)]))
    ascii_head = b"solid x\nfacet normal 0 0 1\nouter loop\nvertex "
    upload(b"x.stl", ascii_head + b"\xff\xfe 0 0\n", 400, "Could not read STL: ",
           "upload ASCII STL with bytes FF FE")
    upload(b"x.stl", ascii_head + b"a" * 39 + "é".encode() + b" 0 0\n", 400,
           "Could not read STL: ", "upload ASCII STL token cut inside a character")
    upload(b"caf\xe9.stl", stl, 200, name="upload named in Latin-1")

    # 5. Host names of other sites (DNS rebinding).
    for host in ("attacker.example", "attacker.example:%d" % port, "127.0.0.1"):
        probe.check(
            "GET /api/models/{id}/file with Host " + host,
            request(port, "GET", "/api/models/%s/file" % model_id, host=host),
            400,
        )

    # 6. A body over the limit, announced and never sent.
    over = "Content-Type: application/octet-stream\r\nContent-Length: %d\r\n" % ((1 << 30) + 1)
    for expect in ("", "Expect: 100-continue\r\n"):
        raw = ("POST /api/upload-stl HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n%s%s\r\n" % (
            port, over, expect)).encode() + (b"" if expect else b"the first bytes")
        probe.check("upload over 1 GiB" + (" with Expect" if expect else ""),
                    exchange(port, raw), 413, "Request body is larger than")

    # 7. Bounds: each route's ceiling, chunked bodies, value trees, memory and slow clients.
    bounds(probe, port, process)
    reopened = project_files(probe, port, process, model_id)
    if reopened:
        stored[reopened] = stl
    unbounded_work_and_bad_values(probe, port, upload, stored)
    stalls_and_ranges(probe, port, model_id, stl)

    # The service is alive and every stored model comes back byte for byte.
    if process.poll() is not None:
        print("FAIL the service process ended")
        return 1
    for model, content in stored.items():
        got = request(port, "GET", "/api/models/%s/file" % model)
        same = got[0] == 200 and got[2] == content
        print("%s model %s served byte for byte" % ("ok  " if same else "FAIL", model))
        if not same:
            probe.failures.append(model)
    files = sorted(os.listdir(os.path.join(data_dir, "uploads")))
    owned = sorted(model + ".stl" for model in stored)
    if files != owned:
        print("FAIL upload folder holds %s, models own %s" % (files, owned))
        probe.failures.append("uploads")
    return 1 if probe.failures else 0


if __name__ == "__main__":
    sys.exit(main())
