#include "pipeline/unwrap_pipeline.hpp"

#include "core/errors.hpp"
#include "core/span.hpp"
#include "flatten/flatten_component.hpp"
#include "mesh/bfs_orient.hpp"
#include "mesh/components.hpp"
#include "mesh/edge_table.hpp"
#include "planar/primitives.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace gw {

namespace {

// Open-addressing map from a triple of grid keys to the welded vertex it created.
class GridKeyMap {
public:
    explicit GridKeyMap(std::size_t expected) {
        const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, expected * 2));
        slots_.assign(capacity, -1);
        mask_ = capacity - 1;
        keys_.reserve(expected);
    }

    // The id of `key`, or the next id (keys_.size()) after inserting it.
    Index insert(const std::array<long long, 3> &key) {
        std::size_t slot = hash(key) & mask_;
        while (true) {
            const Index id = slots_[slot];
            if (id < 0) {
                slots_[slot] = static_cast<Index>(keys_.size());
                keys_.push_back(key);
                return slots_[slot];
            }
            if (keys_[static_cast<std::size_t>(id)] == key)
                return id;
            slot = (slot + 1) & mask_;
        }
    }

private:
    static std::size_t hash(const std::array<long long, 3> &key) {
        std::uint64_t h = 0x9E3779B97F4A7C15ull;
        for (const long long k : key) {
            h ^= static_cast<std::uint64_t>(k) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
            h *= 0xBF58476D1CE4E5B9ull;
            h ^= h >> 31;
        }
        return static_cast<std::size_t>(h);
    }

    std::vector<Index> slots_;
    std::vector<std::array<long long, 3>> keys_;
    std::size_t mask_ = 0;
};

struct Welded {
    Vertices vertices;
    Faces faces;
    std::optional<Points2> params;
    double tolerance = 0.0;
};

Welded weld(const Vertices &vertices, const Faces &faces, const std::optional<Points2> &params) {
    Welded out;
    out.tolerance = std::max(bounding_diagonal(vertices) * 1e-7, 1e-7);
    const Index n = vertices.rows();
    GridKeyMap map(static_cast<std::size_t>(n));
    std::vector<Index> welded_of(static_cast<std::size_t>(n));
    std::vector<Index> first_of; // input index of each welded vertex
    first_of.reserve(static_cast<std::size_t>(n));
    for (Index i = 0; i < n; ++i) {
        const std::array<long long, 3> key = {grid_key(vertices(i, 0), out.tolerance),
                                              grid_key(vertices(i, 1), out.tolerance),
                                              grid_key(vertices(i, 2), out.tolerance)};
        const Index id = map.insert(key);
        if (id == static_cast<Index>(first_of.size()))
            first_of.push_back(i);
        welded_of[static_cast<std::size_t>(i)] = id;
    }
    const auto welded_count = static_cast<Eigen::Index>(first_of.size());
    out.vertices.resize(welded_count, 3);
    for (Eigen::Index w = 0; w < welded_count; ++w)
        out.vertices.row(w) = vertices.row(first_of[static_cast<std::size_t>(w)]);
    if (params) {
        out.params = Points2(welded_count, 2);
        for (Eigen::Index w = 0; w < welded_count; ++w)
            out.params->row(w) = params->row(first_of[static_cast<std::size_t>(w)]);
    }

    out.faces.resize(faces.rows(), 3);
    Eigen::Index kept = 0;
    for (Index f = 0; f < faces.rows(); ++f) {
        const Index a = welded_of[static_cast<std::size_t>(faces(f, 0))];
        const Index b = welded_of[static_cast<std::size_t>(faces(f, 1))];
        const Index c = welded_of[static_cast<std::size_t>(faces(f, 2))];
        if (a == b || b == c || a == c)
            continue;
        out.faces.row(kept++) << a, b, c;
    }
    out.faces.conservativeResize(kept, 3);
    return out;
}

struct PreparedSurface {
    Vertices vertices;
    Faces faces;
    Points2 projected;
    Fields cleanup;
};

