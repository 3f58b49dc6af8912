#include "darts/seam_repair.hpp"

#include "core/stop_request.hpp"
#include "darts/dart_geometry.hpp"
#include "darts/input_checks.hpp"
#include "planar/box_grid.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace gw {

namespace {

// Edges are taken as cut edges within this many seam tolerances of the polyline, loose enough
// for the rounding of a split that placed the seam vertices on it.
constexpr double kCutEdgeToleranceFactor = 16.0;

SeamRepair unchanged(const Vertices &vertices, const Faces &faces, const Points2 &projected,
                     const EdgeKeySet &cut_edge_keys) {
    return {vertices, faces, projected, cut_edge_keys, 0};
}

// The segments filed by the cells of a uniform grid that their boxes, grown by twice the
// tolerance, overlap. An edge can lie on a segment only if its first end is within the
// tolerance of it, so it is measured against the segments of that end's cell alone: the same
// answer as measuring it against all of them, without a cost of edges × segments.
class SegmentCells {
public:
    SegmentCells(const std::vector<Segment2> &segments, double tolerance) : all_(segments) {
        if (segments.empty() || !std::isfinite(tolerance))
            return;
        std::vector<BoxGrid::Box> boxes;
        boxes.reserve(segments.size());
        for (const auto &[a, b] : segments) {
            const double scale =
                std::max({std::abs(a.x()), std::abs(a.y()), std::abs(b.x()), std::abs(b.y())});
            const double grow = 2.0 * tolerance + 1e-9 * scale;
            boxes.push_back({std::min(a.x(), b.x()) - grow, std::min(a.y(), b.y()) - grow,
                             std::max(a.x(), b.x()) + grow, std::max(a.y(), b.y()) + grow});
        }
        cells_ = BoxGrid(boxes); // empty (all measured) when a box is not finite
    }

    /// The segments that `p` can be within the tolerance of (all of them without a grid).
    const std::vector<Segment2> &near(const Vec2 &p) {
        if (cells_.empty())
            return all_;
        nearby_.clear();
        const double x = (p.x() - cells_.x0()) / cells_.cell();
        const double y = (p.y() - cells_.y0()) / cells_.cell();
        if (x >= 0.0 && y >= 0.0 && x < static_cast<double>(cells_.columns()) &&
            y < static_cast<double>(cells_.rows()))
            for (const std::size_t i : cells_.in_cell(static_cast<long>(x), static_cast<long>(y)))
                nearby_.push_back(all_[i]);
        return nearby_;
    }

private:
    const std::vector<Segment2> &all_;
    BoxGrid cells_;
    std::vector<Segment2> nearby_;
};

// Only edges that were cut before the repair (by the vertices they copy) can be cut after it:
// found by distance alone, every edge near the line would be, such as a line of vertices next
// to a parallel seam, and thin faces between would become islands of their own.
EdgeKeySet cut_edges_on_polyline(const Faces &faces, const Points2 &projected,
                                 const std::vector<Segment2> &segments, double tolerance,
                                 const EdgeKeySet &cut_before, Index vertex_count,
                                 const std::vector<Index> &copied) {
    const auto original = [&](Index v) {
        return v < vertex_count ? v : copied[static_cast<std::size_t>(v - vertex_count)];
    };
    EdgeKeySet keys;
    SegmentCells cells(segments, tolerance);
    for (Index f = 0; f < faces.rows(); ++f)
        for (int k = 0; k < 3; ++k) {
            if (k == 0 && f % 256 == 0)
                throw_if_stopped();
            const Index a = faces(f, k);
            const Index b = faces(f, (k + 1) % 3);
            if (cut_before.count(EdgeKey::of(original(a), original(b))) == 0)
                continue;
            const Vec2 pa = projected.row(a).transpose();
            if (edge_on_any_segment(pa, projected.row(b).transpose(), cells.near(pa), tolerance))
                keys.insert(EdgeKey::of(a, b));
        }
    return keys;
}

} // namespace

SeamRepair repair_dart_seam_vertices(const Vertices &vertices, const Faces &faces,
                                     const Points2 &projected, const EdgeKeySet &cut_edge_keys,
                                     const std::vector<Segment2> &cut_segments_2d) {
    constexpr const char *kStep = "dart seam repair";
    require_rows(projected.rows(), vertices.rows(), kStep, "projected");
    require_face_indices(faces, vertices.rows(), kStep);
    if (cut_edge_keys.empty() || cut_segments_2d.empty())
        return unchanged(vertices, faces, projected, cut_edge_keys);

    const double tolerance = seam_tolerance(projected);
    const Index vertex_count = vertices.rows();
    // Copies take only their original's faces and are never seam vertices themselves, so the
    // faces around every original vertex stay those of the input.
    const VertexFaces around = vertex_faces(faces, vertex_count);

    Faces repaired = faces;
    std::vector<Index> copied; // the vertices that got a copy, ascending
    const DartProgress progress_of(cut_segments_2d);
    const DartSides dart_sides(cut_segments_2d);
    std::size_t visited = 0;
    for (const auto &group : seam_groups(projected, cut_edge_keys, tolerance)) {
        if (++visited % 256 == 0)
            throw_if_stopped();
        if (group.size() != 1)
            continue;
        const Index v = group.front();
        if (progress_of(projected.row(v).transpose()) >= kDartTipProgress)
            continue;
        std::vector<Index> negative;
        bool has_positive = false;
        for (const Index *f = around.begin(v); f != around.end(v); ++f) {
            const double side = dart_sides.signed_side(face_plane_centroid(projected, faces, *f));
            if (side > tolerance)
                has_positive = true;
            else if (side < -tolerance)
                negative.push_back(*f);
        }
        if (!has_positive || negative.empty())
            continue;
        const Index copy = vertex_count + static_cast<Index>(copied.size());
        for (const Index f : negative)
            for (int k = 0; k < 3; ++k)
                if (repaired(f, k) == v)
                    repaired(f, k) = copy;
        copied.push_back(v);
    }
    if (copied.empty())
        return unchanged(vertices, faces, projected, cut_edge_keys);

    const auto added = static_cast<Index>(copied.size());
    SeamRepair out;
    out.vertices.resize(vertex_count + added, 3);
    out.vertices.topRows(vertex_count) = vertices.topRows(vertex_count);
    out.projected.resize(vertex_count + added, 2);
    out.projected.topRows(vertex_count) = projected.topRows(vertex_count);
    for (Index i = 0; i < added; ++i) {
        out.vertices.row(vertex_count + i) = vertices.row(copied[static_cast<std::size_t>(i)]);
        out.projected.row(vertex_count + i) = projected.row(copied[static_cast<std::size_t>(i)]);
    }
    out.faces = std::move(repaired);
    out.cut_edge_keys = cut_edges_on_polyline(out.faces, out.projected, cut_segments_2d,
                                              kCutEdgeToleranceFactor * tolerance, cut_edge_keys,
                                              vertex_count, copied);
    out.duplicated_vertex_count = added;
    return out;
}

} // namespace gw
