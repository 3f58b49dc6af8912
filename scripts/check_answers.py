#!/usr/bin/env python3
"""Records what a running service answers for the real meshes, so that two builds can be compared.

Starts the given service executable on a free loopback port with a fresh data folder, then, for
every STL file of the mesh folder:
  - uploads it and fetches the stored model file and a reduced preview (the STL reader's merge
    decides both);
  - sends its triangles as a region to "/api/unwrap-pattern" (plain, with params, with cut
    polylines, precut with cut edges), "/api/pattern-risk" and "/api/suggest-dart";
and finally a table of malformed region bodies to the three region routes. Each answer is
written to OUT as status and body, with the random names (model ids, dump paths) replaced by
placeholders (large answers as their digest), the digests of the debug dumps beside them, and the
"[UNWRAP]" and request lines of the backend log (without time stamps and durations) to
OUT/backend.log.

Usage (from the repository):
    python3 scripts/check_answers.py --service build/gorewright-service --out /tmp/answers-a
    ... change and rebuild ...
    python3 scripts/check_answers.py --service build/gorewright-service --out /tmp/answers-b
    diff -r /tmp/answers-a /tmp/answers-b && echo identical
"""

import argparse
import hashlib
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

UUID = re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")


def read_stl(path):
    """Vertices (corners merged only when their coordinates are identical) and faces."""
    data = open(path, "rb").read()
    corners = []
    if len(data) >= 84:
        (count,) = struct.unpack_from("<I", data, 80)
        if len(data) == 84 + 50 * count:
            for t in range(count):
                values = struct.unpack_from("<12f", data, 84 + 50 * t)
                corners.extend([values[3:6], values[6:9], values[9:12]])
    if not corners:
        words = data.decode("latin-1").split()
        for i, word in enumerate(words):
            if word.lower() == "vertex":
                corners.append(tuple(float(w) for w in words[i + 1 : i + 4]))
    index = {}
    vertices = []
    faces = []
    for c in range(0, len(corners), 3):
        face = []
        for corner in corners[c : c + 3]:
            if corner not in index:
                index[corner] = len(vertices)
                vertices.append(list(corner))
            face.append(index[corner])
        faces.append(face)
    return vertices, faces


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Service:
    def __init__(self, executable, data_dir):
        self.port = free_port()
        env = dict(os.environ, GOREWRIGHT_DATA_DIR=data_dir)
        self.process = subprocess.Popen(
            [executable, "--port", str(self.port)],
            env=env,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        self.base = "http://127.0.0.1:%d" % self.port
        for _ in range(200):
            try:
                self.request("GET", "/api/health")
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("the service did not answer")

    def request(self, method, path, body=None, content_type="application/json"):
        headers = {"Content-Type": content_type} if body is not None else {}
        req = urllib.request.Request(self.base + path, data=body, method=method, headers=headers)
        try:
            with urllib.request.urlopen(req, timeout=600) as res:
                return res.status, res.read()
        except urllib.error.HTTPError as e:
            return e.code, e.read()

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)


def multipart(filename, content):
    boundary = "checkanswersboundary"
    head = (
        '--%s\r\nContent-Disposition: form-data; name="file"; filename="%s"\r\n'
        "Content-Type: application/octet-stream\r\n\r\n" % (boundary, filename)
    ).encode()
    tail = ("\r\n--%s--\r\n" % boundary).encode()
    return head + content + tail, "multipart/form-data; boundary=" + boundary


