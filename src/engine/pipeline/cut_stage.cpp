#include "pipeline/cut_stage.hpp"

#include <algorithm>
#include <stdexcept>

namespace gw {

namespace {

const DoubleArray &readable(const RawPoint &point) {
    if (!point.unreadable.empty())
        throw std::runtime_error(point.unreadable);
    return point.array;
}

bool is_vector_of(const DoubleArray &array, std::size_t size) {
    return array.shape.size() == 1 && array.shape[0] == size;
}

struct PolylineSegments {
    std::vector<std::pair<Vec3, Vec3>> segments_3d;
    std::vector<Segment2> segments_2d;
};

PolylineSegments read_polylines(const std::vector<CutPolyline> &polylines) {
    PolylineSegments out;
    for (const CutPolyline &polyline : polylines) {
        if (!polyline.points || polyline.points->size() < 2)
            continue;
        const auto &points = *polyline.points;
        const bool has_planes =
            polyline.plane_points && polyline.plane_points->size() == points.size();
        for (std::size_t i = 1; i < points.size(); ++i) {
            const DoubleArray &a = readable(points[i - 1]);
            const DoubleArray &b = readable(points[i]);
            if (!is_vector_of(a, 3) || !is_vector_of(b, 3))
                continue;
            out.segments_3d.emplace_back(Vec3(a.values[0], a.values[1], a.values[2]),
                                         Vec3(b.values[0], b.values[1], b.values[2]));
            if (!has_planes)
                continue;
            const DoubleArray &pa = readable((*polyline.plane_points)[i - 1]);
            const DoubleArray &pb = readable((*polyline.plane_points)[i]);
            if (is_vector_of(pa, 2) && is_vector_of(pb, 2))
                out.segments_2d.emplace_back(Vec2(pa.values[0], pa.values[1]),
                                             Vec2(pb.values[0], pb.values[1]));
        }
    }
    return out;
}

EdgeKeySet precut_edge_keys(const std::vector<CutEdgeEntry> &entries, Index vertex_count) {
    EdgeKeySet keys;
    for (const CutEdgeEntry &entry : entries) {
        if (!entry.is_pair)
            continue;
        if (!entry.unreadable.empty())
            throw std::runtime_error(entry.unreadable);
        const bool inside =
            entry.a >= 0 && entry.a < vertex_count && entry.b >= 0 && entry.b < vertex_count;
        if (inside && entry.a != entry.b)
            keys.insert(EdgeKey::of(entry.a, entry.b));
    }
    return keys;
}

} // namespace

CutPreparation prepare_cuts(const CutRequest &request, bool precut, Vertices vertices,
                            Faces faces, Points2 projected, const Fields &cleanup,
                            const LogSink &log) {
    PolylineSegments segments = read_polylines(request.polylines);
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
        out.cut_edge_keys = precut_edge_keys(request.edges, vertex_count);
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
                               const EdgeKeySet &, const std::vector<Segment2> &,
                               const LogSink &) {
    return {uv, std::nullopt, {}};
}

void emit_island_with_wedge(const Points2 &uv, const Faces &faces, const DartWedge &, Index,
                            double, PatternOutput &output, const LogSink &) {
    for (Index f = 0; f < faces.rows(); ++f)
        output.add_triangle(uv.row(faces(f, 0)).transpose(), uv.row(faces(f, 1)).transpose(),
                            uv.row(faces(f, 2)).transpose());
}

Fields dart_opening_summary(const std::vector<double> &gaps) {
    if (gaps.empty())
        return {{"pairedEdgeCount", Index{0}},
                {"minGap", 0.0},
                {"meanGap", 0.0},
                {"maxGap", 0.0}};
    double sum = 0.0;
    for (const double g : gaps)
        sum += g;
    return {{"pairedEdgeCount", static_cast<Index>(gaps.size())},
            {"minGap", *std::min_element(gaps.begin(), gaps.end())},
            {"meanGap", sum / static_cast<double>(gaps.size())},
            {"maxGap", *std::max_element(gaps.begin(), gaps.end())}};
}

} // namespace gw
