#pragma once
// Darts shared by the dart tests (and the pattern sheet benchmark): a flat piece with a dart
// drawn along a grid line, a dart down a meridian of a cap, and a dart up the side of a dome.

#include "flatten_fixtures.hpp"

#include "core/mesh.hpp"
#include "core/tolerance.hpp"
#include "mesh/components.hpp"
#include "mesh/weld_vertices.hpp"
#include "pipeline/sewn_pattern.hpp"
#include "planar/primitives.hpp"

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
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

/// A dart down a meridian of a cap of the unit sphere, 8 rings × 24 segments (`spherical_cap`):
/// from the rim (ring 8) down the meridian of segment 0 to ring 3. Seen from +z the meridian is a
/// straight line. The hemisphere flattens with the dart wide open; the shallow cap leaves it
/// narrow, so it is opened to its target width.
struct DomeDartCase {
    const char *name;
    double max_polar; ///< the rim's angle from the pole, radians
    bool opened;      ///< whether the dart has to be opened
};

inline constexpr int kDomeDartRings = 8;
inline constexpr int kDomeDartSegments = 24;
inline constexpr int kDomeDartTipRing = 3;

inline constexpr DomeDartCase kDomeDartCases[] = {{"hemisphere", 0.5 * std::numbers::pi, false},
                                                  {"shallow cap", 0.6, true}};

/// The cap of a case.
inline Mesh dome_dart_cap(const DomeDartCase &c) {
    return spherical_cap(1.0, kDomeDartRings, kDomeDartSegments, c.max_polar);
}

/// The cap's vertex where the dart's meridian meets `ring` (1 … kDomeDartRings).
inline Index dome_dart_vertex(int ring) { return 1 + (ring - 1) * kDomeDartSegments; }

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

/// The corner of `mesh`'s faces (or, with `rim_only`, of its outline) that `off` puts nearest;
/// of equals, the first in face (outline) order.
inline Vec3 nearest_corner(const Mesh &mesh, bool rim_only,
                           const std::function<double(const Vec3 &)> &off) {
    std::vector<Index> candidates;
    if (rim_only)
        for (const auto &[a, b] : boundary_edges(mesh.faces, {}))
            candidates.push_back(a);
    else
        for (Index f = 0; f < mesh.faces.rows(); ++f)
            for (int k = 0; k < 3; ++k)
                candidates.push_back(mesh.faces(f, k));
    Index best = candidates.front();
    for (const Index v : candidates)
        if (off(mesh.vertices.row(v).transpose()) < off(mesh.vertices.row(best).transpose()))
            best = v;
    return mesh.vertices.row(best).transpose();
}

/// The corner nearest to `p` in 3-D.
inline Vec3 nearest_corner(const Mesh &mesh, const Vec3 &p, bool rim_only = false) {
    return nearest_corner(mesh, rim_only, [&](const Vec3 &q) { return (q - p).norm(); });
}

/// The corner nearest to `p` seen from the front (along z).
inline Vec3 nearest_corner_seen(const Mesh &mesh, const Vec2 &p, bool rim_only = false) {
    return nearest_corner(mesh, rim_only, [&](const Vec3 &q) { return (q.head<2>() - p).norm(); });
}

/// The faces of a scanned `body` (y up, z forward), welded, in front (z > 0) between two
/// heights and within the shoulders' width: a torso's front.
inline Mesh torso_front(const Mesh &body, double low, double high) {
    const WeldedMesh welded =
        weld_vertices(body.vertices, body.faces, nullptr, WeldGrid{kUnwrapWeldStep});
    std::vector<Index> kept;
    for (Index f = 0; f < welded.faces.rows(); ++f) {
        Vec3 c = Vec3::Zero();
        for (int k = 0; k < 3; ++k)
            c += welded.vertices.row(welded.faces(f, k)).transpose() / 3;
        if (c.y() > low && c.y() < high && c.z() > 0 && std::fabs(c.x()) < 1.5)
            kept.push_back(f);
    }
    Mesh front{welded.vertices, Faces(static_cast<Index>(kept.size()), 3)};
    for (std::size_t i = 0; i < kept.size(); ++i)
        front.faces.row(static_cast<Index>(i)) = welded.faces.row(kept[i]);
    return front;
}

/// `region` cut along `seams` and `darts` (mouth first) and unwrapped as one whole pattern, the
/// lines named "Seam s" and "Dart d"; with `match_seams` the seams are held at their model
/// lengths and measured.
inline UnwrapResult sew_pattern(const Mesh &region, const std::vector<std::vector<Vec3>> &seams,
                                const std::vector<std::vector<Vec3>> &darts, Flattening flattening,
                                bool match_seams = false) {
    UnwrapInput input;
    input.vertices = region.vertices;
    input.faces = region.faces;
    input.flattening = flattening;
    input.match_seams = match_seams;
    input.seam_records = match_seams;
    PatternLines lines;
    for (std::size_t s = 0; s < seams.size(); ++s)
        lines.seams.push_back({seams[s], {}, "Seam " + std::to_string(s)});
    for (std::size_t d = 0; d < darts.size(); ++d)
        lines.darts.push_back({darts[d], {}, "Dart " + std::to_string(d)});
    return unwrap_sewn_pattern(input, lines, {});
}

} // namespace gw::test
