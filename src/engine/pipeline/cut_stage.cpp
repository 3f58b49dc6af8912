/*
 * Prepares the cuts of an unwrap and treats the darts they leave on flattened islands.
 * prepare_cuts turns drawn lines into segments, takes ready-made cut edges or subdivides the mesh,
 * and repairs the dart seams; its edge keys must stay numbered like the faces returned with them.
 * On flat points, treat_island_darts widens a dart that is too narrow at its mouth and measures
 * the wedge and gaps. emit_island_with_wedge removes such a wedge and writes the rest to the
 * output, where the island's points must already stand.
 */
#include "pipeline/cut_stage.hpp"

#include "core/errors.hpp"
#include "core/tolerance.hpp"
#include "cuts/subdivide.hpp"
#include "darts/dart_geometry.hpp"
#include "darts/dart_opening.hpp"
#include "darts/seam_repair.hpp"
#include "darts/wedge_clipping.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace gw {

namespace {

EdgeKeySet precut_edge_keys(const std::vector<std::array<Index, 2>> &pairs, Index vertex_count) {
    EdgeKeySet keys;
    for (const auto &[a, b] : pairs) {
        // Pairs outside the mesh or joining a vertex to itself are dropped without an error: with
        // 10 vertices, (3, 4) is kept while (3, 10) and (4, 4) are not.
        const bool inside = a >= 0 && a < vertex_count && b >= 0 && b < vertex_count;
        if (inside && a != b)
            keys.insert(EdgeKey::of(a, b));
    }
    return keys;
}

// The mean of `values`, 0.0 for none.
double mean_of(const std::vector<double> &values) {
    if (values.empty())
        return 0.0;
    double sum = 0.0;
    for (const double v : values)
        sum += v;
    return sum / static_cast<double>(values.size());
}

// The gaps near the dart's mouth: those within kMouthProgress of it, or else the gaps of the
// first ⌈kMouthProgress · n⌉ entries (at least one) by progress.
std::vector<double> mouth_gaps(const std::vector<DartOpeningSample> &profile) {
    constexpr double kMouthProgress = 0.15;
    std::vector<double> gaps;
    for (const DartOpeningSample &sample : profile)
        if (sample.progress <= kMouthProgress)
            gaps.push_back(sample.gap);
    if (!gaps.empty() || profile.empty())
        return gaps;
    // Reached only when no sample lies within kMouthProgress. The stable sort keeps samples of
    // equal progress in profile order, so the choice among them is repeatable.
    std::vector<DartOpeningSample> by_progress = profile;
    std::stable_sort(by_progress.begin(), by_progress.end(),
                     [](const DartOpeningSample &l, const DartOpeningSample &r) {
                         return l.progress < r.progress;
                     });
    // Rounding up keeps short profiles represented: 5 samples give ⌈0.75⌉ = 1 gap and 10 give
    // ⌈1.5⌉ = 2.
    const auto count =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(
                                     kMouthProgress * static_cast<double>(by_progress.size()))));
    for (std::size_t i = 0; i < count && i < by_progress.size(); ++i)
        gaps.push_back(by_progress[i].gap);
    return gaps;
}

} // namespace

// Builds two parallel lists: entry i of segments_2d is the plane image of entry i of segments_3d.
// A line of n points gives n − 1 segments, and one with fewer than two points gives none.
PolylineSegments polyline_segments(const CutInput &cuts, const Vertices &vertices) {
    PolylineSegments segments;
    for (const CutPolyline &polyline : cuts.polylines) {
        const auto &points = polyline.points;
        ENGINE_ASSERT(!polyline.plane_points || polyline.plane_points->size() == points.size());
        for (std::size_t i = 1; i < points.size(); ++i) {
            segments.segments_3d.emplace_back(points[i - 1], points[i]);
            if (polyline.plane_points)
                segments.segments_2d.emplace_back((*polyline.plane_points)[i - 1],
                                                  (*polyline.plane_points)[i]);
        }
    }
    // The lengths differ when, say, a line of 3 points has plane points and a line of 2 has none:
    // 2 plane segments against 3 in space. Filling in only the missing one would break the pairing
    // and mix two coordinate frames.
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
    return segments;
}

void log_cut_input(const PolylineSegments &segments, CutMode mode, const LogSink &log) {
    Fields input_line = {{"cut_segments", static_cast<Index>(segments.segments_3d.size())},
                         {"cut_segments_2d", static_cast<Index>(segments.segments_2d.size())}};
    if (mode == CutMode::surface)
        input_line.push_back({"mode", "surface"});
    emit(log, "cuts.input", input_line);
}

