#pragma once
// Darts shared by the dart tests (and the pattern sheet benchmark): a flat piece with a dart
// drawn along a grid line, and a dart up the side of a dome.

#include "core/mesh.hpp"
#include "planar/primitives.hpp"

#include <cmath>
#include <numbers>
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

/// A dart up the side of a dome through its own vertices: the vertices nearest to points on the
/// meridian through +x, from the rim at the lowest z 60 % of the way up.
inline std::vector<Vec3> dart_up_the_side(const Mesh &mesh) {
    const Vec3 lo = mesh.vertices.colwise().minCoeff();
    const Vec3 hi = mesh.vertices.colwise().maxCoeff();
    const Vec3 centre = (lo + hi) / 2.0;
    const double radius = (hi.x() - lo.x()) / 2.0;
    const double height = hi.z() - lo.z();
    std::vector<Vec3> polyline;
    for (const double t : {0.0, 0.2, 0.4, 0.6}) {
        const double angle = t * std::numbers::pi / 2.0;
        const Vec3 wanted(centre.x() + radius * std::cos(angle), centre.y(),
                          lo.z() + height * std::sin(angle));
        Index nearest = 0;
        (mesh.vertices.rowwise() - wanted.transpose()).rowwise().squaredNorm().minCoeff(&nearest);
        polyline.push_back(mesh.vertices.row(nearest).transpose());
    }
    return polyline;
}

} // namespace gw::test
