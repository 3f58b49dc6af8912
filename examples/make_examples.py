#!/usr/bin/env python3
"""Writes the example models of examples/ as binary STL files (millimetres).

    python3 examples/make_examples.py            # regenerate into examples/
    python3 examples/make_examples.py --out DIR  # write somewhere else
    python3 examples/make_examples.py --check    # fail if examples/ differs from a fresh run

Every model is built as an indexed mesh (shared vertices, so seams weld exactly), checked
(consistent outward orientation, watertight where closed, no degenerate or repeated
triangles, positive volume where closed) and written as a triangle soup with unit facet
normals. Output is byte-for-byte deterministic; only the standard library is used.
"""

import argparse
import math
import struct
import sys
from pathlib import Path

TAU = 2.0 * math.pi


# --------------------------------------------------------------------------- shapes
# Each builder returns (vertices, faces): vertices as (x, y, z) tuples in mm, faces as
# (a, b, c) index triples, counter-clockwise seen from outside (outward normals).


def surface_of_revolution(profile, segments):
    """Revolves a profile [(radius, z), ...] about the z axis.

    A profile point with radius 0 becomes a single pole vertex; the others become rings of
    `segments` vertices. The profile runs from its first to its last point; triangles face
    outwards when the profile goes downwards (top to bottom) with the surface on its right.
    """
    vertices = []
    rings = []  # per profile point: list of vertex indices (length 1 for a pole)
    for radius, z in profile:
        if radius == 0.0:
            rings.append([len(vertices)])
            vertices.append((0.0, 0.0, z))
            continue
        start = len(vertices)
        for k in range(segments):
            angle = TAU * k / segments
            vertices.append((radius * math.cos(angle), radius * math.sin(angle), z))
        rings.append(list(range(start, start + segments)))

    faces = []
    for upper, lower in zip(rings, rings[1:]):
        for k in range(segments):
            k1 = (k + 1) % segments
            if len(upper) == 1:
                faces.append((upper[0], lower[k], lower[k1]))
            elif len(lower) == 1:
                faces.append((upper[k], lower[0], upper[k1]))
            else:
                faces.append((upper[k], lower[k], lower[k1]))
                faces.append((upper[k], lower[k1], upper[k1]))
    return vertices, faces


def dome(radius=60.0, rings=40, segments=96):
    """Open hemisphere cap standing on the z = 0 plane, pole at the top."""
    profile = []
    for i in range(rings + 1):
        polar = (math.pi / 2.0) * i / rings  # 0 at the pole, pi/2 at the rim
        profile.append((radius * math.sin(polar) if i else 0.0, radius * math.cos(polar)))
    return surface_of_revolution(profile, segments)


def cone_hat(base_radius=70.0, height=130.0, brim=28.0, rings=44, segments=96):
    """Open cone with a gently curved crown and a flat brim turned outwards at the base."""
    profile = [(0.0, height)]
    crown_rings = rings - 6
    for i in range(1, crown_rings + 1):
        t = i / crown_rings
        # slightly convex flank: radius grows a little faster near the tip
        radius = base_radius * (t + 0.12 * math.sin(math.pi * t))
        profile.append((radius, height * (1.0 - t)))
    for i in range(1, 7):
        t = i / 6
        profile.append((base_radius + brim * t, -2.0 * math.sin(math.pi * t / 2.0)))
    return surface_of_revolution(profile, segments)


def sleeve(length=200.0, top_radius=46.0, cuff_radius=32.0, rings=60, segments=72):
    """Open tapered tube along z: a sleeve from the armhole (top) to the cuff (bottom)."""
    profile = []
    for i in range(rings + 1):
        t = i / rings
        # eases from the wide armhole to the narrow cuff, with a slight elbow bulge
        radius = top_radius + (cuff_radius - top_radius) * (t * t * (3 - 2 * t))
        radius += 2.5 * math.sin(math.pi * t)
        profile.append((radius, length * (1.0 - t)))
    return surface_of_revolution(profile, segments)


def torus(major=60.0, minor=22.0, major_segments=120, minor_segments=48):
    """Closed ring lying in the z = 0 plane."""
    vertices = []
    for i in range(major_segments):
        u = TAU * i / major_segments
        for j in range(minor_segments):
            v = TAU * j / minor_segments
            r = major + minor * math.cos(v)
            vertices.append((r * math.cos(u), r * math.sin(u), minor * math.sin(v)))

    def idx(i, j):
        return (i % major_segments) * minor_segments + (j % minor_segments)

    faces = []
    for i in range(major_segments):
        for j in range(minor_segments):
            a, b, c, d = idx(i, j), idx(i + 1, j), idx(i + 1, j + 1), idx(i, j + 1)
            faces.append((a, b, c))
            faces.append((a, c, d))
    return vertices, faces