// The arrays are replaced stage by stage, and cut_edge_keys must be replaced with them because the
// keys hold vertex numbers. edge_table describes the faces as passed in, so it is handed on only
// if neither the subdivision nor the repair changed them.
CutPreparation prepare_cuts(const CutInput &cuts, bool precut, Vertices vertices, Faces faces,
                            Points2 projected, const ComponentCleanup &cleanup, const LogSink &log,
                            std::optional<FaceEdgeTable> edge_table) {
    PolylineSegments segments = polyline_segments(cuts, vertices);
    const auto segment_count = static_cast<Index>(segments.segments_3d.size());
    log_cut_input(segments, cuts.mode, log);

    CutPreparation out;
    const Index vertex_count = vertices.rows();
    const Index face_count = faces.rows();
    if (precut) {
        out.cut_edge_keys = precut_edge_keys(cuts.precut_edges, vertex_count);
        out.mesh_cut = {.input_vertex_count = vertex_count,
                        .input_face_count = face_count,
                        .output_vertex_count = vertex_count,
                        .output_face_count = face_count,
                        .cut_edge_count = static_cast<Index>(out.cut_edge_keys.size()),
                        .reused_precut_mesh = true};
    } else {
        // Without segments the subdivision hands the faces back as they came; with them the
        // faces change, and their old table goes before the subdivision needs the room.
        if (!segments.segments_2d.empty())
            edge_table.reset();
        SubdividedMesh cut =
            subdivide_mesh_by_cut_segments(vertices, faces, projected, segments.segments_2d, log);
        vertices = std::move(cut.vertices);
        faces = std::move(cut.faces);
        projected = std::move(cut.projected);
        out.cut_edge_keys = std::move(cut.cut_edge_keys);
        out.mesh_cut = std::move(cut.mesh_cut);
    }
    // The repair runs on precut meshes too. Its arrays are taken over only when it duplicated a
    // vertex; otherwise the current ones stay.
    SeamRepair repaired = repair_dart_seam_vertices(vertices, faces, projected, out.cut_edge_keys,
                                                    segments.segments_2d);
    // Duplicated vertices change corner indices in the faces, which would leave the table out of
    // step with them.
    if (repaired.duplicated_vertex_count == 0)
        out.edge_table = std::move(edge_table);
    if (repaired.duplicated_vertex_count > 0) {
        vertices = std::move(repaired.vertices);
        faces = std::move(repaired.faces);
        projected = std::move(repaired.projected);
        out.cut_edge_keys = std::move(repaired.cut_edge_keys);
    }
    // Both branches above assign the whole record, so these fields are set after them. Its output
    // counts date from before the repair, whose added vertices are counted separately here.
    out.mesh_cut.seam_repair_duplicated_vertex_count = repaired.duplicated_vertex_count;
    out.mesh_cut.component_cleanup = cleanup;
    emit(log, "mesh.subdivided_for_cuts", record_fields(out.mesh_cut));

    out.vertices = std::move(vertices);
    out.faces = std::move(faces);
    out.projected = std::move(projected);
    out.cut_segments_2d = std::move(segments.segments_2d);
    out.cut_segment_count = segment_count;
    return out;
}

// The profile is measured on the points as flattened and decides whether to open the dart. The
// wedge and gaps are measured afterwards, on the points actually returned.
IslandDarts treat_island_darts(const Points2 &flat_uv, const Faces &faces, const Points2 &projected,
                               const EdgeKeySet &island_cut_keys, const MeasuredDart &line,
                               std::string_view method_label, const LogSink &log) {
    // An island no cut touches has no dart: skip the measuring altogether.
    if (island_cut_keys.empty())
        return {flat_uv, std::nullopt, {}};

    Points2 uv = flat_uv;
    const std::vector<DartOpeningSample> profile =
        dart_opening_profile(uv, projected, island_cut_keys, line);
    std::vector<double> natural_gaps;
    natural_gaps.reserve(profile.size());
    for (const DartOpeningSample &sample : profile)
        natural_gaps.push_back(sample.gap);
    const double natural_mouth_gap = mean_of(mouth_gaps(profile));
    const double target = target_dart_mouth_width(line.length);
    // The tolerance is 3% of the target but at least 0.0001. With a target of 10 it is 0.3: a
    // mouth gap of 9.6 is opened, since 9.9 < 10, while 9.8 is kept, since 10.1 is not. A mouth
    // wider than the target is not narrowed.
    const double tolerance = std::max(target * 0.03, 0.0001);
    // Without a pair of edges facing each other across the cut, the island holds one bank
    // only (a cut that runs through separates the banks into islands of their own): there is
    // no dart here to open, and opening would bend that bank out of shape.
    if (!profile.empty() && natural_mouth_gap + tolerance < target) {
        uv = apply_dart_opening_to_uv(uv, faces, projected, island_cut_keys, line, method_label,
                                      natural_mouth_gap, log);
    } else {
        // This branch also covers an island without paired edges; paired_edges and both gaps are
        // then logged as 0.
        emit(log, "dart.opening_preserved",
             {{"label", std::string(method_label)},
              {"paired_edges", static_cast<Index>(profile.size())},
              {"mean_gap", mean_of(natural_gaps)},
              {"mouth_gap", natural_mouth_gap},
              {"target_mouth_gap", target},
              {"tolerance", tolerance}});
    }
    std::optional<DartWedge> wedge = dart_wedge_triangle(uv, projected, island_cut_keys, line);
    std::vector<double> gaps = dart_opening_distances(uv, projected, island_cut_keys);
    return {std::move(uv), wedge, std::move(gaps)};
}

