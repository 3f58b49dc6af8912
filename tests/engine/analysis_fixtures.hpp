#pragma once
// Small meshes with known geometry for the analysis tests.

#include "core/mesh.hpp"

#include <cmath>
#include <numbers>

namespace gw::test {

// A flat (n+1)×(n+1) grid of unit cells in the z = 0 plane, counter-clockwise seen from +z.
// Vertex (i, j) (row i, column j) has index i·(n+1)+j and position (j, i, 0).
inline Mesh flat_grid(int n, double cell = 1.0) {
    Mesh m;
    m.vertices.resize((n + 1) * (n + 1), 3);
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j)
            m.vertices.row(i * (n + 1) + j) << j * cell, i * cell, 0.0;
    m.faces.resize(2 * n * n, 3);
    int f = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const Index a = i * (n + 1) + j, b = a + 1, c = a + (n + 1), d = c + 1;
            m.faces.row(f++) << a, b, d;
            m.faces.row(f++) << a, d, c;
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

// The regular octahedron with vertices on the unit axes; closed, outward winding.
inline Mesh octahedron() {
    Mesh m;
    m.vertices.resize(6, 3);
    m.vertices << 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1;
    m.faces.resize(8, 3);
    m.faces << 0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5;
    return m;
}

} // namespace gw::test
