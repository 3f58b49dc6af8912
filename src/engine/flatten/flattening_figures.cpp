/*
 * Measures how a flat map distorts, flips and overlaps a mesh piece. A first pass over the faces
 * settles the sign of the whole piece, and the flip count and the overlap are both judged against
 * that sign, so it must be known before them. The directed outline edges then give lengths, loops
 * and the Euler characteristic, and their winding numbers give the overlap. `overlap_area`
 * rebuilds such an outline from loose triangles and shares the same winding measurement.
 */
#include "flatten/flattening_figures.hpp"

#include "mesh/components.hpp"
#include "planar/geos.hpp"
#include "planar/primitives.hpp"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace gw {

namespace {

// A map that squeezes a face to nothing stretches it without bound; this stands for that.
constexpr double kStretchCeiling = 1e9;

// Twice the signed area of the triangle spanned by a and b, positive when b lies counter-clockwise
// from a.
double cross(const Vec2 &a, const Vec2 &b) { return a.x() * b.y() - a.y() * b.x(); }

// max(σ1, 1/σ2) of the map from the face's rest shape to its flat triangle. The squared
// singular values are the eigenvalues of G3⁻¹ G2, G3 and G2 the Gram matrices of the face's
// two edges from its first corner in 3-D and flat: the roots of
// det(G3) λ² − (G3₀₀ G2₁₁ + G3₁₁ G2₀₀ − 2 G3₀₁ G2₀₁) λ + det(G2) = 0.
double face_stretch(const Vec3 &a, const Vec3 &b, const Vec3 &c, const Vec2 &p, const Vec2 &q,
                    const Vec2 &r) {
    const Vec3 e1 = b - a, e2 = c - a;
    const Vec2 f1 = q - p, f2 = r - p;
    const double a00 = e1.dot(e1), a01 = e1.dot(e2), a11 = e2.dot(e2);
    const double b00 = f1.dot(f1), b01 = f1.dot(f2), b11 = f2.dot(f2);
    const double det_a = a00 * a11 - a01 * a01;
    // Written as a negation so that NaN lands here too. No path of this function returns NaN,
    // which the ordering in `quantile` and the search for the maximum depend on.
    if (!(det_a > 0))
        return kStretchCeiling;
    // A Gram determinant is never negative in exact arithmetic; the clamps here and under the root
    // only absorb rounding.
    const double det_b = std::max(0.0, b00 * b11 - b01 * b01);
    const double trace = a00 * b11 + a11 * b00 - 2 * a01 * b01;
    const double root = std::sqrt(std::max(0.0, trace * trace - 4 * det_a * det_b));
    const double largest = (trace + root) / (2 * det_a);
    // The smaller root from the product of both, without cancellation.
    const double smallest = largest > 0 ? det_b / det_a / largest : 0.0;
    // A face flattened to a line has `det_b` 0, so `smallest` is 0 and the ceiling is returned
    // before the division by its root.
    if (!std::isfinite(largest) || !(smallest > 0))
        return kStretchCeiling;
    // Unit edges at a right angle, with one doubled in the flat map, give `det_a` 1, `det_b` 4,
    // `trace` 5 and `root` 3, so the eigenvalues are 4 and 1 and the stretch is 2. Halving an edge
    // also gives 2.
    return std::min(kStretchCeiling, std::max(std::sqrt(largest), 1 / std::sqrt(smallest)));
}

double quantile(std::vector<double> values, double q) {
    if (values.empty())
        return 1.0;
    const auto k = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size()))) -
                   (q > 0 ? 1 : 0);
    std::nth_element(values.begin(), values.begin() + static_cast<long>(k), values.end());
    return values[k];
}

