#!/usr/bin/env python3
"""Runs the service with its data folder on a full disk and in read-only folders, for real, and
checks that every endpoint the client uses answers with its normal result or a clear error, and
that nothing the service stored is lost.

Needs to mount: the data folder sits on a small tmpfs (a few MB). When mounting is not permitted
(not root, or a container without the capability) it prints why it skips and passes.

With a model stored, it goes through these situations, each followed by the same round of
requests (health, upload, the examples and loading one, the model's file, reduce and scale
previews, unwrap-pattern, cut-pattern-mesh, pattern-risk, suggest-dart, save-project,
open-project, export-pattern as PDF and SVG):
  - the disk as it was (the reference round);
  - the disk full (a filler file takes every free page): what would write a model answers 500
    with a "detail"; the unwrap answers without its debug dump;
  - the filler removed: uploads and dumps work again;
  - the whole tmpfs remounted read-only (as root, the only way to a truly read-only folder);
  - the debug folder alone read-only (a read-only bind mount of it), the rest writable;
  - the folder of backend.log alone read-only, the upload and debug folders writable.
After each round: every model stored so far comes back byte for byte, the upload folder holds
exactly the stored models' files, every debug dump is complete JSON and none written before was
removed, and backend.log still begins with everything it held before.

Usage (from the repository):
    python3 scripts/full_disk_probe.py --service build/gorewright-service
The hostile client probe (hostile_probe.py) runs this as its last part.
"""

import argparse
import errno
import io
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

from probe_support import Probe, multipart, request, start_service

# Promptness is not the point here: a generous bound that still catches a hung request.
PROMPT_SECONDS = 60.0
# Room for the models of every writable round (about 1.5 MB each) with some to spare.
TMPFS_SIZE = "16m"
STORE_FAILURE = "Could not store the model file: "


def run_command(*args):
    """(True, "") when the command succeeded, else (False, its error output)."""
    try:
        done = subprocess.run(list(args), capture_output=True, text=True)
    except OSError as e:
        return False, str(e)
    return done.returncode == 0, (done.stderr or done.stdout).strip()


class Mounts:
    """The mounts made here, undone newest first whatever happens."""

    def __init__(self):
        self.points = []

    def mount(self, *args):
        ok, error = run_command("mount", *args)
        if ok:
            self.points.append(args[-1])
        return ok, error

    def read_only_bind(self, folder):
        ok, error = self.mount("--bind", folder, folder)
        if not ok:
            return False, error
        return run_command("mount", "-o", "remount,bind,ro", folder)

    def writable_bind(self, folder):
        """A folder inside a read-only bind made writable again (a new bind takes the flag of
        the mount it comes from)."""
        ok, error = self.mount("--bind", folder, folder)
        if not ok:
            return False, error
        return run_command("mount", "-o", "remount,bind,rw", folder)

    def unmount_newest(self):
        point = self.points.pop()
        ok, _ = run_command("umount", point)
        if not ok:
            run_command("umount", "-l", point)  # something still holds it: detach it anyway

    def unmount_all(self):
        while self.points:
            self.unmount_newest()


def hemisphere(radius=100.0, rings=10, segments=24):
    """A region with curvature enough for the heat map and a dart: apex, then rings downwards."""
    vertices = [[0.0, 0.0, radius]]
    for ring in range(1, rings + 1):
        theta = ring * (math.pi / 2) / rings
        for s in range(segments):
            phi = s * 2 * math.pi / segments
            vertices.append([radius * math.sin(theta) * math.cos(phi),
                             radius * math.sin(theta) * math.sin(phi), radius * math.cos(theta)])
    faces = []
    for s in range(segments):
        faces.append([0, 1 + s, 1 + (s + 1) % segments])
    for ring in range(rings - 1):
        top, bottom = 1 + ring * segments, 1 + (ring + 1) * segments
        for s in range(segments):
            n = (s + 1) % segments
            faces.append([top + s, bottom + s, bottom + n])
            faces.append([top + s, bottom + n, top + n])
    return {"vertices": vertices, "faces": faces}


