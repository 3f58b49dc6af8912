/*
 * Cuts a region open along drawn lines and gathers the mesh, plane points and counts for the
 * answer. Both modes start from weld_cut_region; the plane mode then hands plane segments to the
 * subdivision, while the surface mode walks the lines over the 3-D faces and opens the mesh
 * itself. Three vertex numberings follow one another on the surface path (primary, split, opened),
 * and an array must be read with indices of its own numbering. The welded arrays stay beside the
 * primary component because faces named by the client are traced through them.
 */
#include "pipeline/cut_pattern_mesh.hpp"

#include "core/errors.hpp"
#include "core/tolerance.hpp"
#include "cuts/subdivide.hpp"
#include "mesh/components.hpp"
#include "mesh/cut_mesh.hpp"
#include "mesh/weld_vertices.hpp"
#include "planar/primitives.hpp"

#include <Eigen/Geometry>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace gw {

namespace {

// The faces of the primary component by their sorted corners.
using CornerKey = std::array<Index, 3>;

// Sorting makes the key independent of winding and starting corner: (7, 2, 5) and (5, 7, 2) both
// become (2, 5, 7).
CornerKey corner_key(Index a, Index b, Index c) {
    CornerKey key{a, b, c};
    std::sort(key.begin(), key.end());
    return key;
}

// Rewrites the faces the client named for its points (indices into the request's faces) as
// faces of the primary component; a face the weld or the component cleanup dropped becomes −1.
std::vector<SurfacePolyline> lines_on_primary(const CutMeshInput &input, const WeldedMesh &welded,
                                              const PrimaryComponent &primary) {
    std::vector<SurfacePolyline> lines = input.surface_polylines;
    bool any_named = false;
    for (const SurfacePolyline &line : lines)
        for (const Index f : line.faces)
            any_named = any_named || f >= 0;
    if (!any_named)
        return lines;
    if (primary.faces.rows() == 0) { // nothing survived the weld: no face to name
        for (SurfacePolyline &line : lines)
            std::fill(line.faces.begin(), line.faces.end(), Index{-1});
        return lines;
    }
    // The primary component keeps the welded vertices it uses in ascending order, unchanged.
    std::vector<Index> primary_of(static_cast<std::size_t>(welded.vertices.rows()), -1);
    // Both lists are walked once, and p advances only on a match. Welded vertices A, B, C, D with
    // a component of A, C, D give 0, −1, 1, 2. The comparison is exact, so a single altered
    // coordinate would stop p there and leave the later vertices at −1.
    for (Index w = 0, p = 0; w < welded.vertices.rows() && p < primary.vertices.rows(); ++w)
        if (welded.vertices.row(w) == primary.vertices.row(p))
            primary_of[static_cast<std::size_t>(w)] = p++;
    std::map<CornerKey, Index> face_of;
    // Going down from the last face lets the lowest index win when two faces have the same three
    // corners.
    for (Index f = primary.faces.rows() - 1; f >= 0; --f)
        face_of[corner_key(primary.faces(f, 0), primary.faces(f, 1), primary.faces(f, 2))] = f;
    const Index input_faces = input.faces.rows();
    for (SurfacePolyline &line : lines)
        for (Index &f : line.faces) {
            if (f < 0 || f >= input_faces)
                continue; // the surface cut refuses a face outside the request's
            CornerKey key{};
            for (int j = 0; j < 3; ++j) {
                // The corner is a valid index because weld_cut_region has already refused faces
                // that point outside the vertex list.
                const Index w = welded.welded_of[static_cast<std::size_t>(input.faces(f, j))];
                key[static_cast<std::size_t>(j)] = primary_of[static_cast<std::size_t>(w)];
            }
            const auto found = face_of.find(corner_key(key[0], key[1], key[2]));
            f = found == face_of.end() || key[0] < 0 || key[1] < 0 || key[2] < 0 ? -1
                                                                                 : found->second;
        }
    return lines;
}

// Barycentric weights of p (on the plane of abc) in abc; the first corner for no area.
Vec3 weights_in(const Vec3 &p, const Vec3 &a, const Vec3 &b, const Vec3 &c) {
    // Solves the normal equations of p − a = v·ab + w·ac. For a = (0, 0, 0), b = (2, 0, 0), c =
    // (0, 2, 0) and p = (1, 0.5, 0), det is 16, v = 8/16 = 0.5 and w = 4/16 = 0.25, so the weights
    // are 0.25, 0.5, 0.25.
    const Vec3 ab = b - a, ac = c - a, ap = p - a;
    const double d00 = ab.dot(ab), d01 = ab.dot(ac), d11 = ac.dot(ac);
    const double d20 = ap.dot(ab), d21 = ap.dot(ac);
    const double det = d00 * d11 - d01 * d01;
    // Written as a negation so that a NaN determinant takes the fallback too.
    if (!(det > 0))
        return {1, 0, 0};
    const double v = (d11 * d20 - d01 * d21) / det, w = (d00 * d21 - d01 * d20) / det;
    return {1 - v - w, v, w};
}

void cut_on_surface(const CutMeshInput &input, const WeldedMesh &welded, PrimaryComponent primary,
                    CutMeshResult &result, const LogSink &log) {
    const std::vector<SurfacePolyline> lines = lines_on_primary(input, welded, primary);
    // Without the size test a line with no points would take one off the count.
    for (const SurfacePolyline &line : lines)
        if (line.points.size() > 1)
            result.cut_segment_count += static_cast<Index>(line.points.size()) - 1;
    emit(log, "overlay_cut.start",
         {{"raw_vertices", result.raw_vertex_count},
          {"raw_faces", result.raw_face_count},
          {"welded_vertices", static_cast<Index>(primary.vertices.rows())},
          {"welded_faces", static_cast<Index>(primary.faces.rows())},
          {"cut_segments", result.cut_segment_count},
          {"mode", "surface"}});

    SurfaceCut cut = cut_surface_along_polylines(primary.vertices, primary.faces, lines);
    // New vertices take the plane point of where they lie in the face they were added in.
    Points2 projected(cut.vertices.rows(), 2);
    // The split mesh keeps the component's vertices as its first rows, so their plane points are
    // copied as a block and only the rows after them are interpolated.
    projected.topRows(primary.projected.rows()) = primary.projected;
    for (Index v = primary.projected.rows(); v < cut.vertices.rows(); ++v) {
        // The source face is a row of primary.faces, not of cut.faces, so its corners are looked
        // up in the component as it was before the split.
        const Index f = cut.vertex_source_faces[static_cast<std::size_t>(v)];
        const auto corner = [&](int j) -> Vec3 {
            return primary.vertices.row(primary.faces(f, j)).transpose();
        };
        const Vec3 w = weights_in(cut.vertices.row(v).transpose(), corner(0), corner(1), corner(2));
        projected.row(v) = w[0] * primary.projected.row(primary.faces(f, 0)) +
                           w[1] * primary.projected.row(primary.faces(f, 1)) +
                           w[2] * primary.projected.row(primary.faces(f, 2));
    }

    FaceEdgeFlags flags = FaceEdgeFlags::Constant(cut.faces.rows(), 3, false);
    for (Index f = 0; f < cut.faces.rows(); ++f)
        for (int j = 0; j < 3; ++j)
            flags(f, j) = cut.cut_edge_keys.count(
                              EdgeKey::of(cut.faces(f, j), cut.faces(f, (j + 1) % 3))) > 0;
    OpenedMesh opened = cut_mesh(cut.vertices, cut.faces, flags);
    // Opening renumbers corners, so the cut edges are collected again from the opened faces with
    // the flags set before; this needs cut_mesh to keep the order of faces and corners. If the
    // ends of edge 4–9 were duplicated as 12 and 13, it yields two keys, 4–9 and 12–13, and
    // cut_edge_count counts both.
    EdgeKeySet opened_cut;
    for (Index f = 0; f < opened.faces.rows(); ++f)
        for (int j = 0; j < 3; ++j)
            if (flags(f, j))
                opened_cut.insert(EdgeKey::of(opened.faces(f, j), opened.faces(f, (j + 1) % 3)));

    // A duplicate takes the plane point of the vertex it was made from, so the two banks of a cut
    // coincide in the plane.
    result.projected.resize(opened.vertices.rows(), 2);
    for (Index v = 0; v < opened.vertices.rows(); ++v)
        result.projected.row(v) =
            projected.row(opened.source_vertices[static_cast<std::size_t>(v)]);
    result.mesh_cut = {.surface_mode = true,
                       .input_vertex_count = static_cast<Index>(primary.vertices.rows()),
                       .input_face_count = static_cast<Index>(primary.faces.rows()),
                       .opened = true,
                       .subdivided_vertex_count = static_cast<Index>(cut.vertices.rows()),
                       .subdivided_face_count = static_cast<Index>(cut.faces.rows()),
                       .output_vertex_count = static_cast<Index>(opened.vertices.rows()),
                       .output_face_count = static_cast<Index>(opened.faces.rows()),
                       .split_face_count = cut.split_face_count,
                       .cut_edge_count = static_cast<Index>(opened_cut.size()),
                       .cut_mesh_duplicated_vertex_count =
                           static_cast<Index>(opened.vertices.rows() - cut.vertices.rows()),
                       .component_cleanup = primary.cleanup};
    emit(log, "overlay_cut.result", record_fields(result.mesh_cut));
    result.vertices = std::move(opened.vertices);
    result.faces = std::move(opened.faces);
    result.cut_edges.assign(opened_cut.begin(), opened_cut.end());
    // The set's own order is not one to rely on, and the result promises ascending edges.
    std::sort(result.cut_edges.begin(), result.cut_edges.end());
    result.traced_paths = std::move(cut.traced_paths);
    for (const auto &path : cut.traced_vertices) {
        std::vector<Vec2> plane_points;
        // Path vertices are numbered in the split mesh, so they index the local projected and not
        // result.projected, whose rows follow the opened mesh.
        for (const Index v : path)
            plane_points.emplace_back(projected.row(v).transpose());
        result.traced_plane_points.push_back(std::move(plane_points));
    }
}

} // namespace

