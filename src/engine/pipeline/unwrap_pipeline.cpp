#include "pipeline/unwrap_pipeline.hpp"

#include "core/errors.hpp"
#include "core/span.hpp"
#include "core/stop_request.hpp"
#include "core/tolerance.hpp"
#include "flatten/arap.hpp"
#include "flatten/boundary_first.hpp"
#include "flatten/boundary_loop.hpp"
#include "flatten/flatten_component.hpp"
#include "flatten/flattening_figures.hpp"
#include "mesh/bfs_orient.hpp"
#include "mesh/components.hpp"
#include "mesh/edge_table.hpp"
#include "mesh/weld_vertices.hpp"
#include "pipeline/piece_warnings.hpp"
#include "planar/primitives.hpp"

#include <algorithm>
#include <iomanip>
#include <limits>
#include <sstream>

namespace gw {

namespace {

// Region vertices closer than the unwrap weld step become one vertex.
constexpr WeldGrid kUnwrapWeldGrid{kUnwrapWeldStep};

PreparedSurface prepare_welded_surface(const Vertices &vertices, const Faces &faces,
                                       const std::optional<Points2> &params, const LogSink &log) {
    WeldedMesh welded =
        weld_vertices(vertices, faces, params ? &*params : nullptr, kUnwrapWeldGrid);
    if (welded.faces.rows() == 0)
        throw InputError("Pattern unwrap mesh collapsed while welding overlay vertices");
    emit(log, "welded",
         {{"raw_vertices", static_cast<Index>(vertices.rows())},
          {"welded_vertices", static_cast<Index>(welded.vertices.rows())},
          {"faces", static_cast<Index>(welded.faces.rows())},
          {"weld_tolerance", welded.step}});
    Points2 projected =
        params ? std::move(welded.plane_points) : local_projection(welded.vertices).projected;
    PrimaryComponentEdges primary =
        retain_primary_component_and_edges(welded.vertices, welded.faces, projected, log);
    return {std::move(primary.component.vertices), std::move(primary.component.faces),
            std::move(primary.component.projected), primary.component.cleanup,
            std::move(primary.edge_table)};
}

PreparedSurface prepare_precut_surface(const Vertices &vertices, const Faces &faces,
                                       const std::optional<Points2> &params, const LogSink &log) {
    Points2 projected = params ? *params : local_projection(vertices).projected;
    FaceEdgeTable edge_table = face_edge_table(faces);
    OrientedFaces oriented = bfs_orient(faces, edge_table);
    // Reversing no face leaves every edge's occurrences where they were.
    if (oriented.reversed_count > 0)
        edge_table = face_edge_table(oriented.faces);
    const auto components = component_faces(edge_table);
    const ComponentCleanup cleanup = {.input_component_count =
                                          static_cast<Index>(components.size()),
                                      .kept_face_count = static_cast<Index>(faces.rows()),
                                      .orientation_component_count = oriented.patch_count,
                                      .precut = true};
    emit(log, "mesh.precut_input",
         {{"vertices", static_cast<Index>(vertices.rows())},
          {"faces", static_cast<Index>(faces.rows())}});
    return {vertices, std::move(oriented.faces), std::move(projected), cleanup,
            std::move(edge_table)};
}

// The island's vertices (ascending global index), its faces in local indices, and the
// global-to-local map entries it set (reset by the caller).
struct Island {
    std::vector<Index> vertices;
    Faces faces;
};

// Numbers the island's vertices from 0 in ascending global order. On entry local_of must be -1 for
// each vertex of these faces; on return it holds their local indices. Faces (7, 2, 9) and (2, 7,
// 4) give vertices 2, 4, 7, 9 and local faces (2, 0, 3) and (0, 2, 1).
Island gather_island(const Faces &faces, const std::vector<Index> &face_ids,
                     std::vector<Index> &local_of) {
    Island island;
    for (const Index f : face_ids)
        for (int k = 0; k < 3; ++k) {
            const Index v = faces(f, k);
            if (local_of[static_cast<std::size_t>(v)] < 0) {
                // The 0 only marks the vertex as seen, so that it is listed once; its real index
                // is set after the sort.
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

// The island's conformal map refined to keep lengths, with what the refinement did logged;
// `fallback` says why the conformal map stands instead, when it does.
Points2 refine_island(const Vertices &vertices, const Faces &faces, Points2 conformal,
                      const LogSink &log, const EdgeKeySet &held,
                      const std::vector<HeldLength> &lengths, std::string &fallback,
                      const std::vector<HeldDart> &darts = {}) {
    ArapRefinement refined = refine_arap(vertices, faces, conformal, held, lengths, darts);
    if (refined.status != "ok") {
        emit(log, "component.arap_skipped", {{"reason", refined.status}});
        fallback = refined.status;
        return conformal;
    }
    if (refined.kept_start)
        fallback = "every refinement turned triangles over";
    emit(log, "component.arap",
         {{"iterations", refined.iteration_count},
          {"initial_energy", refined.initial_energy},
          {"final_energy", refined.final_energy},
          {"start_flips", refined.start_flip_count},
          {"refined_flips", refined.refined_flip_count},
          {"new_flips", refined.new_flip_count},
          {"shortened_steps", refined.shortened_step_count},
          {"halvings", refined.halving_count},
          {"final_flips", refined.final_flip_count},
          {"kept_start", refined.kept_start}});
    return std::move(refined.uv);
}

// The outline of an island held at its lengths on the model: a cut edge (a seam or a dart
// bank) on its own, so both sides of a seam match edge by edge; the rim, which is hemmed or
// bound and sewn to nothing, in runs between cuts held in total and more loosely, so that a
// ragged rim may even out and the piece keep its stretch low.
std::vector<HeldLength> model_lengths(const Vertices &vertices, const Faces &faces,
                                      const FaceEdgeTable &edge_table, const EdgeKeySet &cut_keys) {
    std::vector<HeldLength> lengths;
    Index runs = 0;
    for (const std::vector<Index> &loop : boundary_loops(faces, edge_table)) {
        const std::size_t m = loop.size();
        const auto on_cut = [&](std::size_t i) {
            return cut_keys.count(EdgeKey::of(loop[i % m], loop[(i + 1) % m])) > 0;
        };
        // Start right after a cut, when there is one, so no rim run is split in two.
        std::size_t first = 0;
        while (first < m && !on_cut(first + m - 1))
            ++first;
        if (first == m)
            first = 0;
        bool in_run = false;
        for (std::size_t k = 0; k < m; ++k) {
            const std::size_t i = (first + k) % m;
            const Index a = loop[i];
            const Index b = loop[(i + 1) % m];
            Index run = -1;
            if (!on_cut(i)) {
                if (!in_run)
                    ++runs;
                run = runs - 1;
            }
            in_run = run >= 0;
            lengths.push_back({a, b, (vertices.row(a) - vertices.row(b)).norm(), run,
                               run < 0 ? kArapLengthWeight : kArapRimWeight});
        }
    }
    return lengths;
}

// Whether an island has a seam to match: a cut edge that is no dart's bank. A piece with none
// (nothing cut, or only darts, which its notches sew to themselves) is flattened as it would
// be without matching: its rim held at the model's length alone would cost it its stretch, a
// whole dome with one dart a third of its area.
bool has_seam(const EdgeKeySet &cut_keys, const EdgeKeySet &banks, const UnwrapInput &input) {
    if (input.sew_darts)
        return std::any_of(cut_keys.begin(), cut_keys.end(),
                           [&](const EdgeKey &e) { return banks.count(e) == 0; });
    // Otherwise the cut edges are one dart's, unless the request named them as precut seams.
    return input.precut && input.cuts.polylines.empty() && !cut_keys.empty();
}

// What a piece says when a notch took part of its seams (or of the seams sewn to them).
std::string unmatched_seam_message(double length3d) {
    std::ostringstream text;
    text << "A dart's notch takes part of a seam beside its mouth: " << std::setprecision(3)
         << length3d
         << " (on the model) of this piece's seam edges have no match on the piece they are "
            "sewn to, and the seam report leaves them out. Ease that seam to fit, or move the "
            "dart's mouth off the seam";
    return text.str();
}

// How much a dart held open may add to its piece's 95th-percentile stretch. Beyond it (a
// dart across a bodice's waist, say: +0.19) fabric could not take it, and the notch takes
// the overlapping banks whole instead, its legs longer than the dart.
constexpr double kReopenedDartStretch = 0.1;

std::string unmatched_seams_message(const std::string &status) {
    const std::string why = status == "not-a-disc"
                                ? "it is not one piece with a single outline (it has a hole "
                                  "or is closed)"
                                : "its flattening failed (" + status + ")";
    return "This piece's seams could not be held to their lengths on the model: " + why +
           ". Its seams may not match those they are sewn to.";
}

} // namespace

PreparedSurface prepare_unwrap_surface(const UnwrapInput &input, const LogSink &log) {
    return input.precut ? prepare_precut_surface(input.vertices, input.faces, input.params, log)
                        : prepare_welded_surface(input.vertices, input.faces, input.params, log);
}

UnwrapResult unwrap_pattern(const UnwrapInput &input, const LogSink &log,
                            const LscmFlatteningSource &flattenings) {
    const Index n = input.vertices.rows();
    ENGINE_ASSERT(n >= 3 && input.faces.rows() >= 1);
    ENGINE_ASSERT(indices_within(input.faces, n));
    ENGINE_ASSERT(!input.params || input.params->rows() == n);
    UnwrapResult result;
    result.raw_vertex_count = n;

    PreparedSurface surface = prepare_unwrap_surface(input, log);

    // Cut preparation.
    const Index pre_cut_vertices = surface.vertices.rows();
    const Index pre_cut_faces = surface.faces.rows();
    CutPreparation cut = prepare_cuts(input.cuts, input.precut, std::move(surface.vertices),
                                      std::move(surface.faces), std::move(surface.projected),
                                      surface.cleanup, log, std::move(surface.edge_table));
    const Vertices &vertices = cut.vertices;
    const Faces &faces = cut.faces;

    // Islands.
    const double diagonal = bounding_diagonal(vertices);
    const FaceEdgeTable edge_table =
        cut.edge_table ? std::move(*cut.edge_table) : face_edge_table(faces);
    const auto islands = component_faces(edge_table, cut.cut_edge_keys);
    emit(log, "cuts.detected",
         {{"pre_cut_vertices", pre_cut_vertices},
          {"pre_cut_faces", pre_cut_faces},
          {"post_cut_vertices", static_cast<Index>(vertices.rows())},
          {"post_cut_faces", static_cast<Index>(faces.rows())},
          {"mesh_edges", static_cast<Index>(edge_table.edge_count())},
          {"cut_edges", static_cast<Index>(cut.cut_edge_keys.size())},
          {"components", static_cast<Index>(islands.size())}});
    const double gap = kLayoutGap.of(diagonal);
    double offset = 0.0;

    // Flatten, place and emit each island.
    std::vector<double> gaps;
    std::vector<Index> local_of(static_cast<std::size_t>(vertices.rows()), -1);
    result.vertex_map.reserve(static_cast<std::size_t>(vertices.rows()));
    result.output.points.reserve(static_cast<std::size_t>(vertices.rows()));
    result.output.triangles.reserve(static_cast<std::size_t>(faces.rows()));
    // The cut keys in the set's order, filed by their smaller end: an island picks its own
    // from its vertices instead of walking every key, and inserts them in the set's order so
    // that its set iterates as before.
    const std::vector<EdgeKey> key_list(cut.cut_edge_keys.begin(), cut.cut_edge_keys.end());
    std::vector<std::size_t> keys_start(static_cast<std::size_t>(vertices.rows()) + 1, 0);
    for (const EdgeKey &key : key_list)
        ++keys_start[static_cast<std::size_t>(key.a) + 1];
    for (std::size_t v = 1; v < keys_start.size(); ++v)
        keys_start[v] += keys_start[v - 1];
    std::vector<std::size_t> keys_filed(key_list.size());
    {
        std::vector<std::size_t> next(keys_start.begin(), keys_start.end() - 1);
        for (std::size_t i = 0; i < key_list.size(); ++i)
            keys_filed[next[static_cast<std::size_t>(key_list[i].a)]++] = i;
    }
    std::vector<std::size_t> island_keys;
    // Measured once: every island looks its vertices up along the whole line.
    const MeasuredDart dart_line(cut.cut_segments_2d);
    std::vector<bool> darts_found(input.darts.size(), false);
    const DartSteps dart_steps(input.darts);
    double dart_line_length = 0.0; // on the model, of the one dart all polylines form
    for (const CutPolyline &polyline : input.cuts.polylines)
        dart_line_length += path_length(polyline.points);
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
        island_keys.clear();
        for (const Index v : island.vertices)
            for (std::size_t i = keys_start[static_cast<std::size_t>(v)];
                 i < keys_start[static_cast<std::size_t>(v) + 1]; ++i)
                if (local_of[static_cast<std::size_t>(key_list[keys_filed[i]].b)] >= 0)
                    island_keys.push_back(keys_filed[i]);
        std::sort(island_keys.begin(), island_keys.end());
        EdgeKeySet island_cut_keys;
        for (const std::size_t i : island_keys)
            island_cut_keys.insert(EdgeKey::of(local_of[static_cast<std::size_t>(key_list[i].a)],
                                               local_of[static_cast<std::size_t>(key_list[i].b)]));

        // The banks of the darts sewn on this island, for the seams to match and the
        // refinement to hold.
        const EdgeKeySet banks =
            input.sew_darts && (input.match_seams || input.flattening == Flattening::arap)
                ? dart_bank_edges(local_vertices, island_cut_keys, dart_steps)
                : EdgeKeySet{};

        // One edge table for the island's outline, boundary loops and flattening.
        const FaceEdgesOnDemand island_edges(island.faces);
        // The island's outline, found once for what measures and sews it.
        const bool recorded = input.sew_darts || input.piece_records;
        std::vector<std::pair<Index, Index>> outline;
        if (recorded)
            outline = boundary_edges(island.faces, island_edges.table(), {});

        // With seams to match, the outline at its model lengths; else the conformal map.
        Points2 uv;
        std::vector<HeldLength> held_lengths;
        std::string unmatched;
        if (input.match_seams && has_seam(island_cut_keys, banks, input)) {
            BoundaryFirstMap held =
                flatten_boundary_first(local_vertices, island.faces, island_edges.table());
            emit(log, "component.boundary_first",
                 {{"status", held.status},
                  {"outline_edges", held.outline_edges},
                  {"closing_change", held.closing_change}});
            if (held.status == "ok") {
                uv = std::move(held.uv);
                held_lengths = model_lengths(local_vertices, island.faces, island_edges.table(),
                                             island_cut_keys);
            } else {
                unmatched = held.status;
            }
        }
        if (uv.rows() == 0)
            uv = flattenings
                     ? flattenings(local_vertices, island.faces, island_edges, local_projected, log)
                     : flatten_component_lscm(local_vertices, island.faces, island_edges,
                                              local_projected, log);
        std::string fallback;
        const EdgeKeySet held_banks = input.flattening == Flattening::arap ? banks : EdgeKeySet{};
        // The map the refinement starts from, kept for a second one that holds darts open.
        Points2 unrefined;
        if (input.flattening == Flattening::arap && input.sew_darts)
            unrefined = uv;
        // Seams held, the darts are held open too: a notch wider than the flattening opened
        // its dart would take the seam beside its mouth, and the seam would not match.
        std::vector<HeldDart> open_darts;
        if (input.flattening == Flattening::arap && input.sew_darts && !held_lengths.empty())
            open_darts = darts_held_open(uv, local_vertices, outline, input.darts, darts_found);
        if (input.flattening == Flattening::arap)
            uv = refine_island(local_vertices, island.faces, std::move(uv), log, held_banks,
                               held_lengths, fallback, open_darts);
        // A piece whose seams could not be held says so.
        const auto tell_unmatched = [&](PieceRecord &piece) {
            if (!unmatched.empty())
                piece.warnings.push_back({"seams", unmatched_seams_message(unmatched)});
        };
        if (input.flattening == Flattening::arap && fallback.empty())
            ++result.refined_islands;
        std::optional<FlatteningFigures> figures;
        if (recorded)
            figures = flattening_figures(local_vertices, island.faces, uv, outline);

        IslandDarts darts;
        SewnIslandPlan sewn;
        if (input.sew_darts) {
            // Where a dart's banks overlap (the surface curves like a saddle), the refinement
            // is run again with those darts held open; its plan stands when it leaves fewer
            // overlapping. The plan's log lines wait until it is known which one stands.
            const bool may_reopen = input.flattening == Flattening::arap && fallback.empty();
            std::vector<std::pair<std::string, Fields>> plan_lines;
            const LogSink held_back = [&](std::string_view stage, const Fields &values) {
                plan_lines.emplace_back(std::string(stage), values);
            };
            const std::vector<bool> found_before = darts_found;
            // The outline goes on to the plan; a second plan needs it again.
            sewn = plan_sewn_darts(uv, local_vertices, may_reopen ? outline : std::move(outline),
                                   input.darts, darts_found, may_reopen ? held_back : log);
            if (may_reopen) {
                const std::vector<HeldDart> opened = darts_to_open(sewn, local_vertices);
                std::string refit;
                Points2 reopened;
                if (!opened.empty())
                    reopened = refine_island(local_vertices, island.faces, unrefined, log,
                                             held_banks, held_lengths, refit, opened);
                if (!opened.empty() && refit.empty()) {
                    std::vector<std::pair<std::string, Fields>> first_lines = std::move(plan_lines);
                    plan_lines.clear();
                    std::vector<bool> found_again = found_before;
                    SewnIslandPlan again = plan_sewn_darts(reopened, local_vertices, outline,
                                                           input.darts, found_again, held_back);
                    FlatteningFigures reopened_figures =
                        flattening_figures(local_vertices, island.faces, reopened, outline);
                    if (again.sewn.size() >= sewn.sewn.size() &&
                        overlapping_darts(again) < overlapping_darts(sewn) &&
                        reopened_figures.stretch_p95 <=
                            figures->stretch_p95 + kReopenedDartStretch) {
                        tell_reopened(sewn, again);
                        uv = std::move(reopened);
                        sewn = std::move(again);
                        darts_found = std::move(found_again);
                        figures = std::move(reopened_figures);
                    } else {
                        plan_lines = std::move(first_lines);
                    }
                }
                for (const auto &[stage, values] : plan_lines)
                    emit(log, stage, values);
            }
            gaps.insert(gaps.end(), sewn.gaps.begin(), sewn.gaps.end());
        } else {
            darts = treat_island_darts(uv, island.faces, local_projected, island_cut_keys,
                                       dart_line, kLscmLogName, log);
            uv = std::move(darts.uv);
            gaps.insert(gaps.end(), darts.gaps.begin(), darts.gaps.end());
        }

        // Layout: rest on y = 0, start at the running offset.
        const Vec2 translation(offset - uv.col(0).minCoeff(), -uv.col(1).minCoeff());
        uv.rowwise() += translation.transpose();
        if (darts.wedge)
            for (Vec2 &p : *darts.wedge)
                p += translation;
        shift_plan(sewn, translation);
        if (figures)
            for (std::vector<Vec2> &ring : figures->overlap_rings)
                for (Vec2 &p : ring)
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

        if (input.sew_darts) {
            PieceRecord &piece = result.pieces.emplace_back();
            const std::size_t first_triangle = output.triangles.size();
            emit_sewn_island(uv, island.faces, local_vertices, island_cut_keys, input.darts,
                             dart_steps, sewn, static_cast<Index>(k), base, diagonal, output, piece,
                             log);
            // Notches may take away where the flat map lay over itself (banks that overlap):
            // what counts is the piece as cut.
            if (figures->overlap_area > 0 && !sewn.sewn.empty()) {
                std::vector<std::array<Vec2, 3>> cut_piece;
                for (std::size_t t = first_triangle; t < output.triangles.size(); ++t)
                    cut_piece.push_back(
                        {output.points[static_cast<std::size_t>(output.triangles[t][0])],
                         output.points[static_cast<std::size_t>(output.triangles[t][1])],
                         output.points[static_cast<std::size_t>(output.triangles[t][2])]});
                figures->overlap_rings.clear();
                figures->overlap_area =
                    overlap_area(cut_piece, figures->orientation, &figures->overlap_rings);
            }
            judge_piece(piece, *figures, input.flattening, fallback, input.stretch_limit);
            tell_unmatched(piece);
            propose_seam(piece, local_vertices, island.faces, input.stretch_limit);
            return;
        }
        const std::size_t first_edge = output.edges.size();
        const std::size_t first_cut = output.cut_edges.size();
        const auto record_piece = [&] {
            if (input.piece_records) {
                result.pieces.push_back(one_dart_piece_record(output, first_edge, first_cut, base,
                                                              local_vertices, darts.wedge,
                                                              dart_line_length, diagonal));
                judge_piece(result.pieces.back(), *figures, input.flattening, fallback,
                            input.stretch_limit);
                tell_unmatched(result.pieces.back());
                propose_seam(result.pieces.back(), local_vertices, island.faces,
                             input.stretch_limit);
            }
        };
        if (darts.wedge) {
            emit_island_with_wedge(uv, island.faces, *darts.wedge, static_cast<Index>(k), base,
                                   diagonal, output, log);
            record_piece();
            return;
        }
        for (Eigen::Index f = 0; f < island.faces.rows(); ++f)
            output.triangles.push_back(
                {base + island.faces(f, 0), base + island.faces(f, 1), base + island.faces(f, 2)});
        for (const auto &[a, b] :
             recorded &&island_cut_keys.empty()
                 ? outline
                 : boundary_edges(island.faces, island_edges.table(), island_cut_keys)) {
            output.edges.push_back({base + a, base + b});
            if (island_cut_keys.count(EdgeKey::of(a, b)))
                output.cut_edges.push_back(output.edges.back());
        }
        record_piece();
    };
    for (std::size_t k = 0; k < islands.size(); ++k) {
        throw_if_stopped();
        // local_of holds the island's local indices while it is placed; -1 elsewhere.
        const Island island = gather_island(faces, islands[k], local_of);
        place_island(k, island);
        for (const Index v : island.vertices)
            local_of[static_cast<std::size_t>(v)] = -1;
    }

    for (std::size_t d = 0; d < input.darts.size(); ++d)
        if (!darts_found[d] && !result.pieces.empty())
            result.pieces.front().warnings.push_back(
                {"dart", "Dart " + std::to_string(d) + " lies on no piece of the pattern"});

    if (input.seam_records) {
        std::vector<double> unmatched;
        result.seams =
            seam_records(result.pieces, result.output.points, result.output.edges, &unmatched);
        for (std::size_t p = 0; p < result.pieces.size(); ++p)
            if (unmatched[p] > 0.0)
                result.pieces[p].warnings.push_back(
                    {"seams", unmatched_seam_message(unmatched[p])});
    }

    // Summary.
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
    emit(log, "dart.opening", record_fields(result.dart_opening));

    result.vertex_count = vertices.rows();
    result.face_count = faces.rows();
    result.cut_segment_count = cut.cut_segment_count;
    result.cut_edge_count = static_cast<Index>(cut.cut_edge_keys.size());
    result.island_count = static_cast<Index>(islands.size());
    result.mesh_cut = cut.mesh_cut;
    return result;
}

} // namespace gw