def square_with_cut(cells=4):
    """A flat square of unit cells with its plane points and a straight cut across it."""
    vertices, faces, params = [], [], []
    for i in range(cells + 1):
        for j in range(cells + 1):
            vertices.append([j, i, 0])
            params.append([j, i])
    for i in range(cells):
        for j in range(cells):
            a = i * (cells + 1) + j
            d = a + cells + 1
            faces += [[a, a + 1, d + 1], [a, d + 1, d]]
    cut = [{"points": [[1.5, 0, 0], [1.5, cells, 0]], "params": [[1.5, 0], [1.5, cells]]}]
    return {"vertices": vertices, "faces": faces, "params": params, "cut_segments": cut}


def post_json(port, path, body):
    return request(port, "POST", path, json.dumps(body).encode())


def json_of(answer):
    try:
        return json.loads(answer[2].decode("utf-8"))
    except (ValueError, UnicodeDecodeError):
        return None


class Service:
    """One service on the tmpfs, what it stored, and the checks of one round."""

    def __init__(self, probe, port, data_dir, stl):
        self.probe = probe
        self.port = port
        self.data_dir = data_dir
        self.upload_dir = os.path.join(data_dir, "uploads")
        self.debug_dir = os.path.join(data_dir, "debug")
        self.log = os.path.join(data_dir, "backend.log")
        self.stl = stl
        self.stored = {}  # model id -> the bytes its file must keep

    def fail(self, what):
        print("FAIL " + what)
        self.probe.failures.append(what)

    def expect(self, situation, name, answer, works, detail_prefix=None):
        """A 200 where `works`, else a 500 with a "detail" that begins with `detail_prefix`."""
        return self.probe.check("%s: %s" % (situation, name), answer, 200 if works else 500,
                                None if works else detail_prefix, prompt=PROMPT_SECONDS)

    def keep_model(self, situation, answer, record_of=lambda a: a):
        """Records the model an answer created, with the bytes its file holds now."""
        if answer[0] != 200:
            return
        record = json_of(answer)
        if record is None:
            self.fail("%s: a 200 answer that is not JSON" % situation)
            return
        model_id = record_of(record)["model_id"]
        got = request(self.port, "GET", "/api/models/%s/file" % model_id)
        if got[0] != 200:
            self.fail("%s: the new model %s is not served" % (situation, model_id))
            return
        self.stored[model_id] = got[2]

    def round(self, situation, models_work, dumps_work, log_works):
        """One round of requests and checks; `log_works` None where the log may take a line or
        not (a full disk)."""
        dumps_before = self.dump_names()
        log_before = self.log_bytes()

        self.probe.check("%s: health" % situation, request(self.port, "GET", "/api/health"),
                         200, prompt=PROMPT_SECONDS)
        body, content_type = multipart(b"spot.stl", self.stl)
        answer = self.expect(situation, "upload", request(
            self.port, "POST", "/api/upload-stl", body, content_type), models_work, STORE_FAILURE)
        self.keep_model(situation, answer)

        examples = self.probe.check("%s: examples" % situation, request(
            self.port, "GET", "/api/examples"), 200, prompt=PROMPT_SECONDS)
        listed = (json_of(examples) or {}).get("examples") if examples[0] == 200 else None
        if listed:
            answer = self.expect(situation, "load example", request(
                self.port, "POST", "/api/examples/%s/load" % listed[0]["filename"]),
                models_work, STORE_FAILURE)
            self.keep_model(situation, answer)

        if not self.stored:
            self.fail("%s: no model stored to go on with" % situation)
            return
        model_id = next(iter(self.stored))
        answer = request(self.port, "GET", "/api/models/%s/file" % model_id)
        self.probe.check("%s: model file" % situation, answer, 200, prompt=PROMPT_SECONDS)
        for name, path, preview in (
                ("reduce-preview", "reduce-preview", {"target_face_count": 500}),
                ("scale-preview", "scale-preview", {"scale": [2, 2, 2]})):
            answer = self.expect(situation, name, post_json(
                self.port, "/api/models/%s/%s" % (model_id, path), preview), models_work,
                STORE_FAILURE)
            self.keep_model(situation, answer)

        answer = self.expect(situation, "unwrap-pattern", post_json(
            self.port, "/api/unwrap-pattern", hemisphere()), True)
        unwrap = json_of(answer) if answer[0] == 200 else None
        if unwrap is not None:
            self.check_dump_path(situation, unwrap, dumps_work)
        self.expect(situation, "cut-pattern-mesh",
                    post_json(self.port, "/api/cut-pattern-mesh", square_with_cut()), True)
        self.expect(situation, "pattern-risk",
                    post_json(self.port, "/api/pattern-risk", hemisphere()), True)
        self.expect(situation, "suggest-dart",
                    post_json(self.port, "/api/suggest-dart", hemisphere()), True)

        answer = self.expect(situation, "save-project", post_json(
            self.port, "/api/save-project", {"model_id": model_id, "workspace": {"w": 1}}), True)
        if answer[0] == 200:
            with zipfile.ZipFile(io.BytesIO(answer[2])) as archive:
                if archive.read("model.stl") != self.stored[model_id]:
                    self.fail("%s: the saved project holds other model bytes" % situation)
            body, content_type = multipart(b"p.gorewright", answer[2])
            opened = self.expect(situation, "open-project", request(
                self.port, "POST", "/api/open-project", body, content_type), models_work,
                STORE_FAILURE)
            self.keep_model(situation, opened, lambda a: a["model"])

        if unwrap is not None:
            for export_format in ("pdf", "svg"):
                self.expect(situation, "export-pattern " + export_format, post_json(
                    self.port, "/api/export-pattern",
                    {"patterns": [unwrap], "format": export_format}), True)

        self.check_kept(situation, dumps_before, log_before, dumps_work, log_works)

    def check_dump_path(self, situation, unwrap, dumps_work):
        path = unwrap.get("debug", {}).get("inputDumpPath")
        if dumps_work and not (isinstance(path, str) and os.path.isfile(path)):
            self.fail("%s: the unwrap names no dump that exists (%r)" % (situation, path))
        if not dumps_work and path is not None:
            self.fail("%s: the unwrap names a dump it cannot have written (%r)" % (situation, path))

    def check_kept(self, situation, dumps_before, log_before, dumps_work, log_works):
        for model_id, content in self.stored.items():
            got = request(self.port, "GET", "/api/models/%s/file" % model_id)
            if got[0] != 200 or got[2] != content:
                self.fail("%s: model %s not served byte for byte" % (situation, model_id))
        files = sorted(os.listdir(self.upload_dir))
        owned = sorted(model_id + ".stl" for model_id in self.stored)
        if files != owned:
            self.fail("%s: upload folder holds %s, models own %s" % (situation, files, owned))

        dumps = self.dump_names()
        if not dumps_before <= dumps:
            self.fail("%s: dumps removed: %s" % (situation, sorted(dumps_before - dumps)))
        if dumps_work and not dumps - dumps_before:
            self.fail("%s: no new dump was written" % situation)
        if not dumps_work and dumps != dumps_before:
            self.fail("%s: dumps appeared: %s" % (situation, sorted(dumps - dumps_before)))
        for name in sorted(dumps):
            try:
                with open(os.path.join(self.debug_dir, name), "rb") as f:
                    json.load(f)
            except ValueError:
                self.fail("%s: dump %s is not complete JSON" % (situation, name))

        log_after = self.log_bytes()
        if not log_after.startswith(log_before):
            self.fail("%s: backend.log lost lines it held" % situation)
        if log_works is False and log_after != log_before:
            self.fail("%s: backend.log grew although it cannot be written" % situation)
        cut = [line for line in log_after.split(b"\n")[:-1] if not line.startswith(b"[")]
        if not log_after.endswith(b"\n") or cut:
            self.fail("%s: backend.log holds a line cut short: %r" % (situation, (cut or [
                log_after[-80:]])[0][:80]))
        if log_works and b"REQUEST method=POST path=/api/unwrap-pattern status=200" not in \
                log_after[len(log_before):]:
            self.fail("%s: backend.log did not get the request lines" % situation)
        if log_works and not dumps_work and b"[UNWRAP] debug_dump.failed" not in \
                log_after[len(log_before):]:
            self.fail("%s: backend.log does not say the dump failed" % situation)
        print("ok   %s: stored models, dumps and log checked" % situation)

    def dump_names(self):
        return {name for name in os.listdir(self.debug_dir) if name.startswith("unwrap-")}

    def log_bytes(self):
        with open(self.log, "rb") as f:
            return f.read()