PreparedSurface prepare_welded_surface(const Vertices &vertices, const Faces &faces,
                                       const std::optional<Points2> &params, const LogSink &log) {
    Welded welded = weld(vertices, faces, params);
    if (welded.faces.rows() == 0)
        throw InputError("Pattern unwrap mesh collapsed while welding overlay vertices");
    emit(log, "welded",
         {{"raw_vertices", static_cast<Index>(vertices.rows())},
          {"welded_vertices", static_cast<Index>(welded.vertices.rows())},
          {"faces", static_cast<Index>(welded.faces.rows())},
          {"weld_tolerance", welded.tolerance}});
    Points2 projected =
        welded.params ? std::move(*welded.params) : local_projection(welded.vertices).projected;
    PrimaryComponent primary =
        retain_primary_mesh_component(welded.vertices, welded.faces, projected, log);
    return {std::move(primary.vertices), std::move(primary.faces), std::move(primary.projected),
            std::move(primary.cleanup)};
}

PreparedSurface prepare_precut_surface(const Vertices &vertices, const Faces &faces,
                                       const std::optional<Points2> &params, const LogSink &log) {
    Points2 projected = params ? *params : local_projection(vertices).projected;
    OrientedFaces oriented = bfs_orient(faces);
    const auto components = component_faces(oriented.faces);
    Fields cleanup = {{"inputComponents", static_cast<Index>(components.size())},
                      {"keptFaces", static_cast<Index>(faces.rows())},
                      {"droppedFaces", Index{0}},
                      {"droppedComponents", Index{0}},
                      {"orientationComponents", oriented.patch_count},
                      {"precut", true}};
    emit(log, "mesh.precut_input",
         {{"vertices", static_cast<Index>(vertices.rows())},
          {"faces", static_cast<Index>(faces.rows())}});
    return {vertices, std::move(oriented.faces), std::move(projected), std::move(cleanup)};
}

// The island's vertices (ascending global index), its faces in local indices, and the
// global-to-local map entries it set (reset by the caller).
struct Island {
    std::vector<Index> vertices;
    Faces faces;
};

Island gather_island(const Faces &faces, const std::vector<Index> &face_ids,
                     std::vector<Index> &local_of) {
    Island island;
    for (const Index f : face_ids)
        for (int k = 0; k < 3; ++k) {
            const Index v = faces(f, k);
            if (local_of[static_cast<std::size_t>(v)] < 0) {
                local_of[static_cast<std::size_t>(v)] = 0;
                island.vertices.push_back(v);
            }
        }
    std::sort(island.vertices.begin(), island.vertices.end());
    for (std::size_t i = 0; i < island.vertices.size(); ++i)
        local_of[static_cast<std::size_t>(island.vertices[i])] = static_cast<Index>(i);
    island.faces.resize(static_cast<Eigen::Index>(face_ids.size()), 3);
    for (std::size_t i = 0; i < face_ids.size(); ++i)
        for (int k = 0; k < 3; ++k)
            island.faces(static_cast<Eigen::Index>(i), k) =
                local_of[static_cast<std::size_t>(faces(face_ids[i], k))];
    return island;
}

} // namespace

