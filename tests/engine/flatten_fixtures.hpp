#pragma once
// Small meshes shared by the flattening tests.

#include "core/mesh.hpp"

#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace gw::test {

/// A (cols+1) × (rows+1) grid over [0, width] × [0, height] in the plane z = 0, every interior
/// vertex nudged by a fixed irregular offset so the piece has no symmetry. Faces turn
/// counter-clockwise seen from +z. Vertex (i, j) (row i, column j) is i·(cols+1) + j.
inline Mesh flat_grid(int rows, int cols, double width, double height) {
    Mesh m;
    m.vertices.resize((rows + 1) * (cols + 1), 3);
    for (int i = 0; i <= rows; ++i)
        for (int j = 0; j <= cols; ++j) {
            double x = width * j / cols;
            double y = height * i / rows;
            if (i > 0 && i < rows && j > 0 && j < cols) {
                x += 0.2 * width / cols * std::sin(1.7 * i + 2.3 * j);
                y += 0.2 * height / rows * std::cos(0.9 * i - 1.3 * j);
            }
            m.vertices.row(i * (cols + 1) + j) << x, y, 0.0;
        }
    m.faces.resize(2 * rows * cols, 3);
    Index f = 0;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            const Index a = i * (cols + 1) + j, b = a + 1, d = a + cols + 1, c = d + 1;
            m.faces.row(f++) << a, b, c;
            m.faces.row(f++) << a, c, d;
        }
    return m;
}

// A spherical cap of `radius` around +z: the pole (vertex 0), then `rings` rings of `segments`
// vertices at polar angles k·max_polar/rings. Faces wind outward. Rim = the last ring.
inline Mesh spherical_cap(double radius, int rings, int segments, double max_polar) {
    Mesh m;
    m.vertices.resize(1 + rings * segments, 3);
    m.vertices.row(0) << 0.0, 0.0, radius;
    for (int r = 1; r <= rings; ++r) {
        const double theta = max_polar * r / rings;
        for (int s = 0; s < segments; ++s) {
            const double phi = 2.0 * std::numbers::pi * s / segments;
            m.vertices.row(1 + (r - 1) * segments + s) << radius * std::sin(theta) * std::cos(phi),
                radius * std::sin(theta) * std::sin(phi), radius * std::cos(theta);
        }
    }
    m.faces.resize(segments + 2 * (rings - 1) * segments, 3);
    int f = 0;
    auto at = [&](int r, int s) -> Index { return 1 + (r - 1) * segments + (s % segments); };
    for (int s = 0; s < segments; ++s)
        m.faces.row(f++) << 0, at(1, s), at(1, s + 1);
    for (int r = 1; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            m.faces.row(f++) << at(r, s), at(r + 1, s), at(r + 1, s + 1);
            m.faces.row(f++) << at(r, s), at(r + 1, s + 1), at(r, s + 1);
        }
    return m;
}

inline Vec3 on_sphere(double r, double polar, double azimuth) {
    return {r * std::sin(polar) * std::cos(azimuth), r * std::sin(polar) * std::sin(azimuth),
            r * std::cos(polar)};
}

// A grid over [-100, 100]² lifted by `height`.
inline Mesh lifted_grid(int n, const std::function<double(double, double)> &height) {
    Mesh m;
    m.vertices.resize((n + 1) * (n + 1), 3);
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const double x = -100 + 200.0 * i / n, y = -100 + 200.0 * j / n;
            m.vertices.row(j * (n + 1) + i) << x, y, height(x, y);
        }
    m.faces.resize(2 * n * n, 3);
    for (int j = 0, f = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const Index a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
            m.faces.row(f++) << a, b, c;
            m.faces.row(f++) << a, c, d;
        }
    return m;
}

// A ring of `around` × `along` quads from `at(u, v)`, u wrapping round (u in [0, 1)), v in
// [0, 1] open at both ends or, with `closed_along`, wrapping too (a torus).
inline Mesh ring_sheet(int around, int along, bool closed_along,
                       const std::function<Vec3(double, double)> &at) {
    const int rows = closed_along ? along : along + 1;
    Mesh m;
    m.vertices.resize(around * rows, 3);
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < around; ++i)
            m.vertices.row(j * around + i) = at(double(i) / around, double(j) / along).transpose();
    m.faces.resize(2 * around * along, 3);
    for (int j = 0, f = 0; j < along; ++j)
        for (int i = 0; i < around; ++i) {
            const Index a = j * around + i, b = j * around + (i + 1) % around;
            const Index c = ((j + 1) % rows) * around + (i + 1) % around,
                        d = ((j + 1) % rows) * around + i;
            m.faces.row(f++) << a, b, c;
            m.faces.row(f++) << a, c, d;
        }
    return m;
}

// A strip of the annulus 60 ≤ r ≤ 80 over `degrees` of turn, lifted by `height`.
inline Mesh annulus_strip(double degrees, const std::function<double(double, double)> &height) {
    constexpr int kAcross = 6, kAlong = 120;
    Mesh m;
    m.vertices.resize((kAcross + 1) * (kAlong + 1), 3);
    for (int j = 0; j <= kAlong; ++j)
        for (int i = 0; i <= kAcross; ++i) {
            const double a = (-degrees / 2 + degrees * j / kAlong) * std::numbers::pi / 180;
            const double r = 60 + 20.0 * i / kAcross;
            const double x = r * std::cos(a), y = r * std::sin(a);
            m.vertices.row(j * (kAcross + 1) + i) << x, y, height(x, y);
        }
    m.faces.resize(2 * kAcross * kAlong, 3);
    for (int j = 0, f = 0; j < kAlong; ++j)
        for (int i = 0; i < kAcross; ++i) {
            const Index a = j * (kAcross + 1) + i, b = a + 1, c = a + kAcross + 2,
                        d = a + kAcross + 1;
            m.faces.row(f++) << a, b, c;
            m.faces.row(f++) << a, c, d;
        }
    return m;
}

/// An open hemisphere of radius `radius` over z ≥ 0: the cap down to the equator.
inline Mesh dome(int rings, int segments, double radius) {
    return spherical_cap(radius, rings, segments, 0.5 * std::numbers::pi);
}

/// The x and y of every vertex: the reference plane of a piece seen from +z.
inline Points2 xy_of(const Vertices &vertices) { return vertices.leftCols(2); }

/// Signed area of face f of `uv`: positive when it turns counter-clockwise.
inline double signed_area(const Points2 &uv, const Faces &faces, Index f) {
    const Vec2 a = uv.row(faces(f, 0)).transpose();
    const Vec2 b = uv.row(faces(f, 1)).transpose();
    const Vec2 c = uv.row(faces(f, 2)).transpose();
    return 0.5 * ((b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x()));
}

} // namespace gw::test