def fill(folder):
    """A filler file that takes every page the file system has left; returns its path."""
    path = os.path.join(folder, "filler")
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    try:
        for size in (1 << 20, 4096, 1):
            block = b"\0" * size
            while True:
                try:
                    os.write(fd, block)
                except OSError as e:
                    if e.errno != errno.ENOSPC:
                        raise
                    break
    finally:
        os.close(fd)
    return path


def starts_read_only(probe, service, data_dir):
    """A second service starts on a read-only data folder that has no debug folder (nor log)
    and answers."""
    port, process = start_service(service, data_dir)
    try:
        if port is None:
            probe.failures.append("start on a read-only data folder")
            print("FAIL a service does not start on a read-only data folder")
            return
        second = Probe(port)
        second.check("tmpfs read-only: a new service without a debug folder unwraps",
                     post_json(port, "/api/unwrap-pattern", hemisphere()), 200,
                     prompt=PROMPT_SECONDS)
        probe.failures += second.failures
    finally:
        process.terminate()
        process.wait(timeout=30)


def run(service, meshes):
    """Runs every situation; returns the names of the checks that failed (none when skipped)."""
    probe = Probe(0)
    if os.geteuid() != 0:
        print("skip full disk and read-only folders: mounting needs root")
        return probe.failures
    root = tempfile.mkdtemp(prefix="gw-full-disk-")
    mounts = Mounts()
    process = None
    try:
        ok, error = mounts.mount("-t", "tmpfs", "-o", "size=" + TMPFS_SIZE, "tmpfs", root)
        if not ok:
            print("skip full disk and read-only folders: cannot mount a tmpfs here (%s)"
                  % " ".join(error.split()))
            return probe.failures
        data_dir = os.path.join(root, "data")
        os.mkdir(data_dir)
        fresh_dir = os.path.join(root, "fresh")
        os.makedirs(os.path.join(fresh_dir, "uploads"))
        port, process = start_service(service, data_dir)
        if port is None:
            probe.failures.append("start on a tmpfs")
            print("FAIL the service did not start on a tmpfs")
            return probe.failures
        probe.port = port
        with open(os.path.join(meshes, "spot.stl"), "rb") as f:
            stl = f.read()
        target = Service(probe, port, data_dir, stl)

        target.round("disk as it was", models_work=True, dumps_work=True, log_works=True)

        filler = fill(root)
        # Lines that fit in the log's last page still go in: whether the log takes any is open.
        target.round("disk full", models_work=False, dumps_work=False, log_works=None)
        os.remove(filler)
        target.round("space freed", models_work=True, dumps_work=True, log_works=True)

        ok, error = run_command("mount", "-o", "remount,ro", root)
        if not ok:
            probe.failures.append("remount read-only")
            print("FAIL cannot remount the tmpfs read-only: %s" % error)
            return probe.failures
        try:
            target.round("tmpfs read-only", models_work=False, dumps_work=False,
                         log_works=False)
            starts_read_only(probe, service, fresh_dir)
        finally:
            run_command("mount", "-o", "remount,rw", root)

        for situation, folder, writable_inside in (
                ("debug folder read-only", target.debug_dir, []),
                ("log folder read-only", data_dir, [target.upload_dir, target.debug_dir])):
            depth = len(mounts.points)
            try:
                ok, error = mounts.read_only_bind(folder)
                # The folders inside a read-only bind are on it too: bound again, writable.
                for inside in writable_inside:
                    if ok:
                        ok, error = mounts.writable_bind(inside)
                if not ok:
                    probe.failures.append(situation)
                    print("FAIL %s: cannot bind it read-only: %s" % (situation, error))
                    continue
                log_works = folder != data_dir
                target.round(situation, models_work=True, dumps_work=folder != target.debug_dir,
                             log_works=log_works)
            finally:
                while len(mounts.points) > depth:
                    mounts.unmount_newest()

        if process.poll() is not None:
            probe.failures.append("service ended")
            print("FAIL the service process ended")
        return probe.failures
    finally:
        if process is not None and process.poll() is None:
            process.terminate()
            process.wait(timeout=30)
        mounts.unmount_all()
        shutil.rmtree(root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--service", required=True, help="the gorewright-service executable")
    parser.add_argument(
        "--meshes",
        default=os.path.join(os.path.dirname(__file__), "..", "tests", "data", "meshes"),
        help="folder that holds spot.stl",
    )
    args = parser.parse_args()
    failures = run(args.service, args.meshes)
    print("%d failed" % len(failures) if failures else "all checks hold")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
