#include "darts/seam_repair.hpp"

#include "core/stop_request.hpp"
#include "darts/dart_geometry.hpp"
#include "darts/input_checks.hpp"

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
    return {vertices, faces, projected, cut_edge_keys, 0, {{"duplicatedVertices", Index{0}}}};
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
        std::vector<std::array<double, 4>> boxes;
        boxes.reserve(segments.size());
        std::array<double, 4> whole = {kInf, kInf, -kInf, -kInf};
        double extents = 0.0;
        for (const auto &[a, b] : segments) {
            const double scale =
                std::max({std::abs(a.x()), std::abs(a.y()), std::abs(b.x()), std::abs(b.y())});
            const double grow = 2.0 * tolerance + 1e-9 * scale;
            const std::array<double, 4> box = {
                std::min(a.x(), b.x()) - grow, std::min(a.y(), b.y()) - grow,
                std::max(a.x(), b.x()) + grow, std::max(a.y(), b.y()) + grow};
            for (const double v : box)
                if (!std::isfinite(v))
                    return; // measured against all of them
            whole = {std::min(whole[0], box[0]), std::min(whole[1], box[1]),
                     std::max(whole[2], box[2]), std::max(whole[3], box[3])};
            extents += std::max(box[2] - box[0], box[3] - box[1]);
            boxes.push_back(box);
        }
        const double width = whole[2] - whole[0], height = whole[3] - whole[1];
        cell_ = std::max({extents / static_cast<double>(boxes.size()), width / kMaxCellsPerAxis,
                          height / kMaxCellsPerAxis});
        if (!(cell_ > 0.0) || !std::isfinite(cell_))
            return;
        x0_ = whole[0];
        y0_ = whole[1];
        // A few long segments among many short ones would each be filed in a great many small
        // cells: the cells grow until the filing stays within a few entries a segment.
        const std::size_t most_entries = std::max<std::size_t>(8 * boxes.size(), 1 << 20);
        std::vector<std::array<std::size_t, 4>> spans(boxes.size());
        for (;;) {
            nx_ = static_cast<std::size_t>(width / cell_) + 1;
            ny_ = static_cast<std::size_t>(height / cell_) + 1;
            std::size_t entries = 0;
            for (std::size_t s = 0; s < boxes.size(); ++s) {
                spans[s] = {column(boxes[s][0]), row(boxes[s][1]), column(boxes[s][2]),
                            row(boxes[s][3])};
                entries += (spans[s][2] - spans[s][0] + 1) * (spans[s][3] - spans[s][1] + 1);
            }
            if (entries <= most_entries || (nx_ == 1 && ny_ == 1))
                break;
            cell_ *= 2.0;
        }
        offsets_.assign(nx_ * ny_ + 1, 0);
        for (std::size_t s = 0; s < boxes.size(); ++s)
            for_cells(spans[s], [&](std::size_t c) { ++offsets_[c + 1]; });
        for (std::size_t c = 0; c + 1 < offsets_.size(); ++c)
            offsets_[c + 1] += offsets_[c];
        filed_.resize(offsets_.back());
        std::vector<std::size_t> fill(offsets_.begin(), offsets_.end() - 1);
        for (std::size_t s = 0; s < boxes.size(); ++s)
            for_cells(spans[s], [&](std::size_t c) { filed_[fill[c]++] = s; });
        gridded_ = true;
    }

    /// The segments that `p` can be within the tolerance of (all of them without a grid).
    const std::vector<Segment2> &near(const Vec2 &p) {
        if (!gridded_)
            return all_;
        nearby_.clear();
        const double x = (p.x() - x0_) / cell_, y = (p.y() - y0_) / cell_;
        if (x >= 0.0 && y >= 0.0 && x < static_cast<double>(nx_) && y < static_cast<double>(ny_)) {
            const std::size_t c = static_cast<std::size_t>(y) * nx_ + static_cast<std::size_t>(x);
            for (std::size_t i = offsets_[c]; i < offsets_[c + 1]; ++i)
                nearby_.push_back(all_[filed_[i]]);
        }
        return nearby_;
    }

private:
    static constexpr double kInf = std::numeric_limits<double>::infinity();
    static constexpr double kMaxCellsPerAxis = 1024.0;

    std::size_t column(double x) const {
        return std::min(static_cast<std::size_t>((x - x0_) / cell_), nx_ - 1);
    }
    std::size_t row(double y) const {
        return std::min(static_cast<std::size_t>((y - y0_) / cell_), ny_ - 1);
    }
    template <typename Visit> void for_cells(const std::array<std::size_t, 4> &span, Visit visit) {
        for (std::size_t y = span[1]; y <= span[3]; ++y)
            for (std::size_t x = span[0]; x <= span[2]; ++x)
                visit(y * nx_ + x);
    }

    const std::vector<Segment2> &all_;
    bool gridded_ = false;
    double x0_ = 0.0, y0_ = 0.0, cell_ = 1.0;
    std::size_t nx_ = 0, ny_ = 0;
    std::vector<std::size_t> offsets_;
    std::vector<std::size_t> filed_; ///< segment indices, cell by cell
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
    out.record = {{"duplicatedVertices", added}};
    return out;
}

} // namespace gw
