// POST /api/cut-pattern-mesh: a marked region cut open along drawn lines, answered as a mesh
// that a precut unwrap request takes back.

#include "core/errors.hpp"
#include "pipeline/cut_pattern_mesh.hpp"
#include "service/app/backend_log.hpp"
#include "service/http/request_body.hpp"
#include "service/http/routes.hpp"
#include "service/json/json_arrays.hpp"
#include "service/json/json_writer.hpp"
#include "service/unwrap/record_keys.hpp"
#include "service/unwrap/region_request.hpp"
#include "service/unwrap/unreadable_cuts.hpp"
#include "service/unwrap/unwrap_request.hpp"

#include <variant>

namespace gw::service {

namespace {

constexpr std::string_view kCutFailure = "Could not cut pattern mesh: ";

constexpr RegionMessages kCutMessages{
    "Pattern cut requires vertices as an N x 3 array",
    "Pattern cut requires faces as an M x 3 array",
    "Pattern cut faces reference invalid vertices",
};

// Writes a matrix as an array of row arrays, so a matrix without rows comes out as an empty array.
// Each row is written through a raw pointer into space requested beforehand, and commit hands back
// the end of what was written.
template <typename Matrix> void append_rows(JsonText &out, const Matrix &rows) {
    out.append("[");
    for (Eigen::Index r = 0; r < rows.rows(); ++r) {
        // The worst case for one row: a leading comma, two brackets, the numbers and the commas
        // between them. With 3 columns that is 3 numbers plus 5 characters, exactly 2 + 3 *
        // (kMaxJsonNumberChars + 1). A longer separator needs a larger bound here, because the
        // pointer writes below check nothing.
        char *p = out.room(2 + static_cast<std::size_t>(rows.cols()) * (kMaxJsonNumberChars + 1));
        if (r > 0)
            *p++ = ',';
        *p++ = '[';
        for (Eigen::Index c = 0; c < rows.cols(); ++c) {
            if (c > 0)
                *p++ = ',';
            // Decided at compile time from the scalar type: face indices are written as integers,
            // coordinates as doubles.
            if constexpr (std::is_integral_v<typename Matrix::Scalar>)
                p = write_json_integer(p, rows(r, c));
            else
                p = write_json_double(p, rows(r, c));
        }
        *p++ = ']';
        out.commit(p);
    }
    out.append("]");
}

// The key is literal JSON text, not a bare name: it brings its own comma, quotes and colon, and
// nothing is escaped. The first debug counter relies on this to open the nested object within its
// key.
void append_integer_member(JsonText &out, std::string_view key, gw::Index value) {
    out.append(key);
    char *p = out.room(kMaxJsonNumberChars);
    out.commit(write_json_integer(p, value));
}

// Builds the answer as text in one pass, without a value tree for the large arrays. Braces and
// commas are spread over the literals below, so moving or removing a member means checking the
// punctuation of its neighbours.
std::string cut_mesh_response_json(const gw::CutMeshResult &result, gw::CutMode mode) {
    const auto vertex_count = static_cast<gw::Index>(result.vertices.rows());
    const auto face_count = static_cast<gw::Index>(result.faces.rows());
    // A size estimate, not a limit: the 100 characters per vertex cover its row in both vertices
    // and params. For 1,000 vertices and 2,000 faces it gives 100,000 + 60,000 + 4,096 = 164,096.
    JsonText out(static_cast<std::size_t>(vertex_count) * 100 +
                 static_cast<std::size_t>(face_count) * 30 + 4096);
    out.append("{\"vertices\":");
    append_rows(out, result.vertices);
    out.append(",\"faces\":");
    append_rows(out, result.faces);
    out.append(",\"params\":");
    append_rows(out, result.projected);
    out.append(",\"cutEdges\":[");
    for (std::size_t i = 0; i < result.cut_edges.size(); ++i) {
        // Two numbers plus four characters: the leading comma, two brackets and the comma between
        // the ends of the edge.
        char *p = out.room(2 * kMaxJsonNumberChars + 4);
        if (i > 0)
            *p++ = ',';
        *p++ = '[';
        p = write_json_integer(p, result.cut_edges[i].a);
        *p++ = ',';
        p = write_json_integer(p, result.cut_edges[i].b);
        *p++ = ']';
        out.commit(p);
    }
    out.append("]");
    // Opens the debug object, which stays open through the counters and meshCut and is closed by
    // the brace after them.
    append_integer_member(out, ",\"debug\":{\"rawVertexCount\":", result.raw_vertex_count);
    append_integer_member(out, ",\"rawFaceCount\":", result.raw_face_count);
    append_integer_member(out, ",\"vertexCount\":", vertex_count);
    append_integer_member(out, ",\"faceCount\":", face_count);
    append_integer_member(out, ",\"displayVertexCount\":", vertex_count);
    append_integer_member(out, ",\"displayFaceCount\":", face_count);
    append_integer_member(out,
                          ",\"cutEdgeCount\":", static_cast<gw::Index>(result.cut_edges.size()));
    append_integer_member(out, ",\"cutSegmentCount\":", result.cut_segment_count);
    out.append(",\"meshCut\":");
    append_json(out, json_safe(answer_fields(result.mesh_cut)));
    out.append("}");
    // Callers get tracedPaths in surface mode only; in any other mode the member is absent rather
    // than empty.
    if (mode == gw::CutMode::surface) {
        out.append(",\"tracedPaths\":[");
        for (std::size_t l = 0; l < result.traced_paths.size(); ++l) {
            // The separator belongs to the opening bracket, so a path without points still yields
            // a valid empty array.
            out.append(l > 0 ? ",[" : "[");
            const auto &path = result.traced_paths[l];
            for (std::size_t i = 0; i < path.size(); ++i) {
                char *p = out.room(4 + 3 * (kMaxJsonNumberChars + 1));
                if (i > 0)
                    *p++ = ',';
                *p++ = '[';
                for (int c = 0; c < 3; ++c) {
                    if (c > 0)
                        *p++ = ',';
                    p = write_json_double(p, path[i][c]);
                }
                *p++ = ']';
                out.commit(p);
            }
            out.append("]");
        }
        out.append("]");
    }
    out.append("}");
    return out.take();
}

// True when each coordinate of each path is finite; an empty list or an empty path passes.
bool finite_paths(const std::vector<std::vector<gw::Vec3>> &paths) {
    for (const auto &path : paths)
        for (const gw::Vec3 &p : path)
            if (!p.allFinite())
                return false;
    return true;
}

// Validates and reads the region, then the cut lines in the form the mode calls for, runs the cut
// and checks its numbers before any text is written. Input problems leave as InputError, which the
// route's wrapper turns into an answer.
HttpResponse cut_pattern_mesh_payload(const ServiceContext &context, const JsonBody &body) {
    Region region = read_region(body, kCutMessages, ParamsReading::with_mesh);
    // Unlike the unwrap, which ignores them, params of the wrong shape are refused here.
    if (region.params_sent && !region.params)
        throw gw::InputError("Pattern cut params must be an N x 2 array matching vertices");
    // Counts lines and points before either reader below converts them, so an oversized request is
    // refused early.
    check_cut_line_bounds(member_or_null(body.tree, "cut_segments"));
    gw::CutMeshInput input;
    input.vertices = std::move(region.vertices);
    input.faces = std::move(region.faces);
    input.params = std::move(region.params);
    input.mode = read_cut_mode(member_or_null(body.tree, "cutMode"));
    // Stays empty in surface mode, where the lines go to surface_polylines instead.
    ReadCutInput read_cuts;
    if (input.mode == gw::CutMode::surface) {
        input.surface_polylines = read_surface_polylines(body.tree);
    } else {
        read_cuts = read_cut_input(body.tree, false);
        input.cuts = std::move(read_cuts.cuts);
    }
    const gw::LogSink log = unwrap_log_sink(context);
    // Must follow the branches above and precede the cut. The cuts have been moved out of
    // read_cuts by now, so they have to be looked up in input.
    fail_unreadable_cut_lines(input, read_cuts, log);
    const gw::CutMeshResult result = gw::cut_pattern_mesh(input, log);
    // The plane of a region near the largest doubles overflows: refused rather than written
    // with nulls where numbers belong.
    if (!finite_values(result.vertices) || !finite_values(result.projected) ||
        !finite_fields(gw::record_fields(result.mesh_cut)) || !finite_paths(result.traced_paths))
        throw gw::InputError("Pattern cut gave coordinates that are not finite numbers: the "
                             "region's values are too large");
    return {200, "application/json", cut_mesh_response_json(result, input.mode), {}};
}

} // namespace

// The handler keeps a reference to the context, which must therefore outlive the returned routes.
// BodyKind::none leaves the body unparsed, and answer_region_request reads it.
std::vector<Route> cut_routes(ServiceContext &context) {
    return {
        {"POST", "/api/cut-pattern-mesh", BodyKind::none, [&context](const HttpRequest &request) {
             return answer_region_request(request, kCutFailure, [&](const JsonBody &body) {
                 return cut_pattern_mesh_payload(context, body);
             });
         }}};
}

} // namespace gw::service
