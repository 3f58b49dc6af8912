#include "darts/seam_repair.hpp"

#include "core/stop_request.hpp"
#include "darts/dart_geometry.hpp"
#include "darts/input_checks.hpp"

namespace gw {

namespace {

// Edges are taken as cut edges within this many seam tolerances of the polyline, loose enough
// for the rounding of a split that placed the seam vertices on it.
constexpr double kCutEdgeToleranceFactor = 16.0;

SeamRepair unchanged(const Vertices &vertices, const Faces &faces, const Points2 &projected,
                     const EdgeKeySet &cut_edge_keys) {
    return {vertices, faces, projected, cut_edge_keys, 0, {{"duplicatedVertices", Index{0}}}};
}

EdgeKeySet cut_edges_on_polyline(const Faces &faces, const Points2 &projected,
                                 const std::vector<Segment2> &segments, double tolerance) {
    EdgeKeySet keys;
    for (Index f = 0; f < faces.rows(); ++f)
        for (int k = 0; k < 3; ++k) {
            if (k == 0 && f % 256 == 0) // each edge is measured against every segment
                throw_if_stopped();
            const Index a = faces(f, k);
            const Index b = faces(f, (k + 1) % 3);
            if (edge_on_any_segment(projected.row(a).transpose(), projected.row(b).transpose(),
                                    segments, tolerance))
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
    std::size_t visited = 0;
    for (const auto &group : seam_groups(projected, cut_edge_keys, tolerance)) {
        if (++visited % 256 == 0)
            throw_if_stopped();
        if (group.size() != 1)
            continue;
        const Index v = group.front();
        if (dart_progress(projected.row(v).transpose(), cut_segments_2d) >= kDartTipProgress)
            continue;
        std::vector<Index> negative;
        bool has_positive = false;
        for (const Index *f = around.begin(v); f != around.end(v); ++f) {
            const double side =
                dart_signed_side(face_plane_centroid(projected, faces, *f), cut_segments_2d);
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
                                              kCutEdgeToleranceFactor * tolerance);
    out.duplicated_vertex_count = added;
    out.record = {{"duplicatedVertices", added}};
    return out;
}

} // namespace gw
