#pragma once
// A flat piece with a dart drawn along a grid line, shared by the dart tests.

#include "core/mesh.hpp"
#include "planar/primitives.hpp"

#include <vector>

namespace gw::test {

/// A grid of unit squares, `cols` wide and `rows` high, in the plane z = 0; vertex (i, j) (row
/// i, column j) is i·(cols+1) + j at (j, i). Each square (a, b, c, d) counter-clockwise from
/// its lower left corner gives faces (a, b, c), (a, c, d). The dart runs up the line x =
/// `column` from the mouth (column, 0) on the bottom rim to the tip (column, `tip_row`); the
/// mesh is not split along it, so every seam point is still one shared vertex.
///
///     tip_row  · · T · ·        T tip, | dart edges (in `seam_edges`), M mouth
///              · · | · ·
///         0    · · M · ·
struct DartGrid {
    Mesh mesh;
    Points2 projected;
    EdgeKeySet seam_edges;
    std::vector<Segment2> segments; ///< one segment, mouth to tip
    int cols = 0;

    Index vertex(int row, int col) const { return row * (cols + 1) + col; }
};

inline DartGrid dart_grid(int rows, int cols, int column, int tip_row) {
    DartGrid g;
    g.cols = cols;
    g.mesh.vertices.resize((rows + 1) * (cols + 1), 3);
    for (int i = 0; i <= rows; ++i)
        for (int j = 0; j <= cols; ++j)
            g.mesh.vertices.row(g.vertex(i, j)) << j, i, 0.0;
    g.mesh.faces.resize(2 * rows * cols, 3);
    Index f = 0;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            const Index a = g.vertex(i, j), b = a + 1, d = g.vertex(i + 1, j), c = d + 1;
            g.mesh.faces.row(f++) << a, b, c;
            g.mesh.faces.row(f++) << a, c, d;
        }
    g.projected = g.mesh.vertices.leftCols(2);
    for (int i = 0; i < tip_row; ++i)
        g.seam_edges.insert(EdgeKey::of(g.vertex(i, column), g.vertex(i + 1, column)));
    g.segments = {{Vec2(column, 0), Vec2(column, tip_row)}};
    return g;
}

} // namespace gw::test
