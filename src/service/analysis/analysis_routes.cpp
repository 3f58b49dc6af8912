// Pattern analysis endpoints: the risk heat map and the automatic dart suggestion.

#include "analysis/dart_suggestion.hpp"
#include "analysis/pattern_risk.hpp"
#include "core/stop_request.hpp"
#include "planar/primitives.hpp"
#include "service/analysis/risk_signals_cache.hpp"
#include "service/app/backend_log.hpp"
#include "service/http/error_answers.hpp"
#include "service/http/routes.hpp"
#include "service/json/json_arrays.hpp"
#include "service/json/json_writer.hpp"
#include "service/unwrap/record_keys.hpp"
#include "service/unwrap/region_request.hpp"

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

constexpr RegionMessages kRiskMessages{
    "Pattern risk requires vertices as an N x 3 array",
    "Pattern risk requires triangular faces as an M x 3 array",
    "Pattern risk faces reference invalid vertices",
};

constexpr RegionMessages kDartMessages{
    "Dart suggestion requires vertices as an N x 3 array",
    "Dart suggestion requires triangular faces as an M x 3 array",
    "Dart suggestion faces reference invalid vertices",
};

/// The client's plane points when they are exactly N × 2, else the best-fit-plane projection.
Points2 reference_plane(const Region &region) {
    return region.params ? *region.params : local_projection(region.vertices).projected;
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

// Risk signals of the last two regions (about 21 MB each with its key for a 200k-face region):
// the three suggestions the client asks for at once, and a heat map of the same region,
// flatten it once; the region before an edit stays for an undo. Every entry kept is heap the
// next request cannot reuse, and on a virtual machine each page the heap grows by costs ~20 µs.
constexpr std::size_t kKeptSignals = 2;
// What the three suggestions of a region share (about 22 MB with its key for a 200k-face
// region, the signals aside); the client suggests on one region at a time.
constexpr std::size_t kKeptGrounds = 1;

struct AnalysisStores {
    RiskSignalsCache signals{kKeptSignals};
    ArrayKeyedStore<DartGround> grounds{kKeptGrounds};
};

RiskSignalsSource kept_signals(RiskSignalsCache &cache, const gw::LogSink &log) {
    return [&cache, log](const Vertices &vertices, const Faces &faces, const Points2 &projected) {
        return cache.get(vertices, faces, projected,
                         [&] { return balanced_risk_signals(vertices, faces, projected, log); });
    };
}

HttpResponse pattern_risk_payload(const ServiceContext &context, AnalysisStores &stores,
                                  const JsonBody &body) {
    const Region region = read_region(body, kRiskMessages, ParamsReading::with_mesh);
    const Points2 projected = reference_plane(region);

    const gw::LogSink log = unwrap_log_sink(context);
    const PatternRisk risk = pattern_risk(region.vertices, region.faces, projected, log,
                                          kept_signals(stores.signals, log));

    ordered_json weights = ordered_json::object();
    weights["strain"] = risk.strain_weight;
    weights["curvature"] = risk.curvature_weight;
    ordered_json debug = ordered_json::object();
    debug["displayVertexCount"] = region.vertices.rows();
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

/// The drawn polylines of a body as read, and why they cannot be read, if they cannot.
struct ReadPolylines {
    DrawnPolylines drawn;
    /// Thrown where the suggestion first needs the polylines: after the checks of its ground
    /// (`dart_ground`), in their place in the order of checks.
    std::optional<JsonArrayError> unreadable;
};

/// The drawn polylines of "cut_segments": an entry's "points" when it is an object, the entry
/// itself when it is an array, nothing otherwise; lists that are not K × 3 with K ≥ 2 are
/// passed over. The first list that is not a rectangular array of numbers is kept as the
/// reason they cannot be read.
ReadPolylines drawn_polylines(const ordered_json &value) {
    ReadPolylines read;
    DrawnPolylines &drawn = read.drawn;
    if (!value.is_array())
        return read;
    for (const auto &entry : value) {
        const ordered_json *points = nullptr;
        if (entry.is_object())
            points = &member_or_null(entry, "points");
        else if (entry.is_array())
            points = &entry;
        if (points == nullptr)
            continue;
        try {
            const DoubleArray array = read_double_array(*points, "cut_segments points");
            if (array.is_matrix(3) && array.rows() >= 2)
                drawn.lines.push_back(array.to_matrix<3>());
        } catch (const JsonArrayError &e) {
            read.unreadable = e;
            break;
        }
    }
    return read;
}

/// The primary component's record is logged only when other components were dropped; a request
/// that reuses the ground writes it as the request that computed it did.
void log_reused_cleanup(const gw::LogSink &log, const gw::ComponentCleanup &cleanup) {
    if (cleanup.dropped_component_count > 0)
        gw::emit(log, "surface.primary_component", gw::record_fields(cleanup));
}

/// The strategies a request asks for: "strategies" (our client's form: one request for several
/// suggestions on one region; a falsy value counts as absent) when given, else the one
/// "strategy". Checked before the region, as "strategy" is.
struct RequestedStrategies {
    std::vector<DartStrategy> names;
    bool listed = false; ///< asked for as "strategies": answered as a list
};

RequestedStrategies requested_strategies(const ordered_json &body) {
    const ordered_json &listed = member_or_null(body, "strategies");
    if (!json_truthy(listed))
        return {{dart_strategy(member_or_null(body, "strategy"))}, false};
    constexpr std::size_t kMaxStrategies = 3;
    if (!listed.is_array() || listed.size() > kMaxStrategies)
        throw HttpError(400, "Automatic dart strategies must be a list of one to three names");
    RequestedStrategies out{{}, true};
    for (const ordered_json &name : listed)
        out.names.push_back(dart_strategy(name));
    return out;
}

ordered_json suggestion_json(DartStrategy strategy, const DartSuggestion &dart) {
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
    debug["meshCleanup"] = json_safe(answer_fields(dart.mesh_cleanup));
    out["debug"] = std::move(debug);
    return out;
}

/// One suggestion of a "strategies" request: the answer a request for that strategy alone
/// would get, or, where that request would be refused on purpose, its status and "detail".
ordered_json suggestion_entry(const DartGround &ground, DartStrategy strategy,
                              const DrawnPolylines &polylines) {
    try {
        return suggestion_json(strategy, suggest_dart_on(ground, strategy, polylines));
    } catch (const gw::WorkStopped &) {
        throw; // the whole request is called off, not this one suggestion
    } catch (const std::exception &e) {
        const std::optional<HttpResponse> refusal = known_error_answer(e);
        if (!refusal)
            throw;
        ordered_json entry = ordered_json::object();
        entry["strategy"] = std::string(dart_strategy_name(strategy));
        entry["status"] = refusal->status;
        const ordered_json answer = ordered_json::parse(refusal->body, nullptr, false);
        entry["detail"] = answer.is_object() ? member_or_null(answer, "detail") : ordered_json();
        return entry;
    }
}

HttpResponse suggest_dart_payload(const ServiceContext &context, AnalysisStores &stores,
                                  const JsonBody &body) {
    const RequestedStrategies strategies = requested_strategies(body.tree);
    const Region region = read_region(body, kDartMessages, ParamsReading::after_checks);
    check_cut_line_bounds(member_or_null(body.tree, "cut_segments"));
    const Points2 projected = reference_plane(region);
    const ReadPolylines read = drawn_polylines(member_or_null(body.tree, "cut_segments"));
    const DrawnPolylines &polylines = read.drawn;

    const gw::LogSink log = unwrap_log_sink(context);
    bool computed = false;
    const std::shared_ptr<const DartGround> ground =
        stores.grounds.get(region.vertices, region.faces, projected, [&] {
            computed = true;
            return dart_ground(region.vertices, region.faces, projected, log,
                               kept_signals(stores.signals, log));
        });
    if (!computed)
        log_reused_cleanup(log, ground->mesh.cleanup);
    // The suggestion first needs the polylines here, after the checks of its ground.
    if (read.unreadable)
        throw *read.unreadable;
    if (!strategies.listed) {
        const DartStrategy strategy = strategies.names.front();
        return HttpResponse::json(
            suggestion_json(strategy, suggest_dart_on(*ground, strategy, polylines)));
    }

    ordered_json suggestions = ordered_json::array();
    for (const DartStrategy strategy : strategies.names)
        suggestions.push_back(suggestion_entry(*ground, strategy, polylines));
    ordered_json out = ordered_json::object();
    out["suggestions"] = std::move(suggestions);
    return HttpResponse::json(out);
}

} // namespace

std::vector<Route> analysis_routes(ServiceContext &context) {
    auto stores = std::make_shared<AnalysisStores>();
    return {
        {"POST", "/api/pattern-risk", BodyKind::none,
         [&context, stores](const HttpRequest &request) {
             return answer_region_request(request, kHeatmapFailure, [&](const JsonBody &body) {
                 return pattern_risk_payload(context, *stores, body);
             });
         }},
        {"POST", "/api/suggest-dart", BodyKind::none,
         [&context, stores](const HttpRequest &request) {
             return answer_region_request(request, kSuggestionFailure, [&](const JsonBody &body) {
                 return suggest_dart_payload(context, *stores, body);
             });
         }},
    };
}

} // namespace gw::service