// Entries of triangles and source_faces belong together: a source of zero or more names an
// untouched island face, a negative one marks a piece cut anew. The sign of orientation sets the
// winding of those pieces, and 0 leaves them as they come.
void append_clipped_triangles(const WedgeClip &clip, const Faces &faces, Index first_point,
                              double orientation, PatternOutput &output) {
    // A triangle the clip left alone holds the island's own points: refer to them rather
    // than adding three equal ones (the answer lists the same coordinates either way).
    for (std::size_t i = 0; i < clip.triangles.size(); ++i) {
        const Index f = clip.source_faces[i];
        if (f >= 0) {
            // Adding first_point turns island numbers into output numbers: with 100, face (0, 4,
            // 7) becomes (100, 104, 107).
            output.triangles.push_back(
                {first_point + faces(f, 0), first_point + faces(f, 1), first_point + faces(f, 2)});
            continue;
        }
        // Pieces of clipped faces come in whatever turn the triangulation gave them.
        const Triangle2 &t = clip.triangles[i];
        // Twice the signed area: (0, 0), (0, 1), (1, 0) gives 0·0 − 1·1 = −1. With a positive
        // orientation the last two corners are then swapped, which makes the turn +1.
        const double turn =
            (t[1] - t[0]).x() * (t[2] - t[0]).y() - (t[1] - t[0]).y() * (t[2] - t[0]).x();
        if (turn * orientation < 0)
            output.add_triangle(t[0], t[2], t[1]);
        else
            output.add_triangle(t[0], t[1], t[2]);
    }
}

void emit_island_with_wedge(const Points2 &uv, const Faces &faces, const DartWedge &wedge,
                            Index island_index, Index first_point, double diagonal,
                            PatternOutput &output, const LogSink &log) {
    // The island's points must stand as one block from first_point on, in the order of uv, because
    // untouched triangles refer to them by number.
    ENGINE_ASSERT(first_point >= 0 &&
                  first_point + uv.rows() <= static_cast<Index>(output.points.size()));
    const WedgeClip clip = triangle_soup_minus_dart_wedge(uv, faces, wedge);
    append_clipped_triangles(clip, faces, first_point, 0.0, output);
    // Outline edges along the wedge's two sides are where the dart is sewn: cut edges.
    const double tolerance = kWedgeSideTolerance.of(diagonal);
    // wedge[1] is the corner both sides share. The third side, from wedge[2] back to wedge[0], is
    // left out of the test because nothing is sewn along the open mouth.
    const std::vector<Segment2> sides = {{wedge[0], wedge[1]}, {wedge[1], wedge[2]}};
    for (const auto &[from, to] : clip.boundary_edges) {
        const std::array<Index, 2> edge = output.add_edge(from, to);
        // Testing the midpoint keeps out edges that merely touch a side: one of length 2 standing
        // at right angles to it has its midpoint 1 away.
        if (dart_distance((from + to) / 2.0, sides) <= tolerance)
            output.cut_edges.push_back(edge);
    }
    emit(log, "dart.wedge_clipped",
         {{"component_index", island_index},
          {"intersected_faces", clip.clipped_face_count},
          {"output_triangles", static_cast<Index>(clip.triangles.size())},
          {"boundary_edges", static_cast<Index>(clip.boundary_edges.size())}});
}

DartOpeningSummary dart_opening_summary(const std::vector<double> &gaps) {
    // An empty list has no smallest or largest element to dereference, so it gets the default
    // summary. Gaps of 1, 2 and 6 give 1, 3 and 6.
    if (gaps.empty())
        return {};
    return {.paired_edge_count = static_cast<Index>(gaps.size()),
            .min_gap = *std::min_element(gaps.begin(), gaps.end()),
            .mean_gap = mean_of(gaps),
            .max_gap = *std::max_element(gaps.begin(), gaps.end())};
}

} // namespace gw