def pillow(width=160.0, depth=110.0, puff=26.0, nx=64, ny=44):
    """Closed cushion: two puffed panels sewn together along a sharp rim at z = 0.

    The panels share the rim vertices. Each grid cell is split along the diagonal that
    points to the centre, so no triangle lies wholly on the rim (which would make the two
    panels share a face).
    """
    assert nx % 2 == 0 and ny % 2 == 0

    def height(u, v):
        # u, v in [-1, 1]; zero on the rim, flat-topped in the middle, meeting the other panel at an angle
        return puff * ((1.0 - u ** 4) * (1.0 - v ** 4)) ** 0.7

    def xy(i, j):
        u, v = 2.0 * i / nx - 1.0, 2.0 * j / ny - 1.0
        # pinch the corners inwards a little as a stuffed cushion does
        pinch = 1.0 - 0.06 * (u * v) ** 2
        return u, v, 0.5 * width * u * pinch, 0.5 * depth * v * pinch

    vertices = []
    top = {}
    bottom = {}
    for j in range(ny + 1):
        for i in range(nx + 1):
            u, v, x, y = xy(i, j)
            on_rim = i in (0, nx) or j in (0, ny)
            top[i, j] = len(vertices)
            vertices.append((x, y, 0.0 if on_rim else height(u, v)))
            if on_rim:
                bottom[i, j] = top[i, j]
            else:
                bottom[i, j] = len(vertices)
                vertices.append((x, y, -height(u, v)))

    faces = []
    for j in range(ny):
        for i in range(nx):
            a, b, c, d = (i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1)
            # diagonal through the corner nearest the centre and the one opposite it
            if (i < nx // 2) == (j < ny // 2):
                tris = [(a, b, c), (a, c, d)]
            else:
                tris = [(a, b, d), (b, c, d)]
            for p, q, r in tris:
                faces.append((top[p], top[q], top[r]))
                faces.append((bottom[p], bottom[r], bottom[q]))
    return vertices, faces


MODELS = {
    # name: (builder, closed)
    "cone-hat.stl": (cone_hat, False),
    "dome.stl": (dome, False),
    "pillow.stl": (pillow, True),
    "sleeve.stl": (sleeve, False),
    "torus.stl": (torus, True),
}


# --------------------------------------------------------------------------- checks


def sub(p, q):
    return (p[0] - q[0], p[1] - q[1], p[2] - q[2])


def cross(p, q):
    return (p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0])


def facet_normal(a, b, c):
    n = cross(sub(b, a), sub(c, a))
    length = math.sqrt(n[0] ** 2 + n[1] ** 2 + n[2] ** 2)
    return (n[0] / length, n[1] / length, n[2] / length), length / 2.0


def check(name, vertices, faces, closed):
    """Raises ValueError when the mesh is not a clean, consistently oriented surface."""
    keys = [struct.pack("<3f", *v) for v in vertices]
    if len(set(keys)) != len(keys):
        raise ValueError(f"{name}: distinct vertices collapse in float32")
    directed = set()
    undirected = {}
    seen = set()
    for f in faces:
        if len(set(f)) != 3:
            raise ValueError(f"{name}: degenerate face {f}")
        _, area = facet_normal(*(vertices[i] for i in f))
        if area < 1e-6:
            raise ValueError(f"{name}: zero-area face {f}")
        key = tuple(sorted(f))
        if key in seen:
            raise ValueError(f"{name}: repeated face {f}")
        seen.add(key)
        for u, v in ((f[0], f[1]), (f[1], f[2]), (f[2], f[0])):
            if (u, v) in directed:
                raise ValueError(f"{name}: inconsistent orientation at edge {u}-{v}")
            directed.add((u, v))
            e = (min(u, v), max(u, v))
            undirected[e] = undirected.get(e, 0) + 1
    if any(n > 2 for n in undirected.values()):
        raise ValueError(f"{name}: non-manifold edge")
    watertight = all(n == 2 for n in undirected.values())
    if watertight != closed:
        raise ValueError(f"{name}: watertight is {watertight}, expected {closed}")
    # Outward orientation: the signed volume for closed meshes, and for open ones the
    # flux through the surface seen from the z axis (normals point away from it).
    if closed:
        volume = sum(
            sum(a * b for a, b in zip(vertices[f[0]], cross(vertices[f[1]], vertices[f[2]])))
            for f in faces) / 6.0
        if volume <= 0.0:
            raise ValueError(f"{name}: faces point inwards (volume {volume})")
    else:
        outward = 0.0
        for f in faces:
            n, area = facet_normal(*(vertices[i] for i in f))
            c = [sum(vertices[i][k] for i in f) / 3.0 for k in range(3)]
            outward += area * (n[0] * c[0] + n[1] * c[1])
        if outward <= 0.0:
            raise ValueError(f"{name}: faces point inwards")


# --------------------------------------------------------------------------- output


def stl_bytes(name, vertices, faces):
    header = f"Gorewright example model {name}, units mm".encode("ascii")
    out = bytearray(header.ljust(80, b" "))
    out += struct.pack("<I", len(faces))
    for f in faces:
        a, b, c = (vertices[i] for i in f)
        n, _ = facet_normal(a, b, c)
        out += struct.pack("<12fH", *n, *a, *b, *c, 0)
    return bytes(out)


def build_all():
    result = {}
    for name, (builder, closed) in MODELS.items():
        vertices, faces = builder()
        check(name, vertices, faces, closed)
        data = stl_bytes(name, vertices, faces)
        if len(data) > 2_000_000:
            raise ValueError(f"{name}: {len(data)} bytes is too large for an example")
        result[name] = (data, len(faces))
    return result


def main():
    here = Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=Path, default=here, help="output folder")
    parser.add_argument("--check", action="store_true",
                        help="compare with the files in the output folder instead of writing")
    args = parser.parse_args()

    models = build_all()
    stale = []
    for name, (data, face_count) in models.items():
        path = args.out / name
        if args.check:
            if not path.is_file() or path.read_bytes() != data:
                stale.append(name)
            continue
        args.out.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        print(f"{path}: {face_count} triangles, {len(data)} bytes")
    if stale:
        print("out of date: " + ", ".join(stale) + " (run examples/make_examples.py)",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
