#!/usr/bin/env python3
"""The real launcher under a virtual display (Xvfb, started here on a free display number).

Each case runs build/gorewright with its own data folder and checks the startup log, the exit
status and what the page saw. The launcher's test-only environment variables drive the window
(src/desktop/test_hooks.hpp): a script run in the page after load, a snapshot, closing the
window, and fixed answers for the save and open dialogs. Snapshots go to --artefacts.

  launcher_window_test.py --launcher build/gorewright --artefacts build/desktop-artefacts CASE
  launcher_window_test.py --xvfb-only -- PROGRAM ARGS...   (any program under a fresh display)
"""

import argparse
import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
import zipfile

PROBE_PREFIX = "probe-result: "


class Xvfb:
    """An Xvfb server on the first free display; -displayfd makes the choice race-free."""

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x860x24",
             "-nolisten", "tcp"],
            pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait(timeout=10)


def free_port_pair():
    """A port P that can be listened on while P + 1 is free too."""
    for _ in range(50):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        if port < 65000 and all(can_bind(p) for p in (port, port + 1)):
            return port
    raise RuntimeError("no pair of free ports")


def can_bind(port):
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


class Run:
    """One launcher run; an env_extra value of None removes that variable."""

    def __init__(self, args, data_dir, display, env_extra, timeout=60):
        env = dict(os.environ)
        env.pop("WAYLAND_DISPLAY", None)
        if display:
            env["DISPLAY"] = display
        else:
            env.pop("DISPLAY", None)
        env["GOREWRIGHT_DATA_DIR"] = data_dir
        for name, value in env_extra.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        process = subprocess.Popen(args, env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        errors = []
        reader = threading.Thread(target=lambda: errors.append(process.stderr.read()))
        reader.start()
        timer = threading.Timer(timeout, process.kill)
        timer.start()
        self.probe = None
        self.probe_seconds_before_exit = None
        lines = []
        probed_at = None
        for line in process.stdout:
            lines.append(line)
            if line.startswith(PROBE_PREFIX):
                probed_at = time.monotonic()
                self.probe = json.loads(line[len(PROBE_PREFIX):])
        self.status = process.wait()
        if probed_at is not None:
            self.probe_seconds_before_exit = time.monotonic() - probed_at
        timer.cancel()
        reader.join()
        self.stdout = "".join(lines)
        self.stderr = "".join(errors)
        log_path = os.path.join(data_dir, "startup.log")
        self.log = open(log_path, encoding="utf-8").read() if os.path.exists(log_path) else ""

    def messages(self):
        """The startup log's messages without their timestamps."""
        return [re.sub(r"^\[[^\]]*\] ", "", line) for line in self.log.splitlines()]

    def describe(self):
        return (f"status {self.status}\n--- stdout\n{self.stdout}\n--- stderr\n{self.stderr}"
                f"\n--- startup.log\n{self.log}")


class Failure(Exception):
    pass


def check(condition, what, run=None):
    if not condition:
        raise Failure(what + ("\n" + run.describe() if run else ""))


def in_order(messages, expected):
    position = 0
    for message in messages:
        if position < len(expected) and message == expected[position]:
            position += 1
    return position == len(expected)


def case_client_window(opts, data_dir, display):
    """The client window opens on the service, the page reaches the bridge, closing the window
    ends the process with status 0."""
    port = free_port_pair()
    script = """
        const answer = await window.gorewrightDesktop.log_client_startup("  probe \\u00e9t\\u00e9  ");
        await new Promise((resolve) => setTimeout(resolve, 400));
        // The client logs its own start-up steps; the last is the example list.
        const listed = async () => JSON.parse(await window.gorewrightDesktop.read_startup_log())
            .log.includes("CLIENT examples listed");
        for (let i = 0; i < 100 && !(await listed()); i++) {
            await new Promise((resolve) => setTimeout(resolve, 100));
        }
        return { answer, origin: location.origin, title: document.title,
                 width: innerWidth, height: innerHeight,
                 frozen: Object.isFrozen(window.gorewrightDesktop),
                 methods: Object.keys(window.gorewrightDesktop) };
    """
    run = Run([opts.launcher, "--port", str(port)], data_dir, display, {
        "GOREWRIGHT_TEST_PROBE_SCRIPT": script,
        "GOREWRIGHT_TEST_SCREENSHOT": os.path.join(opts.artefacts, "client-window.png"),
        "GOREWRIGHT_TEST_CLOSE_WINDOW": "1",
    })
    check(run.status == 0, "the launcher ends with status 0", run)
    check(run.probe is not None, "the page's script ran", run)
    check(run.probe["answer"] == '{"ok": true}', "log_client_startup answers ok", run)
    check(run.probe["origin"] == f"http://127.0.0.1:{port}", "the client comes from the service",
          run)
    check((run.probe["width"], run.probe["height"]) == (1280, 860), "a 1280 x 860 window", run)
    check(run.probe["title"] == "Gorewright", "the client's page", run)
    check(run.probe["frozen"], "the bridge object cannot be changed by the page", run)
    check(run.probe["methods"] == ["log_client_startup", "read_startup_log", "reveal_startup_log",
                                   "save_binary_file", "save_project_file",
                                   "open_project_file", "save_pattern_file"],
          "every bridge method, in order", run)
    messages = run.messages()
    check(in_order(messages, [
        "System diagnostics begin", "System diagnostics end", "Loading desktop dependencies",
        "Desktop dependencies loaded", "App startup debug=False",
        f"Backend ready at http://127.0.0.1:{port}", "Creating webview window",
        "Starting webview", "CLIENT probe \u00e9t\u00e9"]), "the start-up entries in order", run)
    check(not any(m.startswith("Port ") for m in messages), "no port line for a free port", run)
    check(in_order(messages, ["Starting webview", "CLIENT page loaded", "CLIENT 3-D view ready",
                              "CLIENT examples listed"]), "the client's start-up steps", run)
    check(os.path.getsize(os.path.join(opts.artefacts, "client-window.png")) > 0,
          "a snapshot of the client window", run)
    # The window closes right after the page's result and its snapshot; the service then has
    # 3 s to stop.
    check(run.probe_seconds_before_exit < 4.5,
          f"the launcher ends {run.probe_seconds_before_exit:.1f} s after the page's result", run)


def case_failure_window(opts, data_dir, display):
    """A service that is late for the readiness wait: the failure window, with the bridge, and
    the service still serving behind it; closing it ends the launcher with status 0."""
    port = free_port_pair()
    script = """
        document.getElementById("copy-diagnostics").click();
        const status = document.getElementById("status");
        for (let i = 0; i < 100 && !status.textContent; ++i)
            await new Promise((resolve) => setTimeout(resolve, 20));
        const health = await fetch("/api/health");
        return { title: document.title, width: innerWidth, height: innerHeight,
                 status: status.textContent, log: document.getElementById("log").textContent,
                 lateServiceAnswers: health.ok };
    """
    run = Run([opts.launcher, "--port", str(port)], data_dir, display, {
        "GOREWRIGHT_TEST_READY_LIMIT": "0",
        "GOREWRIGHT_TEST_PROBE_SCRIPT": script,
        "GOREWRIGHT_TEST_SCREENSHOT": os.path.join(opts.artefacts, "failure-window-launcher.png"),
        "GOREWRIGHT_TEST_CLOSE_WINDOW": "1",
    })
    check(run.status == 0 and run.probe is not None, "the page's script ran", run)
    check(run.probe["title"] == "Gorewright Startup Problem", "the failure page", run)
    check((run.probe["width"], run.probe["height"]) == (900, 720), "a 900 x 720 window", run)
    check(run.probe["status"] == "Diagnostics copied.", "diagnostics copied", run)
    check("Creating backend failure window" in run.probe["log"], "the log read via the bridge",
          run)
    check(run.probe["lateServiceAnswers"], "the service keeps serving behind the page", run)
    check(in_order(run.messages(), [
        "App startup debug=False", "API server did not become ready before timeout",
        "Creating backend failure window"]), "the failure entries in order", run)
    check("Creating webview window" not in run.messages(), "no client window", run)


def case_client_stl_export(opts, data_dir, display):
    """The client's "STL of the region" goes through the bridge's save dialog: the file at the
    chosen path holds a binary STL of exactly the selected faces."""
    target = os.path.join(data_dir, "exports", "region.stl")
    os.makedirs(os.path.dirname(target))
    script = """
        // The page's modules may still be starting when this runs.
        for (let i = 0; i < 300 && !document.querySelector('[data-example="dome.stl"]'); i++)
            await new Promise((resolve) => setTimeout(resolve, 100));
        const gorewright = window.gorewright;
        const exported = new Promise((resolve) => gorewright.hub.on("stl-exported", resolve));
        document.querySelector('[data-example="dome.stl"]').click();
        for (let i = 0; i < 300 && !gorewright.workspace.model; i++)
            await new Promise((resolve) => setTimeout(resolve, 100));
        const bits = new Uint8Array(gorewright.workspace.faceCount);
        for (let f = 0; f < bits.length; f += 2) bits[f] = 1;
        gorewright.workspace.replaceSelection(bits);
        document.querySelector('[data-action="export-region-stl"]').click();
        const answer = await exported;
        return { selected: gorewright.workspace.selectedCount, path: answer.path };
    """
    run = Run([opts.launcher, "--port", str(free_port_pair())], data_dir, display, {
        "GOREWRIGHT_TEST_PROBE_SCRIPT": script,
        "GOREWRIGHT_TEST_CLOSE_WINDOW": "1",
        "GOREWRIGHT_TEST_SAVE_DIALOG": target,
    })
    check(run.status == 0 and run.probe is not None, "the page's script ran", run)
    check(run.probe["path"] == target, "the bridge answers the chosen path", run)
    data = open(target, "rb").read()
    selected = run.probe["selected"]
    check(selected > 0 and len(data) == 84 + 50 * selected, "one 50-byte record per face", run)
    check(int.from_bytes(data[80:84], "little") == selected, "the face count", run)


def case_port_busy(opts, data_dir, display):
    """A busy first port: the next one is used and logged; the window loads from it."""
    port = free_port_pair()
    with socket.socket() as busy:
        busy.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        busy.bind(("127.0.0.1", port))
        busy.listen()
        run = Run([opts.launcher, "--port", str(port), "--debug"], data_dir, display, {
            "GOREWRIGHT_TEST_PROBE_SCRIPT": "return location.origin;",
            "GOREWRIGHT_TEST_CLOSE_WINDOW": "1",
        })
    check(run.status == 0, "the launcher ends with status 0", run)
    messages = run.messages()
    check(f"Port {port} unavailable; using {port + 1}" in messages, "the port line", run)
    check("App startup debug=True" in messages, "--debug is recorded", run)
    check(run.probe == f"http://127.0.0.1:{port + 1}", "the window loads the next port", run)


def case_bad_port(opts, data_dir, display):
    """An unparsable --port ends with a usage message and status 2, before any window."""
    for value in ["eighty", "80x", "0", "70000", ""]:
        run = Run([opts.launcher, "--port", value], data_dir, display, {})
        check(run.status == 2, f"--port {value!r} gives status 2", run)
        check(run.stderr.splitlines()[-2].startswith("usage: gorewright"), "a usage line", run)
        check("--port" in run.stderr.splitlines()[-1], "the error names --port", run)
    check("App startup debug" not in run.log, "nothing after the command line runs", run)


def case_no_free_port(opts, data_dir, display):
    """All 100 candidates busy: the failure reaches the uncaught-failure hook, status 1, no
    window."""
    for base in range(24000, 60000, 1000):
        held = []
        try:
            for port in range(base, base + 100):
                s = socket.socket()
                held.append(s)
                s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                s.bind(("127.0.0.1", port))
                s.listen()
        except OSError:
            for s in held:
                s.close()
            continue
        try:
            run = Run([opts.launcher, "--port", str(base)], data_dir, display, {
                "GOREWRIGHT_TEST_CLOSE_WINDOW": "1",
            })
        finally:
            for s in held:
                s.close()
        break
    else:
        raise Failure("no run of 100 free ports")
    check(run.status == 1, "status 1", run)
    messages = run.messages()
    check(f"UNCAUGHT exception: runtime_error: No available local port found starting at {base}"
          in messages, "the hook's entry", run)
    check("Creating webview window" not in messages, "no window", run)


def case_project_round_trip(opts, data_dir, display):
    """The page saves a project and opens it again through the bridge; the dialogs answer fixed
    paths. A bad base64 export, offered the same path, fails and leaves that file untouched."""
    project = os.path.join(data_dir, "saved", "dome.gorewright")
    os.makedirs(os.path.dirname(project))
    script = """
        const loaded = await (await fetch("/api/examples/dome.stl/load", { method: "POST" })).json();
        const desktop = window.gorewrightDesktop;
        const request = JSON.stringify({ model_id: loaded.model_id,
                                         workspace: { note: "d\\u00f4me", cuts: [] } });
        const saved = await desktop.save_project_file("My dome", request);
        const opened = await desktop.open_project_file();
        const badExport = await desktop.save_binary_file("shell", "AAAA\\nAAAA");
        return { modelId: loaded.model_id, saved, opened, badExport };
    """
    run = Run([opts.launcher, "--port", str(free_port_pair())], data_dir, display, {
        "GOREWRIGHT_TEST_PROBE_SCRIPT": script,
        "GOREWRIGHT_TEST_CLOSE_WINDOW": "1",
        "GOREWRIGHT_TEST_SAVE_DIALOG": project,
        "GOREWRIGHT_TEST_OPEN_DIALOG": project,
    })
    check(run.status == 0 and run.probe is not None, "the page's script ran", run)
    saved = json.loads(run.probe["saved"])
    check(saved == {"ok": True, "path": project}, "the project is saved where chosen", run)
    check(zipfile.is_zipfile(project), "the saved file is the service's archive, untouched by "
          "the failed export", run)
    check(sorted(zipfile.ZipFile(project).namelist()) == ["manifest.json", "model.stl"],
          "manifest and model in the archive", run)
    opened = json.loads(run.probe["opened"])
    check(list(opened) == ["ok", "path", "model", "workspace"], "open answer keys in order", run)
    check(opened["ok"] and opened["path"] == project, "the opened path", run)
    check(opened["workspace"]["note"] == "d\u00f4me", "the workspace comes back unchanged", run)
    check(opened["model"]["model_id"] != run.probe["modelId"], "opening stores a new model", run)
    bad = json.loads(run.probe["badExport"])
    check(bad["ok"] is False and bad["error"], "a line break in base64 is a failure", run)
    check(any(m.startswith("STL export failed: ") for m in run.messages()),
          "the failed export is logged", run)


def case_client_project(opts, data_dir, display):
    """The client's Save and Open buttons go through the bridge's dialogs: the project saved
    at the chosen path opens again as a new model with its region, lines and unit."""
    project = os.path.join(data_dir, "saved", "dome.gorewright")
    os.makedirs(os.path.dirname(project))
    script = """
        const sleep = () => new Promise((resolve) => setTimeout(resolve, 100));
        for (let i = 0; i < 300 && !document.querySelector('[data-example="dome.stl"]'); i++)
            await sleep();
        const { hub, workspace } = window.gorewright;
        const next = (event) => new Promise((resolve) => {
            const off = hub.on(event, (data) => { off(); resolve(data); });
        });
        document.querySelector('[data-example="dome.stl"]').click();
        for (let i = 0; i < 300 && document.body.dataset.topology !== "ready"; i++) await sleep();
        const bits = new Uint8Array(workspace.faceCount);
        for (let f = 0; f < bits.length; f += 3) bits[f] = 1;
        workspace.replaceSelection(bits);
        const point = (f) => ({ position: Array.from(workspace.model.positions.subarray(9 * f,
            9 * f + 3)), face: f });
        workspace.setLines([{ id: "dart-1", kind: "dart", points: [point(3), point(30)] }]);
        const unit = document.querySelector("#top-bar-units select");
        unit.value = "in";
        unit.dispatchEvent(new Event("change"));
        const before = { modelId: workspace.model.record.model_id,
                         selection: Array.from(workspace.selection).join(""),
                         lines: JSON.stringify(workspace.lines) };
        const dirtyBefore = !document.getElementById("document-dirty").hidden;
        const saved = next("project-saved");
        document.querySelector('[data-command="save-project"]').click();
        const savedAnswer = await saved;
        const dirtyAfter = !document.getElementById("document-dirty").hidden;
        const opened = next("project-opened");
        document.querySelector('[data-command="open-project"]').click();
        const openedAnswer = await opened;
        return { saved: savedAnswer, opened: openedAnswer, dirtyBefore, dirtyAfter,
                 newModel: workspace.model.record.model_id !== before.modelId,
                 sameSelection: Array.from(workspace.selection).join("") === before.selection,
                 sameLines: JSON.stringify(workspace.lines) === before.lines,
                 unit: workspace.unit,
                 name: document.getElementById("document-name").textContent };
    """
    run = Run([opts.launcher, "--port", str(free_port_pair())], data_dir, display, {
        "GOREWRIGHT_TEST_PROBE_SCRIPT": script,
        "GOREWRIGHT_TEST_CLOSE_WINDOW": "1",
        "GOREWRIGHT_TEST_SAVE_DIALOG": project,
        "GOREWRIGHT_TEST_OPEN_DIALOG": project,
    })
    check(run.status == 0 and run.probe is not None, "the page's script ran", run)
    probe = run.probe
    check(probe["dirtyBefore"] and not probe["dirtyAfter"], "the dot goes with the save", run)
    check(probe["saved"] == {"name": "dome.gorewright", "path": project}, "saved where chosen",
          run)
    check(zipfile.is_zipfile(project), "the file is a project archive", run)
    check(probe["opened"] == {"name": "dome.gorewright", "path": project}, "opened from there",
          run)
    check(probe["newModel"] and probe["sameSelection"] and probe["sameLines"],
          "a new model with the region and lines restored", run)
    check(probe["unit"] == "in" and probe["name"] == "dome.gorewright", "unit and name", run)


class RecordingProxy:
    """A proxy on a loopback port that keeps what each connection sends, then closes it."""

    def __enter__(self):
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(16)
        self.server.settimeout(0.1)
        self.port = self.server.getsockname()[1]
        self.received = []
        self.stopping = False
        self.thread = threading.Thread(target=self._serve)
        self.thread.start()
        return self

    def _serve(self):
        while not self.stopping:
            try:
                client, _ = self.server.accept()
            except socket.timeout:
                continue
            with client:
                client.settimeout(0.5)
                try:
                    self.received.append(client.recv(4096))
                except OSError:
                    self.received.append(b"")

    def __exit__(self, *exc):
        self.stopping = True
        self.thread.join()
        self.server.close()


PROXY_VARIABLES = ["http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                   "ALL_PROXY"]


def case_proxy_environment(opts, data_dir, display):
    """Proxy variables for everything, as company desktops set them, naming a proxy that closes
    every connection or a port where nothing listens: the launcher still becomes ready, the
    window shows the client, the bridge's requests to the service succeed, and the proxy
    receives no request for the loopback service."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        closed_port = probe.getsockname()[1]
    script = """
        const loaded = await (await fetch("/api/examples/dome.stl/load", { method: "POST" })).json();
        const desktop = window.gorewrightDesktop;
        const saved = JSON.parse(await desktop.save_project_file("proxied",
            JSON.stringify({ model_id: loaded.model_id, workspace: { cuts: [] } })));
        const opened = JSON.parse(await desktop.open_project_file());
        return { origin: location.origin, title: document.title,
                 health: (await fetch("/api/health")).ok, saved: saved.ok, opened: opened.ok };
    """
    with RecordingProxy() as proxy:
        for proxy_port in (proxy.port, closed_port):
            port = free_port_pair()
            project = os.path.join(data_dir, str(proxy_port), "proxied.gorewright")
            os.makedirs(os.path.dirname(project))
            env = {name: f"http://127.0.0.1:{proxy_port}" for name in PROXY_VARIABLES}
            env.update({"no_proxy": None, "NO_PROXY": None,
                        "GOREWRIGHT_TEST_PROBE_SCRIPT": script,
                        "GOREWRIGHT_TEST_CLOSE_WINDOW": "1",
                        "GOREWRIGHT_TEST_SAVE_DIALOG": project,
                        "GOREWRIGHT_TEST_OPEN_DIALOG": project})
            run = Run([opts.launcher, "--port", str(port)], os.path.join(data_dir, str(port)),
                      display, env)
            name = "the refusing proxy" if proxy_port == proxy.port else "a closed proxy port"
            check(run.status == 0, f"{name}: the launcher ends with status 0", run)
            check(f"Backend ready at http://127.0.0.1:{port}" in run.messages(),
                  f"{name}: the readiness wait reaches the service", run)
            probe = run.probe if isinstance(run.probe, dict) else {}
            check(probe.get("origin") == f"http://127.0.0.1:{port}"
                  and probe.get("title") == "Gorewright" and probe.get("health"),
                  f"{name}: the window shows the client from the service", run)
            check(probe.get("saved") and probe.get("opened"),
                  f"{name}: the bridge saves and opens through the service", run)
        # The service's own update check may go through the proxy; nothing for 127.0.0.1 may.
        loopback = [data for data in proxy.received
                    if b"127.0.0.1" in data or b"localhost" in data]
    check(loopback == [], f"the proxy receives no loopback request, not {loopback!r}")


def case_service_not_up(opts, data_dir, display):
    """Without a window (no display, or --no-window) a service that does not come up ends the
    launcher with status 1 and the reason on standard error and in the startup log, without an
    address: a readiness wait that runs out, a data folder the service cannot use, and no
    static folder above the launcher."""
    alone = os.path.join(data_dir, "alone")
    os.makedirs(alone)
    lone_launcher = os.path.join(alone, "gorewright")
    with open(opts.launcher, "rb") as source, open(lone_launcher, "wb") as target:
        target.write(source.read())
    os.chmod(lone_launcher, 0o755)
    causes = [
        ("readiness wait", opts.launcher, {"GOREWRIGHT_TEST_READY_LIMIT": "0"},
         "The service did not answer http://127.0.0.1:{port}/api/health within 0 s"),
        ("unusable data folder", opts.launcher, {}, "cannot create directories"),
        ("no static folder", lone_launcher, {}, "Could not find the install root"),
    ]
    modes = [("no display", None, []), ("--no-window", display, ["--no-window"])]
    for cause, launcher, env, reason in causes:
        for mode, display_value, extra_args in modes:
            port = free_port_pair()
            run_dir = os.path.join(data_dir, str(port))
            os.makedirs(run_dir)
            if cause == "unusable data folder":
                open(os.path.join(run_dir, "uploads"), "w").close()
            run = Run([launcher, "--port", str(port)] + extra_args, run_dir, display_value, env,
                      timeout=30)
            what = f"{cause}, {mode}"
            expected = reason.format(port=port)
            check(run.status == 1, f"{what}: status 1", run)
            check(expected in run.stderr, f"{what}: the reason on standard error", run)
            check(expected in run.log, f"{what}: the reason in the startup log", run)
            check("serving" not in run.stdout and "127.0.0.1" not in run.stdout,
                  f"{what}: no address is offered", run)


def case_no_display(opts, data_dir, display):
    """Without a display, with one GTK cannot open, or with --no-window, the launcher serves
    the client for a browser until SIGTERM or SIGINT, then ends with status 0."""
    direct = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    variants = [
        ("no DISPLAY", None, [], signal.SIGTERM,
         "No app window: no display: neither DISPLAY nor WAYLAND_DISPLAY is set"),
        ("unreachable DISPLAY", ":4242", [], signal.SIGINT,
         "No app window: GTK could not open the display DISPLAY=:4242"),
        ("--no-window", display, ["--no-window"], signal.SIGINT,
         "No app window: --no-window was given"),
    ]
    for name, display_value, extra_args, stop_signal, reason in variants:
        port = free_port_pair()
        variant_dir = os.path.join(data_dir, str(port))
        env = dict(os.environ, GOREWRIGHT_DATA_DIR=variant_dir)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("DISPLAY", None)
        if display_value:
            env["DISPLAY"] = display_value
        process = subprocess.Popen([opts.launcher, "--port", str(port)] + extra_args, env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            # The service's own log shares standard output; the address line follows its
            # first entries.
            lines = []
            while not any(f"http://127.0.0.1:{port}/" in line for line in lines):
                line = process.stdout.readline()
                check(line != "", f"{name}: the address is printed:\n" + "".join(lines))
                lines.append(line)
            with direct.open(f"http://127.0.0.1:{port}/api/health", timeout=5) as answer:
                check(answer.status == 200, f"{name}: the service answers")
            with direct.open(f"http://127.0.0.1:{port}/", timeout=5) as answer:
                check(b"<html" in answer.read().lower(), f"{name}: the client's page is served")
            process.send_signal(stop_signal)
            status = process.wait(timeout=10)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        log = open(os.path.join(variant_dir, "startup.log"), encoding="utf-8").read()
        check(status == 0, f"{name}: {stop_signal.name} ends the launcher with status 0, not "
              f"{status}")
        check(reason + "; serving the client for a browser at http://127.0.0.1:" + str(port)
              in log, f"{name}: the reason is in the startup log:\n" + log)


CASES = {
    "client_window": case_client_window,
    "failure_window": case_failure_window,
    "port_busy": case_port_busy,
    "bad_port": case_bad_port,
    "no_free_port": case_no_free_port,
    "project_round_trip": case_project_round_trip,
    "client_project": case_client_project,
    "client_stl_export": case_client_stl_export,
    "no_display": case_no_display,
    "proxy_environment": case_proxy_environment,
    "service_not_up": case_service_not_up,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--launcher")
    parser.add_argument("--artefacts", default="desktop-artefacts")
    parser.add_argument("--xvfb-only", action="store_true")
    parser.add_argument("rest", nargs=argparse.REMAINDER)
    opts = parser.parse_args()
    if opts.xvfb_only:
        command = opts.rest[1:] if opts.rest[:1] == ["--"] else opts.rest
        with Xvfb() as xvfb:
            return subprocess.run(command, env=dict(os.environ, DISPLAY=xvfb.display)).returncode
    os.makedirs(opts.artefacts, exist_ok=True)
    failed = 0
    with Xvfb() as xvfb:
        for name in opts.rest or list(CASES):
            with tempfile.TemporaryDirectory(prefix="gorewright-window-") as data_dir:
                try:
                    CASES[name](opts, data_dir, xvfb.display)
                    print(f"ok   {name}")
                except Failure as failure:
                    failed += 1
                    print(f"FAIL {name}: {failure}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