WeldedCutRegion weld_cut_region(const CutMeshInput &input, const LogSink &log) {
    const Index n = input.vertices.rows();
    if (!indices_within(input.faces, n))
        throw std::runtime_error("a face refers to a vertex outside the vertex list");
    ENGINE_ASSERT(!input.params || input.params->rows() == n);

    WeldedCutRegion region;
    WeldedMesh &welded = region.welded;
    welded = weld_vertices(input.vertices, input.faces, input.params ? &*input.params : nullptr,
                           WeldGrid{kUnwrapWeldStep});
    // Moving the plane points out leaves none to rely on in region.welded; later code must take
    // them from region.primary. Without input plane points the projection is made after the weld,
    // so it has one row per welded vertex.
    Points2 projected =
        input.params ? std::move(welded.plane_points) : local_projection(welded.vertices).projected;
    if (welded.faces.rows() > 0) {
        region.primary =
            retain_primary_mesh_component(welded.vertices, welded.faces, projected, log);
    } else {
        // Nothing survived the weld: there is nothing to orient or cut.
        region.primary = {
            std::move(welded.vertices), std::move(welded.faces), std::move(projected), {}};
    }
    return region;
}

CutMeshResult cut_pattern_mesh(const CutMeshInput &input, const LogSink &log) {
    WeldedCutRegion region = weld_cut_region(input, log);
    const WeldedMesh &welded = region.welded;
    PrimaryComponent &primary = region.primary;
    const Index n = input.vertices.rows();
    CutMeshResult result;
    result.raw_vertex_count = n;
    result.raw_face_count = input.faces.rows();

    if (input.mode == CutMode::surface) {
        // The component is given away here, so nothing may read primary after this call; the
        // return right after it ensures that.
        cut_on_surface(input, welded, std::move(primary), result, log);
        return result;
    }

    const PolylineSegments segments = polyline_segments(input.cuts, primary.vertices);
    result.cut_segment_count = static_cast<Index>(segments.segments_3d.size());
    emit(log, "overlay_cut.start",
         {{"raw_vertices", n},
          {"raw_faces", result.raw_face_count},
          {"welded_vertices", static_cast<Index>(primary.vertices.rows())},
          {"welded_faces", static_cast<Index>(primary.faces.rows())},
          {"cut_segments", result.cut_segment_count}});

    SubdividedMesh cut = subdivide_mesh_by_cut_segments(
        primary.vertices, primary.faces, primary.projected, segments.segments_2d, log);
    result.mesh_cut = cut.mesh_cut;
    // The subdivision's record replaces the whole field, so the cleanup is added after that copy
    // and before the record is logged.
    result.mesh_cut.component_cleanup = primary.cleanup;
    emit(log, "overlay_cut.result", record_fields(result.mesh_cut));

    result.vertices = std::move(cut.vertices);
    result.faces = std::move(cut.faces);
    result.projected = std::move(cut.projected);
    result.cut_edges.assign(cut.cut_edge_keys.begin(), cut.cut_edge_keys.end());
    std::sort(result.cut_edges.begin(), result.cut_edges.end());
    return result;
}

} // namespace gw
