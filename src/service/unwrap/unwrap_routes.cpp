// POST /api/unwrap-pattern: a marked region in, flat pattern pieces out.

#include "core/errors.hpp"
#include "core/side_work.hpp"
#include "pipeline/cut_pattern_mesh.hpp"
#include "pipeline/unwrap_pipeline.hpp"
#include "service/analysis/kept_flattenings.hpp"
#include "service/app/backend_log.hpp"
#include "service/http/routes.hpp"
#include "service/json/json_arrays.hpp"
#include "service/unwrap/region_request.hpp"
#include "service/unwrap/unreadable_cuts.hpp"
#include "service/unwrap/unwrap_dump.hpp"
#include "service/unwrap/unwrap_request.hpp"
#include "service/unwrap/unwrap_response.hpp"

#include <system_error>

namespace gw::service {

namespace {

constexpr std::string_view kUnwrapFailure = "Could not unwrap pattern with libigl: ";

constexpr RegionMessages kUnwrapMessages{
    "Pattern unwrap requires vertices as an N x 3 array",
    "Pattern unwrap requires triangular faces as an M x 3 array",
    "Pattern unwrap faces reference invalid vertices",
};

// Conformal maps of the last islands unwrapped (a 200k-face island's key and map take about
// 10 MB): an unwrap of the same region with the other flattening starts from the same maps.
constexpr std::size_t kKeptFlattenings = 4;

// Coordinates near the largest doubles (a region or params of 1e308) overflow while they are
// flattened: such an answer is refused rather than written with nulls where numbers belong.
constexpr const char *kNotFiniteUnwrap =
    "Pattern unwrap gave coordinates that are not finite numbers: the region's values are too "
    "large";

bool finite_unwrap_result(const gw::UnwrapResult &result) {
    for (const gw::Vec2 &p : result.output.points)
        if (!p.allFinite())
            return false;
    for (const gw::VertexMapEntry &entry : result.vertex_map)
        if (!entry.source.allFinite())
            return false;
    return finite_fields(gw::record_fields(result.mesh_cut)) &&
           finite_fields(gw::record_fields(result.dart_opening));
}

HttpResponse unwrap_pattern_payload(const ServiceContext &context, FlatteningStore &flattenings,
                                    const JsonBody &body) {
    const gw::LogSink log = unwrap_log_sink(context);
    // Whatever method was asked for, LSCM answers. The line comes before the arrays are read,
    // so it is in the log also for a body whose arrays fail.
    const std::string requested = requested_method(member_or_null(body.tree, "algorithm"));
    if (!requested.empty() && requested != kFlatteningMethod)
        gw::emit(log, "algorithm.forced",
                 {{"requested", requested}, {"selected", kFlatteningMethod}});

    Region region = read_region(body, kUnwrapMessages, ParamsReading::with_mesh);
    check_cut_line_bounds({&member_or_null(body.tree, "cut_segments"),
                           &member_or_null(body.tree, "seams"),
                           &member_or_null(body.tree, "darts")});
    std::optional<gw::PatternLines> pattern = read_pattern_lines(body.tree);
    const bool want_pieces = json_truthy(member_or_null(body.tree, "pieces"));
    const std::optional<bool> match_seams =
        read_match_seams(member_or_null(body.tree, "matchSeams"));
    const std::optional<double> stretch_limit =
        read_stretch_limit(member_or_null(body.tree, "stretchLimit"));
    gw::UnwrapInput input;
    input.flattening = read_flattening(member_or_null(body.tree, "flattening"));
    const char *method = flattening_method(input.flattening); // the answer's may change below
    const AnswerForm form = read_answer_form(member_or_null(body.tree, "answerForm"));
    input.precut = json_truthy(member_or_null(body.tree, "precut"));
    const gw::CutMode cut_mode = read_cut_mode(member_or_null(body.tree, "cutMode"));
    gw::emit(
        log, "start",
        {{"algorithm", method},
         {"precut", input.precut},
         {"raw_vertices", static_cast<gw::Index>(region.vertices.rows())},
         {"raw_faces", static_cast<gw::Index>(region.faces.rows())},
         {"has_params", region.params.has_value()},
         {"raw_cut_segments", raw_cut_segment_count(member_or_null(body.tree, "cut_segments"))}});
    // A large region's dump takes tens of milliseconds to write: it is written beside the
    // unwrap, whose stage lines are held back until the dump's own lines are out, so the log
    // keeps the order of the steps. The record is taken first, from the arrays as received.
    HeldUnwrapLog held(context.paths.backend_log);
    const std::optional<UnwrapRecord> record =
        unwrap_record(body.tree, region.vertices, region.faces,
                      region.params ? &*region.params : nullptr, method);
    const auto write_dump = [&]() -> std::optional<std::string> {
        std::optional<std::string> path =
            record ? record_unwrap_request(context, body, *record) : std::nullopt;
        held.release(); // the stages of a long unwrap reach the log while it runs
        return path;
    };
    std::optional<std::string> dump_path;
    SideWork<std::optional<std::string>> dump_beside;
    try {
        dump_beside = run_beside(write_dump);
    } catch (const std::system_error &) {
        dump_path = write_dump(); // no thread to be had: written here, before the unwrap
    }

    input.vertices = std::move(region.vertices);
    input.faces = std::move(region.faces);
    input.params = std::move(region.params);
    // The compact answer names its sources by the vertices as sent, which a cut replaces.
    std::optional<gw::Vertices> sent_vertices;
    ReadCutInput read_cuts;
    const bool whole_pattern = pattern && !input.precut;
    if (whole_pattern) {
        if (form == AnswerForm::compact)
            sent_vertices = input.vertices;
    } else if (cut_mode == gw::CutMode::surface && !input.precut) {
        if (form == AnswerForm::compact)
            sent_vertices = input.vertices;
        // Cut along the lines walked over the surface first; the unwrap then takes the cut
        // mesh as a precut one, with the traced paths (and their plane points) as its
        // polylines, so that the dart stage works on the bank pairs the walk made.
        gw::CutMeshResult cut =
            gw::cut_on_surface_first(input, read_surface_polylines(body.tree), held.sink());
        for (std::size_t l = 0; l < cut.traced_paths.size(); ++l)
            if (cut.traced_paths[l].size() >= 2)
                input.cuts.polylines.push_back(
                    {std::move(cut.traced_paths[l]), std::move(cut.traced_plane_points[l])});
    } else {
        read_cuts = read_cut_input(body.tree, input.precut);
        input.cuts = std::move(read_cuts.cuts);
        if (match_seams && input.precut)
            check_seam_pairs(input.cuts.precut_edges, input.vertices.rows());
    }
    input.piece_records = want_pieces;
    input.stretch_limit = stretch_limit;
    if (match_seams) {
        input.match_seams = *match_seams;
        input.seam_records = want_pieces;
    }
    fail_unreadable_unwrap_cuts(input, read_cuts, held.sink());
    const gw::UnwrapResult result =
        whole_pattern ? gw::unwrap_sewn_pattern(input, std::move(*pattern), held.sink(),
                                                kept_flattenings(flattenings))
                      : gw::unwrap_pattern(input, held.sink(), kept_flattenings(flattenings));
    if (dump_beside.valid())
        dump_path = dump_beside.get();
    if (!finite_unwrap_result(result))
        throw gw::InputError(kNotFiniteUnwrap);
    // The label tells what was made: when not one island could keep lengths, the conformal
    // map is all there is.
    if (input.flattening == gw::Flattening::arap && result.refined_islands == 0 &&
        result.output.triangles.size() > 0)
        method = kFlatteningMethod;
    std::string answer =
        form == AnswerForm::compact
            ? unwrap_response_compact_json(result, sent_vertices ? *sent_vertices : input.vertices,
                                           dump_path, method, want_pieces)
            : unwrap_response_json(result, dump_path, method, want_pieces);
    return {200, "application/json", std::move(answer), {}};
}

} // namespace

std::vector<Route> unwrap_routes(ServiceContext &context) {
    auto flattenings = std::make_shared<FlatteningStore>(kKeptFlattenings);
    return {{"POST", "/api/unwrap-pattern", BodyKind::none,
             [&context, flattenings](const HttpRequest &request) {
                 return answer_region_request(request, kUnwrapFailure, [&](const JsonBody &body) {
                     return unwrap_pattern_payload(context, *flattenings, body);
                 });
             }}};
}

} // namespace gw::service
