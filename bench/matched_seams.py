#!/usr/bin/env python3
"""Times a whole-pattern unwrap cut along seams, with and without "matchSeams", for both
flattenings, and prints how well the seams match: the generated dome cut into four gores
(seams from the rim over the pole), or the generated bumpy disc cut twice across.

    python3 ../shared/tools/make_meshes.py --out /tmp/m --sizes 200000 --only dome,bumpy
    python3 bench/matched_seams.py --service build/gorewright-service --mesh /tmp/m/dome-200k.obj
    python3 bench/matched_seams.py --service build/gorewright-service --mesh /tmp/m/bumpy-200k.obj \
        --shape bumpy

Per case: the first request and the median of the next ones (wall time over loopback, compact
answer, JSON both ways included; the service keeps the conformal map of a region it has
flattened before, which "matchSeams" does not use), the largest 95th-percentile stretch of a
piece and, with "matchSeams", the largest gap between the two sides of a seam and between a
side and the seam on the model.
"""
import argparse
import json
import math
import statistics

from bench_support import load_obj, post_timed, running_service


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--service", required=True)
    parser.add_argument("--mesh", required=True)
    parser.add_argument("--repeat", type=int, default=4)
    parser.add_argument("--shape", choices=("dome", "bumpy"), default="dome")
    args = parser.parse_args()
    vertices, faces = load_obj(args.mesh)
    if args.shape == "dome":
        radius = max(v[2] for v in vertices)

        def on_dome(polar, azimuth):
            p, a = math.radians(polar), math.radians(azimuth)
            return [radius * math.sin(p) * math.cos(a), radius * math.sin(p) * math.sin(a),
                    radius * math.cos(p)]

        # Two seams rim to rim over the pole, crossing there: four gores.
        seams = [{"points": [on_dome(90, a), on_dome(45, a), [0, 0, radius],
                             on_dome(45, a + 90), on_dome(90, a + 90)]} for a in (0, 180)]
    else:
        # Two seams across the disc, each through the vertices under twenty points of a line
        # seen from above, from rim to rim.
        def under(x, y):
            return min(vertices, key=lambda v: (v[0] - x) ** 2 + (v[1] - y) ** 2)

        low = min(v[1] for v in vertices)
        high = max(v[1] for v in vertices)
        seams = [{"points": [under(x + 10 * t / 20, low + (high - low) * t / 20)
                             for t in range(21)]} for x in (-35.0, 30.0)]
    with running_service(args.service, "matched-seams-") as base:
        for flattening in ("lscm", "arap"):
            for match in (False, True):
                request_body = {"vertices": vertices, "faces": faces, "seams": seams,
                                "pieces": True, "flattening": flattening,
                                "answerForm": "compact", "cutMode": "surface"}
                if match:
                    request_body["matchSeams"] = True
                body = json.dumps(request_body).encode()
                times = []
                for _ in range(args.repeat):
                    seconds, answer = post_timed(base, "/api/unwrap-pattern", body)
                    times.append(seconds)
                p95 = max(p["figures"]["stretchP95"] for p in answer["pieces"])
                line = (f"{flattening}{' matchSeams' if match else ''}: first {times[0]:.2f} s,"
                        f" then median {statistics.median(times[1:]):.2f} s;"
                        f" {len(answer['pieces'])} pieces, p95 stretch {p95:.4f}")
                if match:
                    mates = max(abs(s["lengths"][0] - s["lengths"][1]) / s["length3d"]
                                for s in answer["seams"])
                    sides = max(abs(side - s["length3d"]) / s["length3d"]
                                for s in answer["seams"] for side in s["lengths"])
                    line += (f"; {len(answer['seams'])} seams, mates {100 * mates:.3f} %,"
                             f" sides {100 * sides:.3f} % off the model")
                print(line, flush=True)


if __name__ == "__main__":
    main()
