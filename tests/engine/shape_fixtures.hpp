#pragma once
// Shapes built for the flattening tests: caps, lifted grids, tori, tubes and strips, each as
// one welded mesh.

#include "core/mesh.hpp"

#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace gw::test {

// A spherical cap of radius r around +z from the pole to polar angle `rim` (radians), in rings
// of `segments` quads split along a diagonal; the pole is one vertex.
inline Mesh spherical_cap(double r, double rim, int rings, int segments) {
    Mesh m;
    m.vertices.resize(1 + rings * segments, 3);
    m.vertices.row(0) << 0, 0, r;
    for (int i = 1; i <= rings; ++i)
        for (int j = 0; j < segments; ++j) {
            const double t = rim * i / rings, p = 2 * std::numbers::pi * j / segments;
            m.vertices.row(1 + (i - 1) * segments + j) << r * std::sin(t) * std::cos(p),
                r * std::sin(t) * std::sin(p), r * std::cos(t);
        }
    std::vector<std::array<Index, 3>> faces;
    const auto at = [&](int i, int j) -> Index {
        return i == 0 ? 0 : 1 + (i - 1) * segments + (j + segments) % segments;
    };
    for (int j = 0; j < segments; ++j)
        faces.push_back({at(0, 0), at(1, j), at(1, j + 1)});
    for (int i = 1; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    m.faces.resize(static_cast<Index>(faces.size()), 3);
    for (std::size_t f = 0; f < faces.size(); ++f)
        m.faces.row(static_cast<Index>(f)) << faces[f][0], faces[f][1], faces[f][2];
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

} // namespace gw::test
