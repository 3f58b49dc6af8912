#pragma once
// Small meshes with known geometry for the analysis tests (the spherical cap is shared with
// the flattening tests).

#include "core/mesh.hpp"
#include "flatten_fixtures.hpp"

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
