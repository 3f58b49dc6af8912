#!/usr/bin/env python3
"""Times "/api/cut-pattern-mesh" (or, with --unwrap, "/api/unwrap-pattern") for one seam across
a mesh, in both cut modes.

The seam: the highest vertex (along the mesh's thinnest axis) in each eighth of its longest
axis, within 1 % of the middle of the third; with --points N above that count, the path the
surface mode traces through those vertices resampled to N points evenly by length (points on
the surface, as a long drawn line is); with --line dart the dart of unwrap_bench's "--cuts dart"
instead (the region meshes of make_meshes.py). Prints, per mode, the wall time of the request over
loopback (JSON both ways included), the cut edges and, in surface mode, the traced length
against the drawn one.

    python3 bench/surface_cut_seam.py --service build/gorewright-service \
        --mesh ../shared/meshes/igea.stl --points 10000
"""

import argparse
import json
import math
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "scripts"))
import check_answers  # noqa: E402  (reads STL files and runs the service)


def anchors_across(vertices):
    lo = [min(v[i] for v in vertices) for i in range(3)]
    hi = [max(v[i] for v in vertices) for i in range(3)]
    ext = [hi[i] - lo[i] for i in range(3)]
    along = max(range(3), key=lambda i: ext[i])
    up = min(range(3), key=lambda i: ext[i])
    side = 3 - along - up
    middle = (lo[side] + hi[side]) / 2
    best = {}
    for index, v in enumerate(vertices):
        if abs(v[side] - middle) < ext[side] * 0.01:
            k = int((v[along] - lo[along]) / ext[along] * 7.999)
            if k not in best or v[up] > vertices[best[k]][up]:
                best[k] = index
    return [vertices[best[k]] for k in sorted(best)]


def dart_along_meridian(vertices):
    """The dart of bench/unwrap_bench.cpp ("--cuts dart"): the vertices nearest (in x, y) to
    the meridian y = centre at 0, 20, 40 and 60 % of the quarter circle from the rim at the
    largest x, mouth first."""
    lo = [min(v[i] for v in vertices) for i in range(3)]
    hi = [max(v[i] for v in vertices) for i in range(3)]
    centre = [(lo[i] + hi[i]) / 2 for i in range(3)]
    points = []
    for t in (0.0, 0.2, 0.4, 0.6):
        x = centre[0] + (hi[0] - centre[0]) * math.cos(t * math.pi / 2)
        points.append(min(vertices, key=lambda v: (v[0] - x) ** 2 + (v[1] - centre[1]) ** 2))
    return points


def resample(path, count):
    lengths = [math.dist(a, b) for a, b in zip(path, path[1:])]
    total = sum(lengths)
    out, at, walked = [], 0, 0.0
    for k in range(count):
        target = total * k / (count - 1)
        while at < len(lengths) - 1 and walked + lengths[at] < target:
            walked += lengths[at]
            at += 1
        t = 0.0 if lengths[at] == 0 else min(1.0, (target - walked) / lengths[at])
        a, b = path[at], path[at + 1]
        out.append([a[i] + (b[i] - a[i]) * t for i in range(3)])
    return out


def length(path):
    return sum(math.dist(a, b) for a, b in zip(path, path[1:]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--service", required=True)
    parser.add_argument("--mesh", required=True)
    parser.add_argument("--points", type=int,
                        help="resample the traced line to this many points (the seam: 8)")
    parser.add_argument("--mode", choices=("both", "plane", "surface"), default="both")
    parser.add_argument("--line", choices=("seam", "dart"), default="seam",
                        help="the seam across the mesh, or the dart of unwrap_bench")
    parser.add_argument("--unwrap", action="store_true",
                        help="post the line to /api/unwrap-pattern instead (compact answer)")
    args = parser.parse_args()
    vertices, faces = check_answers.read_stl(args.mesh)
    data_dir = tempfile.mkdtemp()
    service = check_answers.Service(args.service, data_dir)

    def cut(mode, line, route="/api/cut-pattern-mesh"):
        body = {"vertices": vertices, "faces": faces, "cutMode": mode, "cut_segments": [line]}
        if route != "/api/cut-pattern-mesh":
            body["answerForm"] = "compact"
        data = json.dumps(body).encode()
        start = time.perf_counter()
        status, answer = service.request("POST", route, data)
        seconds = time.perf_counter() - start
        return status, json.loads(answer), seconds

    try:
        line = anchors_across(vertices) if args.line == "seam" else dart_along_meridian(vertices)
        points = args.points or (8 if args.line == "seam" else len(line))
        if points > len(line):
            status, answer, _ = cut("surface", line)
            line = resample(answer["tracedPaths"][0], points)
        route = "/api/unwrap-pattern" if args.unwrap else "/api/cut-pattern-mesh"
        for mode in ("plane", "surface") if args.mode == "both" else (args.mode,):
            status, answer, seconds = cut(mode, line, route)
            text = "%s: %d faces, %d points, status %d, %.2f s" % (
                mode, len(faces), len(line), status, seconds)
            if status == 200:
                text += ", %d cut edges" % answer["debug"]["cutEdgeCount"]
                if args.unwrap:
                    text += ", %d islands" % answer["debug"]["islandCount"]
                elif mode == "surface":
                    text += ", traced %.4g of drawn %.4g" % (
                        length(answer["tracedPaths"][0]), length(line))
            else:
                text += ": " + answer.get("detail", "")
            print(text)
    finally:
        service.stop()


if __name__ == "__main__":
    main()