// Cuts the plane along the outline's crossings and asks for each resulting face how often the
// outline winds round it, which is the number of layers there. `covered_twice` must come in
// non-finite to be filled. Returns NaN when GEOS fails, so a failed measurement differs from no
// overlap.
double overlap_of(const std::vector<std::pair<Vec2, Vec2>> &outline, double orientation,
                  Vec2 *covered_twice = nullptr, std::vector<std::vector<Vec2>> *rings = nullptr) {
    if (outline.size() < 3)
        return 0.0;
    try {
        GeosContext context;
        const Geometry faces = make_multi_segment(context, outline).noded().polygonized();
        if (faces.member_count() <= 1)
            return 0.0; // one face: the outline crosses nothing, the piece lies once
        double overlap = 0.0;
        for (const Geometry &face : polygon_parts(faces)) {
            // A point on the surface lies in the face even when the face is concave, where a
            // centroid may fall outside.
            const std::vector<Vec2> at = face.point_on_surface().coordinates();
            if (at.empty())
                continue;
            // The sign makes layers of a clockwise piece count upwards: winding −2 with
            // orientation −1 gives 2, and the face's area is added once. Holes give 0 and add
            // nothing.
            const int covered = static_cast<int>(orientation) * winding_number(outline, at.front());
            if (covered > 1) {
                overlap += (covered - 1) * face.area();
                if (covered_twice && !covered_twice->allFinite())
                    *covered_twice = at.front();
                if (rings)
                    rings->push_back(face.coordinates());
            }
        }
        return overlap;
    } catch (const GeosError &) {
        return std::numeric_limits<double>::quiet_NaN();
    }
}

} // namespace

FlatteningFigures flattening_figures(const Vertices &vertices, const Faces &faces,
                                     const Points2 &uv) {
    return flattening_figures(vertices, faces, uv, boundary_edges(faces, {}));
}

FlatteningFigures flattening_figures(const Vertices &vertices, const Faces &faces,
                                     const Points2 &uv,
                                     const std::vector<std::pair<Index, Index>> &edges) {
    FlatteningFigures out;
    const auto at3 = [&](Index v) -> Vec3 { return vertices.row(v).transpose(); };
    const auto at2 = [&](Index v) -> Vec2 { return uv.row(v).transpose(); };
    double signed_area = 0.0, area_3d = 0.0;
    // Kept from the first pass because a face can be called flipped only after the sum has fixed
    // the orientation.
    std::vector<double> doubled(static_cast<std::size_t>(faces.rows()));
    for (Index f = 0; f < faces.rows(); ++f) {
        doubled[static_cast<std::size_t>(f)] =
            cross(at2(faces(f, 1)) - at2(faces(f, 0)), at2(faces(f, 2)) - at2(faces(f, 0)));
        signed_area += doubled[static_cast<std::size_t>(f)] / 2;
        area_3d += (at3(faces(f, 1)) - at3(faces(f, 0)))
                       .cross(at3(faces(f, 2)) - at3(faces(f, 0)))
                       .norm() /
                   2;
    }
    const double orientation = signed_area < 0 ? -1.0 : 1.0;
    out.orientation = orientation;
    double flat_area = 0.0;
    std::vector<double> stretch;
    stretch.reserve(static_cast<std::size_t>(faces.rows()));
    for (Index f = 0; f < faces.rows(); ++f) {
        const double d = doubled[static_cast<std::size_t>(f)];
        flat_area += std::fabs(d) / 2;
        // A face of zero flat area also counts as flipped, though it adds nothing to
        // `flipped_area`. In a clockwise piece a face with d = −0.5 gives 0.5 and is not flipped.
        if (d * orientation <= 0) {
            ++out.flipped_count;
            out.flipped_area += std::fabs(d) / 2;
        }
        stretch.push_back(face_stretch(at3(faces(f, 0)), at3(faces(f, 1)), at3(faces(f, 2)),
                                       at2(faces(f, 0)), at2(faces(f, 1)), at2(faces(f, 2))));
    }
    out.flat_area = flat_area;
    out.area_ratio = area_3d > 0 ? flat_area / area_3d : 1.0;
    if (!stretch.empty()) {
        out.stretch_p50 = quantile(stretch, 0.5);
        out.stretch_p95 = quantile(stretch, 0.95);
        // One stretch is stored per face, so the position is the face index; on a tie the lowest
        // face wins.
        const auto worst = std::max_element(stretch.begin(), stretch.end());
        out.stretch_max = *worst;
        out.worst_stretch_face = static_cast<Index>(worst - stretch.begin());
    }

    std::vector<std::pair<Vec2, Vec2>> outline;
    outline.reserve(edges.size());
    // Holds one successor per vertex, so the walk below relies on each outline vertex having a
    // single edge out.
    std::vector<Index> next(static_cast<std::size_t>(uv.rows()), -1);
    for (const auto &[a, b] : edges) {
        out.outline_length += (at2(b) - at2(a)).norm();
        out.outline_length_3d += (at3(b) - at3(a)).norm();
        outline.emplace_back(at2(a), at2(b));
        next[static_cast<std::size_t>(a)] = b;
    }
    // Loops: follow each outline vertex's edge out until it comes round.
    std::vector<char> seen(next.size(), 0);
    for (const auto &[a, b] : edges) {
        if (seen[static_cast<std::size_t>(a)])
            continue;
        ++out.outline_loops;
        // Stops at a vertex already visited, or at −1 where no outline edge leads on.
        for (Index v = a; v >= 0 && !seen[static_cast<std::size_t>(v)];
             v = next[static_cast<std::size_t>(v)])
            seen[static_cast<std::size_t>(v)] = 1;
    }
    // Vertices that no face uses must stay out of V, or the Euler characteristic would be too
    // high.
    std::vector<char> used(static_cast<std::size_t>(uv.rows()), 0);
    for (Index f = 0; f < faces.rows(); ++f)
        for (int k = 0; k < 3; ++k)
            used[static_cast<std::size_t>(faces(f, k))] = 1;
    const auto vertex_count = static_cast<Index>(std::count(used.begin(), used.end(), char{1}));
    // Inner edges belong to two faces and outline edges to one, so faces and outline together
    // count each edge twice. A square of two triangles has (6 + 4) / 2 = 5 edges, and 4 − 5 + 2 =
    // 1.
    const Index edge_count = (3 * faces.rows() + static_cast<Index>(edges.size())) / 2;
    out.euler_characteristic = vertex_count - edge_count + faces.rows();
    // NaN means that no doubly covered point has been found; `overlap_of` replaces it only once.
    Vec2 twice = Vec2::Constant(std::numeric_limits<double>::quiet_NaN());
    out.overlap_area = overlap_of(outline, orientation, &twice, &out.overlap_rings);
    if (twice.allFinite())
        for (Index f = 0, found = 0; f < faces.rows() && found < 2; ++f)
            if (barycentric_2d(twice, at2(faces(f, 0)), at2(faces(f, 1)), at2(faces(f, 2)))
                    .minCoeff() >= 0)
                out.overlap_faces[static_cast<std::size_t>(found++)] = f;
    // With a single face found there is no pair to report, so both entries go back to −1.
    if (out.overlap_faces[1] < 0)
        out.overlap_faces = {-1, -1};
    return out;
}