UnwrapResult unwrap_pattern(const UnwrapRequest &request, const LogSink &log,
                            const RecordRequest &record) {
    // Step 1: read and validate.
    const std::string requested =
        request.requested_algorithm.empty() ? kUnwrapMethod : request.requested_algorithm;
    if (requested != kUnwrapMethod)
        emit(log, "algorithm.forced", {{"requested", requested}, {"selected", kUnwrapMethod}});

    if (!request.unreadable_arrays.empty())
        throw std::runtime_error(request.unreadable_arrays);
    if (!request.vertices.is_matrix(3) || request.vertices.rows() < 3)
        throw InputError("Pattern unwrap requires vertices as an N x 3 array");
    if (!request.faces.is_matrix(3) || request.faces.rows() < 1)
        throw InputError("Pattern unwrap requires triangular faces as an M x 3 array");
    const Vertices raw_vertices = request.vertices.to_matrix<3>();
    const Faces raw_faces = request.faces.to_matrix<3>();
    const Index n = raw_vertices.rows();
    if (raw_faces.minCoeff() < 0 || raw_faces.maxCoeff() >= n)
        throw InputError("Pattern unwrap faces reference invalid vertices");

    std::optional<Points2> params;
    if (request.params && request.params->is_matrix(2) &&
        request.params->rows() == static_cast<std::size_t>(n))
        params = request.params->to_matrix<2>();

    emit(log, "start",
         {{"algorithm", kUnwrapMethod},
          {"precut", request.precut},
          {"raw_vertices", n},
          {"raw_faces", static_cast<Index>(raw_faces.rows())},
          {"has_params", params.has_value()},
          {"raw_cut_segments", request.raw_cut_segment_count}});

    // Step 2: record the request.
    UnwrapResult result;
    result.raw_vertex_count = n;
    if (record)
        result.input_dump_path = record(raw_vertices, raw_faces, params ? &*params : nullptr);

    // Step 3: prepare the surface.
    PreparedSurface surface = request.precut
                                  ? prepare_precut_surface(raw_vertices, raw_faces, params, log)
                                  : prepare_welded_surface(raw_vertices, raw_faces, params, log);

    // Step 4: cut preparation.
    const Index pre_cut_vertices = surface.vertices.rows();
    const Index pre_cut_faces = surface.faces.rows();
    CutPreparation cut =
        prepare_cuts(request.cuts, request.precut, std::move(surface.vertices),
                     std::move(surface.faces), std::move(surface.projected), surface.cleanup, log);
    const Vertices &vertices = cut.vertices;
    const Faces &faces = cut.faces;

    // Step 5: islands.
    const double diagonal = bounding_diagonal(vertices);
    const FaceEdgeTable edge_table = face_edge_table(faces);
    const auto islands = component_faces(edge_table, cut.cut_edge_keys);
    emit(log, "cuts.detected",
         {{"pre_cut_vertices", pre_cut_vertices},
          {"pre_cut_faces", pre_cut_faces},
          {"post_cut_vertices", static_cast<Index>(vertices.rows())},
          {"post_cut_faces", static_cast<Index>(faces.rows())},
          {"mesh_edges", static_cast<Index>(edge_table.edge_count())},
          {"cut_edges", static_cast<Index>(cut.cut_edge_keys.size())},
          {"components", static_cast<Index>(islands.size())}});
    const double gap = std::max(diagonal * 0.08, 1.0);
    double offset = 0.0;

    // Step 6: flatten, place and emit each island.
    std::vector<double> gaps;
    std::vector<Index> local_of(static_cast<std::size_t>(vertices.rows()), -1);
    result.vertex_map.reserve(static_cast<std::size_t>(vertices.rows()));
    result.output.points.reserve(static_cast<std::size_t>(vertices.rows()));
    result.output.triangles.reserve(static_cast<std::size_t>(faces.rows()));
    const auto place_island = [&](std::size_t k, const Island &island) {
        const auto local_count = static_cast<Eigen::Index>(island.vertices.size());
        if (local_count < 3 || island.faces.rows() == 0)
            return;
        emit(log, "component.start",
             {{"component_index", static_cast<Index>(k)},
              {"vertices", static_cast<Index>(local_count)},
              {"faces", static_cast<Index>(island.faces.rows())}});

        Vertices local_vertices(local_count, 3);
        Points2 local_projected(local_count, 2);
        for (Eigen::Index i = 0; i < local_count; ++i) {
            local_vertices.row(i) = vertices.row(island.vertices[static_cast<std::size_t>(i)]);
            local_projected.row(i) =
                cut.projected.row(island.vertices[static_cast<std::size_t>(i)]);
        }
        Points2 uv = flatten_component_lscm(local_vertices, island.faces, local_projected, log,
                                            kUnwrapMethod);

        EdgeKeySet island_cut_keys;
        for (const EdgeKey &key : cut.cut_edge_keys) {
            const Index a = local_of[static_cast<std::size_t>(key.a)];
            const Index b = local_of[static_cast<std::size_t>(key.b)];
            if (a >= 0 && b >= 0)
                island_cut_keys.insert(EdgeKey::of(a, b));
        }

        IslandDarts darts = treat_island_darts(uv, island.faces, local_projected, island_cut_keys,
                                               cut.cut_segments_2d, log);
        uv = std::move(darts.uv);
        gaps.insert(gaps.end(), darts.gaps.begin(), darts.gaps.end());

        // Layout: rest on y = 0, start at the running offset.
        const Vec2 translation(offset - uv.col(0).minCoeff(), -uv.col(1).minCoeff());
        uv.rowwise() += translation.transpose();
        if (darts.wedge)
            for (Vec2 &p : *darts.wedge)
                p += translation;
        offset = uv.col(0).maxCoeff() + gap;

        // The island's vertices become points base + local index of the output table.
        PatternOutput &output = result.output;
        const auto base = static_cast<Index>(output.points.size());
        for (Eigen::Index i = 0; i < local_count; ++i) {
            output.points.emplace_back(uv.row(i).transpose());
            result.vertex_map.push_back(
                {vertices.row(island.vertices[static_cast<std::size_t>(i)]).transpose(), base + i});
        }

        if (darts.wedge) {
            emit_island_with_wedge(uv, island.faces, *darts.wedge, static_cast<Index>(k), diagonal,
                                   output, log);
            return;
        }
        for (Eigen::Index f = 0; f < island.faces.rows(); ++f)
            output.triangles.push_back(
                {base + island.faces(f, 0), base + island.faces(f, 1), base + island.faces(f, 2)});
        for (const auto &[a, b] : boundary_edges(island.faces, island_cut_keys)) {
            output.edges.push_back({base + a, base + b});
            if (island_cut_keys.count(EdgeKey::of(a, b)))
                output.cut_edges.push_back(output.edges.back());
        }
    };
    for (std::size_t k = 0; k < islands.size(); ++k) {
        // local_of holds the island's local indices while it is placed; -1 elsewhere.
        const Island island = gather_island(faces, islands[k], local_of);
        place_island(k, island);
        for (const Index v : island.vertices)
            local_of[static_cast<std::size_t>(v)] = -1;
    }

    // Step 7: summary.
    const PatternOutput &output = result.output;
    if (!output.triangles.empty()) {
        double min_x = std::numeric_limits<double>::infinity();
        double min_y = min_x;
        double max_x = -min_x;
        double max_y = -min_x;
        for (const auto &t : output.triangles)
            for (const Index corner : t) {
                const Vec2 &p = output.points[static_cast<std::size_t>(corner)];
                min_x = std::min(min_x, p.x());
                max_x = std::max(max_x, p.x());
                min_y = std::min(min_y, p.y());
                max_y = std::max(max_y, p.y());
            }
        emit(log, "output",
             {{"triangles", static_cast<Index>(output.triangles.size())},
              {"edges", static_cast<Index>(output.edges.size())},
              {"cut_edges", static_cast<Index>(output.cut_edges.size())},
              {"min_x", min_x},
              {"max_x", max_x},
              {"min_y", min_y},
              {"max_y", max_y}});
    } else {
        emit(log, "output",
             {{"triangles", Index{0}},
              {"edges", static_cast<Index>(output.edges.size())},
              {"cut_edges", static_cast<Index>(output.cut_edges.size())}});
    }
    result.dart_opening = dart_opening_summary(gaps);
    emit(log, "dart.opening", result.dart_opening);

    result.vertex_count = vertices.rows();
    result.face_count = faces.rows();
    result.cut_segment_count = cut.cut_segment_count;
    result.cut_edge_count = static_cast<Index>(cut.cut_edge_keys.size());
    result.island_count = static_cast<Index>(islands.size());
    result.mesh_cut = std::move(cut.mesh_cut);
    return result;
}

} // namespace gw
