#include "pipeline/cut_stage.hpp"

#include <algorithm>

namespace gw {

namespace {

struct PolylineSegments {
    std::vector<std::pair<Vec3, Vec3>> segments_3d;
    std::vector<Segment2> segments_2d;
};

PolylineSegments polyline_segments(const std::vector<CutPolyline> &polylines) {
    PolylineSegments out;
    for (const CutPolyline &polyline : polylines) {
        const auto &points = polyline.points;
        ENGINE_ASSERT(!polyline.plane_points || polyline.plane_points->size() == points.size());
        for (std::size_t i = 1; i < points.size(); ++i) {
            out.segments_3d.emplace_back(points[i - 1], points[i]);
            if (polyline.plane_points)
                out.segments_2d.emplace_back((*polyline.plane_points)[i - 1],
                                             (*polyline.plane_points)[i]);
        }
    }
    return out;
}

EdgeKeySet precut_edge_keys(const std::vector<std::array<Index, 2>> &pairs, Index vertex_count) {
    EdgeKeySet keys;
    for (const auto &[a, b] : pairs) {
        const bool inside = a >= 0 && a < vertex_count && b >= 0 && b < vertex_count;
        if (inside && a != b)
            keys.insert(EdgeKey::of(a, b));
    }
    return keys;
}

} // namespace

CutPreparation prepare_cuts(const CutInput &cuts, bool precut, Vertices vertices, Faces faces,
                            Points2 projected, const Fields &cleanup, const LogSink &log) {
    // The caller reads the whole request before the pipeline runs. A point it could not read
    // fails the request here, where the points are first needed, so that the log shows the
    // surface preparation before the failure, as for any failure of this step.
    if (cuts.unreadable_polylines)
        throw *cuts.unreadable_polylines;
    PolylineSegments segments = polyline_segments(cuts.polylines);
    if (!segments.segments_3d.empty() &&
        segments.segments_2d.size() != segments.segments_3d.size()) {
        // Some polyline lacks usable plane points: place every segment in the best-fit plane
        // of the current vertices instead.
        const LocalProjection plane = local_projection(vertices);
        const auto to_plane = [&](const Vec3 &p) -> Vec2 {
            const Vec3 c = p - plane.centre;
            return {c.dot(plane.axes.row(0).transpose()), c.dot(plane.axes.row(1).transpose())};
        };
        segments.segments_2d.clear();
        for (const auto &[start, end] : segments.segments_3d)
            segments.segments_2d.emplace_back(to_plane(start), to_plane(end));
    }
    const auto segment_count = static_cast<Index>(segments.segments_3d.size());
    emit(log, "cuts.input",
         {{"cut_segments", segment_count},
          {"cut_segments_2d", static_cast<Index>(segments.segments_2d.size())}});

    CutPreparation out;
    const Index vertex_count = vertices.rows();
    const Index face_count = faces.rows();
    if (precut) {
        // Likewise an unreadable pair fails only a precut request, after "cuts.input".
        if (cuts.unreadable_precut_edges)
            throw *cuts.unreadable_precut_edges;
        out.cut_edge_keys = precut_edge_keys(cuts.precut_edges, vertex_count);
        out.mesh_cut = {{"inputVertices", vertex_count},
                        {"inputFaces", face_count},
                        {"outputVertices", vertex_count},
                        {"outputFaces", face_count},
                        {"splitFaces", Index{0}},
                        {"cutEdges", static_cast<Index>(out.cut_edge_keys.size())},
                        {"cutMeshDuplicatedVertices", Index{0}},
                        {"reusedPrecutMesh", true}};
    } else {
        // Splitting the mesh along the drawn segments is not done yet: the mesh stays whole.
        out.mesh_cut = {{"inputVertices", vertex_count},
                        {"inputFaces", face_count},
                        {"outputVertices", vertex_count},
                        {"outputFaces", face_count},
                        {"splitFaces", Index{0}},
                        {"cutEdges", Index{0}},
                        {"cutMeshDuplicatedVertices", Index{0}}};
    }
    out.mesh_cut.push_back({"dartSeamRepair", Fields{{"duplicatedVertices", Index{0}}}});
    out.mesh_cut.push_back({"componentCleanup", cleanup});
    emit(log, "mesh.subdivided_for_cuts", out.mesh_cut);

    out.vertices = std::move(vertices);
    out.faces = std::move(faces);
    out.projected = std::move(projected);
    out.cut_segments_2d = std::move(segments.segments_2d);
    out.cut_segment_count = segment_count;
    return out;
}

IslandDarts treat_island_darts(const Points2 &uv, const Faces &, const Points2 &,
                               const EdgeKeySet &, const std::vector<Segment2> &, const LogSink &) {
    return {uv, std::nullopt, {}};
}

void emit_island_with_wedge(const Points2 &uv, const Faces &faces, const DartWedge &, Index, double,
                            PatternOutput &output, const LogSink &) {
    for (Index f = 0; f < faces.rows(); ++f)
        output.add_triangle(uv.row(faces(f, 0)).transpose(), uv.row(faces(f, 1)).transpose(),
                            uv.row(faces(f, 2)).transpose());
}

Fields dart_opening_summary(const std::vector<double> &gaps) {
    if (gaps.empty())
        return {{"pairedEdgeCount", Index{0}}, {"minGap", 0.0}, {"meanGap", 0.0}, {"maxGap", 0.0}};
    double sum = 0.0;
    for (const double g : gaps)
        sum += g;
    return {{"pairedEdgeCount", static_cast<Index>(gaps.size())},
            {"minGap", *std::min_element(gaps.begin(), gaps.end())},
            {"meanGap", sum / static_cast<double>(gaps.size())},
            {"maxGap", *std::max_element(gaps.begin(), gaps.end())}};
}

} // namespace gw