def region_bodies(vertices, faces):
    """(name, route, body) of the requests sent for one mesh."""
    n = len(vertices)
    region = {"vertices": vertices, "faces": faces}
    params = [[v[0], v[1]] for v in vertices]
    # A polyline through three vertices of the first faces, once with plane points and once as
    # a plain list; the second polyline has a malformed point that splits it.
    a, b, c = faces[0][0], faces[len(faces) // 2][1], faces[-1][2]
    line = [vertices[a], vertices[b], vertices[c]]
    polylines = [
        {"points": line, "params": [params[a], params[b], params[c]]},
        [vertices[c], vertices[b], [1, 2], vertices[a], vertices[c]],
    ]
    cut_edges = [[f[0], f[1]] for f in faces[:20]] + [[0, 0], [-1, 1], [0, n], [3]]
    bodies = [
        ("plain", "unwrap-pattern", region),
        ("params", "unwrap-pattern", dict(region, params=params, algorithm="other")),
        ("cuts", "unwrap-pattern", dict(region, cut_segments=polylines)),
        ("precut", "unwrap-pattern", dict(region, precut=True, cut_edges=cut_edges)),
        ("plain", "pattern-risk", region),
        ("params", "pattern-risk", dict(region, params=params)),
        ("plain", "suggest-dart", region),
        ("strain-lines", "suggest-dart", dict(region, strategy="Strain ", cut_segments=[line])),
    ]
    return bodies


# Malformed region bodies: every route answers each of them with some refusal.
MALFORMED = [
    ("no-vertices", {"faces": [[0, 1, 2]]}),
    ("two-vertices", {"vertices": [[0, 0, 0], [1, 0, 0]], "faces": [[0, 1, 2]]}),
    ("no-faces", {"vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": False}),
    ("quads", {"vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2, 0]]}),
    ("index-n", {"vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 3]]}),
    ("negative", {"vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, -1, 2]]}),
    ("collapsed", {"vertices": [[0, 0, 0], [0, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2]]}),
    ("ragged", {"vertices": [[0, 0, 0], [1, 0], [0, 1, 0]], "faces": [[0, 1, 2]]}),
    ("text-face", {"vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, "a", 2]]}),
    ("fraction-face", {"vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1.5, 2]]}),
    ("ragged-params", {"vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2]],
                       "params": [[0, 0], [1]]}),
    ("ragged-params-bad-vertices", {"vertices": [[0, 0, 0]], "faces": [[0, 1, 2]],
                                    "params": [[0, 0], [1]]}),
    ("text-cut-point", {"vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2]],
                        "cut_segments": [{"points": [[0, 0, 0], ["a", 0, 0]]}]}),
    ("ragged-cut-points", {"vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2]],
                           "cut_segments": [[[0, 0, 0], [1, 0], ["b", 0, 0]]]}),
    ("text-plane-point", {"vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2]],
                          "cut_segments": [{"points": [[0, 0, 0], [1, 0, 0]],
                                            "params": [[0, 0], [1, "c"]]}]}),
    ("text-cut-edge", {"vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2]],
                       "precut": True, "cut_edges": [[0, 1], [0, "b"]]}),
    ("text-cut-edge-not-precut", {"vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]],
                                  "faces": [[0, 1, 2]], "cut_edges": [[0, "b"]]}),
    ("strategy", {"vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2]],
                  "strategy": "stretch"}),
    ("not-an-object", [1, 2, 3]),
]


def normalise(text):
    return UUID.sub("<uuid>", text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--service", required=True, help="the gorewright-service executable")
    parser.add_argument("--meshes", default="../shared/meshes", help="folder of STL files")
    parser.add_argument("--out", required=True, help="folder for the answers (replaced)")
    args = parser.parse_args()

    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(args.out)
    data_dir = tempfile.mkdtemp(prefix="check_answers_")
    service = Service(os.path.abspath(args.service), data_dir)
    try:

        def record(name, status, body):
            text = body.decode("utf-8")
            if status == 200 and text.startswith("{"):
                answer = json.loads(text)
                dump = answer.get("debug", {}).get("inputDumpPath") if isinstance(
                    answer.get("debug"), dict) else None
                if dump:
                    with open(dump, "rb") as f, open(
                            os.path.join(args.out, name + ".dump-sha256"), "w") as out:
                        out.write(hashlib.sha256(f.read()).hexdigest() + "\n")
            text = normalise(text).replace(data_dir, "<data>")
            if len(text) > 100000:
                # Large answers are kept as their digest and their opening.
                text = "sha256 %s\n%s..." % (hashlib.sha256(text.encode()).hexdigest(),
                                              text[:2000])
            with open(os.path.join(args.out, name + ".txt"), "w") as out:
                out.write("%d\n%s\n" % (status, text))

        meshes = sorted(f for f in os.listdir(args.meshes) if f.lower().endswith(".stl"))
        for mesh in meshes:
            path = os.path.join(args.meshes, mesh)
            started = time.time()
            content = open(path, "rb").read()
            status, body = service.request("POST", "/api/upload-stl", *multipart(mesh, content))
            record(mesh + ".upload", status, body)
            model = json.loads(body)["model_id"]
            status, body = service.request("GET", "/api/models/%s/file" % model)
            record(mesh + ".file-sha256", status, hashlib.sha256(body).hexdigest().encode())
            status, body = service.request(
                "POST", "/api/models/%s/reduce-preview" % model,
                json.dumps({"target_face_count": 1000}).encode())
            record(mesh + ".reduce-preview", status, body)

            vertices, faces = read_stl(path)
            for variant, route, request in region_bodies(vertices, faces):
                status, body = service.request(
                    "POST", "/api/" + route, json.dumps(request).encode())
                record("%s.%s.%s" % (mesh, route, variant), status, body)
            print("%-28s %7d faces  %5.1f s" % (mesh, len(faces), time.time() - started),
                  file=sys.stderr)

        for name, request in MALFORMED:
            for route in ("unwrap-pattern", "pattern-risk", "suggest-dart"):
                status, body = service.request(
                    "POST", "/api/" + route, json.dumps(request).encode())
                record("malformed.%s.%s" % (name, route), status, body)
    finally:
        service.stop()

    kept = []
    stamp = re.compile(r"^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] ")
    with open(os.path.join(data_dir, "backend.log")) as log:
        for line in log:
            if "[UNWRAP]" not in line and "REQUEST" not in line:
                continue
            line = stamp.sub("", line)
            line = re.sub(r" durationMs=\d+", "", line)
            kept.append(normalise(line).replace(data_dir, "<data>"))
    with open(os.path.join(args.out, "backend.log"), "w") as out:
        out.writelines(kept)
    shutil.rmtree(data_dir, ignore_errors=True)


if __name__ == "__main__":
    main()
