#!/usr/bin/env python3
"""Times a whole-pattern unwrap ("/api/unwrap-pattern" with "darts" and "pieces") of the
generated dome with four darts at quarter turns, from the rim to 50° from the pole.

    python3 ../shared/tools/make_meshes.py --out /tmp/m --sizes 200000 --only dome
    python3 bench/four_darts.py --service build/gorewright-service --mesh /tmp/m/dome-200k.obj

Prints, per flattening, the first request and the median of the next four (wall time over
loopback, compact answer, JSON both ways included; the service keeps the conformal map of a
region it has flattened before, so the repeats skip that solve) and the legs of the first dart.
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
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    vertices, faces = load_obj(args.mesh)
    radius = max(v[2] for v in vertices)

    def on_dome(polar, azimuth):
        p, a = math.radians(polar), math.radians(azimuth)
        return [radius * math.sin(p) * math.cos(a), radius * math.sin(p) * math.sin(a),
                radius * math.cos(p)]

    darts = [{"points": [on_dome(90, a), on_dome(50, a)]} for a in (10, 100, 190, 280)]
    with running_service(args.service, "four-darts-") as base:
        for flattening in ("lscm", "arap"):
            body = json.dumps({"vertices": vertices, "faces": faces, "darts": darts,
                               "pieces": True, "flattening": flattening,
                               "answerForm": "compact", "cutMode": "surface"}).encode()
            times = []
            for _ in range(args.repeat):
                seconds, answer = post_timed(base, "/api/unwrap-pattern", body)
                times.append(seconds)
            dart = answer["pieces"][0]["darts"][0]
            print(f"{flattening}: first {times[0]:.2f} s, then median"
                  f" {statistics.median(times[1:]):.2f} s;"
                  f" {len(answer['pieces'])} piece(s), {sum(len(p['darts']) for p in answer['pieces'])}"
                  f" darts, legs {dart['legLengths'][0]:.3f} {dart['legLengths'][1]:.3f},"
                  f" on the model {dart['length3d']:.3f}")


if __name__ == "__main__":
    main()
