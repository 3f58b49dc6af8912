// Pattern analysis endpoints: the risk heat map and the automatic dart suggestion.

#include "analysis/dart_suggestion.hpp"
#include "analysis/pattern_risk.hpp"
#include "core/errors.hpp"
#include "planar/primitives.hpp"
#include "service/backend_log.hpp"
#include "service/json_arrays.hpp"
#include "service/json_reader.hpp"
#include "service/json_writer.hpp"
#include "service/request_body.hpp"
#include "service/routes.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gw::service {

namespace {

constexpr std::string_view kHeatmapFailure = "Could not calculate the pattern heatmap: ";
constexpr std::string_view kSuggestionFailure = "Could not suggest an automatic dart: ";

/// The messages of one endpoint's request checks.
struct MeshMessages {
    const char *vertices;
    const char *faces;
    const char *indices;
};

constexpr MeshMessages kRiskMessages{
    "Pattern risk requires vertices as an N x 3 array",
    "Pattern risk requires triangular faces as an M x 3 array",
    "Pattern risk faces reference invalid vertices",
};

constexpr MeshMessages kDartMessages{
    "Dart suggestion requires vertices as an N x 3 array",
    "Dart suggestion requires triangular faces as an M x 3 array",
    "Dart suggestion faces reference invalid vertices",
};

/// Region bodies run to many megabytes of numbers: these members are read straight into
/// number tables instead of value trees.
constexpr std::array<std::string_view, 3> kRegionMatrixMembers = {"vertices", "faces", "params"};

const ordered_json &field(const ordered_json &object, const char *key) {
    static const ordered_json kAbsent;
    const auto it = object.find(key);
    return it == object.end() ? kAbsent : *it;
}

DoubleArray read_doubles(const JsonBody &body, const char *key) {
    if (const NumberMatrix *table = body.matrix(key))
        return read_double_array(*table);
    return read_double_array(field(body.tree, key), key);
}

/// A request's mesh as read, before its shape is judged.
struct RawMesh {
    DoubleArray vertices;
    IndexArray faces;
};

RawMesh read_raw_mesh(const JsonBody &body) {
    RawMesh raw{read_doubles(body, "vertices"), {}};
    if (const NumberMatrix *table = body.matrix("faces"))
        raw.faces = read_index_array(*table, "faces");
    else
        raw.faces = read_index_array(field(body.tree, "faces"), "faces");
    return raw;
}

/// "params" when present and not null; nothing otherwise.
std::optional<DoubleArray> read_params(const JsonBody &body) {
    if (body.matrix("params") == nullptr && field(body.tree, "params").is_null())
        return std::nullopt;
    return read_doubles(body, "params");
}

/// Checks shape and indices in the order the endpoints report them; throws the 400s.
Mesh checked_mesh(const RawMesh &raw, const MeshMessages &messages) {
    if (!raw.vertices.is_matrix(3) || raw.vertices.rows() < 3)
        throw HttpError(400, messages.vertices);
    if (!raw.faces.is_matrix(3) || raw.faces.rows() < 1)
        throw HttpError(400, messages.faces);
    const auto n = static_cast<Index>(raw.vertices.rows());
    const auto [lo, hi] = std::minmax_element(raw.faces.values.begin(), raw.faces.values.end());
    if (*lo < 0 || *hi >= n)
        throw HttpError(400, messages.indices);
    return {raw.vertices.to_matrix<3>(), raw.faces.to_matrix<3>()};
}

/// The client's plane points when they are exactly N × 2, else the best-fit-plane projection.
Points2 reference_plane(const std::optional<DoubleArray> &params, const Vertices &vertices) {
    if (params && params->is_matrix(2) &&
        params->rows() == static_cast<std::size_t>(vertices.rows()))
        return params->to_matrix<2>();
    return local_projection(vertices).projected;
}

/// Runs `compute`, passing request errors through and turning any other failure into a 500
/// with `prefix`.
template <typename Compute>
HttpResponse guarded(const HttpRequest &request, std::string_view prefix, Compute &&compute) {
    // Region bodies run to many megabytes of numbers: the route takes the raw body and reads
    // "vertices", "faces" and "params" straight into number tables.
    auto read = read_json_object_body(request.body, kRegionMatrixMembers);
    if (auto *refusal = std::get_if<HttpResponse>(&read))
        return std::move(*refusal);
    try {
        return compute(std::get<JsonBody>(read));
    } catch (const HttpError &) {
        throw;
    } catch (const gw::InputError &e) {
        throw HttpError(400, e.what());
    } catch (const std::exception &e) {
        throw HttpError(500, std::string(prefix) + e.what());
    } catch (...) {
        throw HttpError(500, std::string(prefix) + "unknown failure");
    }
}

ordered_json pair_json(const std::array<double, 2> &pair) {
    return ordered_json::array({pair[0], pair[1]});
}

/// Appends `"key":` and `value` to a JSON object's text.
void append_member(std::string &out, std::string_view key, const ordered_json &value) {
    append_json_string(out, key);
    out += ':';
    append_json(out, value);
}

ordered_json vec3_json(const Vec3 &v) { return ordered_json::array({v.x(), v.y(), v.z()}); }

HttpResponse pattern_risk_payload(const ServiceContext &context, const JsonBody &body) {
    const RawMesh raw = read_raw_mesh(body);
    const std::optional<DoubleArray> params = read_params(body);
    const Mesh mesh = checked_mesh(raw, kRiskMessages);
    const Points2 projected = reference_plane(params, mesh.vertices);

    const PatternRisk risk =
        pattern_risk(mesh.vertices, mesh.faces, projected, unwrap_log_sink(context));

    ordered_json weights = ordered_json::object();
    weights["strain"] = 0.55;
    weights["curvature"] = 0.45;
    ordered_json debug = ordered_json::object();
    debug["displayVertexCount"] = mesh.vertices.rows();
    debug["analysisVertexCount"] = risk.analysis_vertex_count;
    debug["faceCount"] = risk.face_count;
    debug["orientationComponents"] = risk.orientation_components;
    debug["maximumStrain"] = risk.maximum_strain;
    debug["maximumCurvature"] = risk.maximum_curvature;
    debug["rawBalancedRange"] = pair_json(risk.raw_balanced_range);
    debug["displayRange"] = pair_json(risk.display_range);

    // One value per request vertex: written straight from the array, not through a value tree.
    std::string text = "{";
    append_member(text, "algorithm", "balanced-lscm-curvature");
    text += ',';
    append_member(text, "weights", weights);
    text += ",\"values\":[";
    for (std::size_t i = 0; i < risk.values.size(); ++i) {
        if (i > 0)
            text += ',';
        append_json_double(text, risk.values[i]);
    }
    text += "],";
    append_member(text, "debug", debug);
    text += '}';
    return {200, "application/json", std::move(text), {}};
}

std::string_view trim_blanks(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

/// "strategy" with blanks trimmed and letters lower-cased; a falsy value means "balanced".
/// Other values than text never name a strategy.
DartStrategy dart_strategy(const ordered_json &value) {
    if (!json_truthy(value))
        return DartStrategy::balanced;
    if (value.is_string()) {
        std::string text(trim_blanks(value.get_ref<const std::string &>()));
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        for (auto s : {DartStrategy::strain, DartStrategy::balanced, DartStrategy::curvature})
            if (text == dart_strategy_name(s))
                return s;
    }
    throw HttpError(400, "Unknown automatic dart strategy");
}

/// The drawn polylines of "cut_segments": an entry's "points" when it is an object, the entry
/// itself when it is an array, nothing otherwise; lists that are not K × 3 with K ≥ 2 are
/// passed over. Points that are not numbers throw `JsonArrayError`.
std::vector<Vertices> drawn_polylines(const ordered_json &value) {
    std::vector<Vertices> lines;
    if (!value.is_array())
        return lines;
    for (const auto &entry : value) {
        const ordered_json *points = nullptr;
        if (entry.is_object())
            points = &field(entry, "points");
        else if (entry.is_array())
            points = &entry;
        if (points == nullptr)
            continue;
        const DoubleArray array = read_double_array(*points, "cut_segments points");
        if (array.is_matrix(3) && array.rows() >= 2)
            lines.push_back(array.to_matrix<3>());
    }
    return lines;
}

HttpResponse suggest_dart_payload(const ServiceContext &context, const JsonBody &body) {
    const DartStrategy strategy = dart_strategy(field(body.tree, "strategy"));
    const Mesh mesh = checked_mesh(read_raw_mesh(body), kDartMessages);
    const std::optional<DoubleArray> params = read_params(body);
    const Points2 projected = reference_plane(params, mesh.vertices);

    const DartSuggestion dart = suggest_dart(
        mesh.vertices, mesh.faces, projected, strategy,
        [&body] { return drawn_polylines(field(body.tree, "cut_segments")); },
        unwrap_log_sink(context));

    ordered_json points = ordered_json::array();
    for (std::size_t k = 0; k < dart.points.size(); ++k) {
        ordered_json entry = ordered_json::object();
        entry["point"] = vec3_json(dart.points[k]);
        entry["normal"] = vec3_json(dart.normals[k]);
        points.push_back(std::move(entry));
    }
    ordered_json out = ordered_json::object();
    out["strategy"] = std::string(dart_strategy_name(strategy));
    out["points"] = std::move(points);
    out["score"] = dart.score;
    ordered_json debug = ordered_json::object();
    debug["apexVertex"] = dart.apex_vertex;
    debug["pathVertexCount"] = dart.points.size();
    debug["geodesicLength"] = dart.geodesic_length;
    debug["curvatureScore"] = dart.curvature_score;
    debug["strainScore"] = dart.strain_score;
    debug["meshCleanup"] = json_safe(dart.mesh_cleanup);
    out["debug"] = std::move(debug);
    return HttpResponse::json(out);
}

} // namespace

std::vector<Route> analysis_routes(ServiceContext &context) {
    return {
        {"POST", "/api/pattern-risk", BodyKind::none,
         [&context](const HttpRequest &request) {
             return guarded(request, kHeatmapFailure, [&](const JsonBody &body) {
                 return pattern_risk_payload(context, body);
             });
         }},
        {"POST", "/api/suggest-dart", BodyKind::none,
         [&context](const HttpRequest &request) {
             return guarded(request, kSuggestionFailure, [&](const JsonBody &body) {
                 return suggest_dart_payload(context, body);
             });
         }},
    };
}

} // namespace gw::service