double overlap_area(const std::vector<std::array<Vec2, 3>> &triangles, double orientation,
                    std::vector<std::vector<Vec2>> *rings) {
    Vec2 lo = Vec2::Constant(std::numeric_limits<double>::infinity()), hi = -lo;
    for (const auto &t : triangles)
        for (const Vec2 &p : t) {
            lo = lo.cwiseMin(p);
            hi = hi.cwiseMax(p);
        }
    // The grid size for matching corners: a span of 1000 gives 1e-6. The floor prevents a division
    // by zero when all corners coincide.
    const double step = std::max((hi - lo).norm() * 1e-9, 1e-12);
    using Key = std::array<long long, 2>;
    const auto key = [&](const Vec2 &p) -> Key {
        return {std::llround(p.x() / step), std::llround(p.y() / step)};
    };
    // Each undirected edge with how often it occurs and its first direction.
    std::map<std::pair<Key, Key>, std::pair<int, std::pair<Vec2, Vec2>>> edges;
    for (const auto &t : triangles)
        for (int k = 0; k < 3; ++k) {
            const Vec2 &a = t[static_cast<std::size_t>(k)];
            const Vec2 &b = t[static_cast<std::size_t>((k + 1) % 3)];
            Key ka = key(a), kb = key(b);
            // Both ends fall in the same grid cell, so the edge has no length worth matching.
            if (ka == kb)
                continue;
            // Ordering the two keys files both directions of an edge together. The direction
            // stored first is kept, which is the right one for an edge that occurs once.
            auto [it, fresh] = edges.try_emplace(ka < kb ? std::pair{ka, kb} : std::pair{kb, ka}, 0,
                                                 std::pair{a, b});
            ++it->second.first;
        }
    // An edge between two neighbouring triangles occurs twice and drops out; those that occur once
    // form the outline, still directed as their triangle turns. Without triangles it stays empty
    // and the result is 0.
    std::vector<std::pair<Vec2, Vec2>> outline;
    for (const auto &[k, entry] : edges)
        if (entry.first == 1)
            outline.push_back(entry.second);
    return overlap_of(outline, orientation, nullptr, rings);
}

} // namespace gw
