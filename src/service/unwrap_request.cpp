/*
 * Turns the parsed JSON body of an unwrap request into a gw::UnwrapRequest, storing the reason for
 * unreadable numbers in the record instead of throwing it. Both overloads of read_unwrap_request
 * fill the small fields through read_other_fields and then read the three arrays in one try block,
 * so the first array that fails ends the reading. They differ in the source of the arrays: the
 * tree alone, or the tables of a JsonBody with its tree as the fallback.
 */
#include "service/unwrap_request.hpp"

#include "service/backend_log.hpp"
#include "service/json_arrays.hpp"

namespace gw::service {

using nlohmann::ordered_json;

namespace {

// A missing name, a null value and a parent that is no object all give the same null, so callers
// need one test. The reference points into `object` or at the static null, so the body must
// outlive it.
const ordered_json &member(const ordered_json &object, const char *name) {
    static const ordered_json null_value;
    if (!object.is_object())
        return null_value;
    const auto it = object.find(name);
    return it == object.end() ? null_value : *it;
}

// A point that fails carries its own reason, so one bad point does not stop the reading of its
// list.
gw::RawPoint read_point(const ordered_json &value, const char *name) {
    gw::RawPoint point;
    try {
        point.array = read_double_array(value, name);
    } catch (const JsonArrayError &e) {
        point.unreadable = e.what();
    }
    return point;
}

std::optional<std::vector<gw::RawPoint>> read_point_list(const ordered_json &value,
                                                         const char *name) {
    // A value that is no array gives nullopt, which stays distinct from an empty array: that gives
    // a list without points.
    if (!value.is_array())
        return std::nullopt;
    std::vector<gw::RawPoint> points;
    points.reserve(value.size());
    for (const auto &element : value)
        points.push_back(read_point(element, name));
    return points;
}

// The requested method as text: a text unchanged, anything else in its printed form.
std::string algorithm_text(const ordered_json &value) {
    if (!json_truthy(value))
        return "";
    switch (value.type()) {
    case ordered_json::value_t::string:
        return value.get<std::string>();
    // Only true arrives here, since false is falsy and has returned above.
    case ordered_json::value_t::boolean:
        return "True";
    case ordered_json::value_t::number_float:
        return float_repr(value.get<double>());
    default:
        return value.dump();
    }
}

// Each element gives one entry, readable or not, so positions stay those of the request: [4, 9]
// becomes a pair with a = 4 and b = 9, while [4] becomes an entry with is_pair false.
std::vector<gw::CutEdgeEntry> read_cut_edges(const ordered_json &value) {
    std::vector<gw::CutEdgeEntry> entries;
    if (!json_truthy(value) || !value.is_array())
        return entries;
    entries.reserve(value.size());
    for (const auto &element : value) {
        gw::CutEdgeEntry entry;
        entry.is_pair = element.is_array() && element.size() == 2;
        if (entry.is_pair) {
            try {
                entry.a = read_index(element[0], "cut_edges");
                entry.b = read_index(element[1], "cut_edges");
            } catch (const JsonArrayError &e) {
                // When the second index is the one that fails, `a` is already set, so look at this
                // reason before using the pair.
                entry.unreadable = e.what();
            }
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace

std::vector<gw::CutPolyline> read_cut_polylines(const ordered_json &value) {
    std::vector<gw::CutPolyline> polylines;
    if (!json_truthy(value) || !value.is_array())
        return polylines;
    polylines.reserve(value.size());
    for (const auto &entry : value) {
        gw::CutPolyline polyline;
        if (entry.is_object()) {
            polyline.points = read_point_list(member(entry, "points"), "cut_segments points");
            polyline.plane_points =
                read_point_list(member(entry, "params"), "cut_segments params");
        } else {
            // An entry that is neither object nor array still adds a polyline, with its points
            // unset, which keeps the list as long as raw_cut_segment_count reports.
            polyline.points = read_point_list(entry, "cut_segments points");
        }
        polylines.push_back(std::move(polyline));
    }
    return polylines;
}

gw::Index raw_cut_segment_count(const ordered_json &value) {
    return value.is_array() ? static_cast<gw::Index>(value.size()) : 0;
}

namespace {

// Everything but the three arrays.
void read_other_fields(const ordered_json &body, gw::UnwrapRequest &request) {
    request.requested_algorithm = algorithm_text(member(body, "algorithm"));
    request.precut = json_truthy(member(body, "precut"));
    const ordered_json &cut_segments = member(body, "cut_segments");
    request.raw_cut_segment_count = raw_cut_segment_count(cut_segments);
    request.cuts.polylines = read_cut_polylines(cut_segments);
    request.cuts.edges = read_cut_edges(member(body, "cut_edges"));
}

} // namespace

gw::UnwrapRequest read_unwrap_request(const ordered_json &body) {
    gw::UnwrapRequest request;
    // Runs ahead of the try block, so these fields are filled even when an array below fails.
    read_other_fields(body, request);
    try {
        // The order shows in a failed record: bad faces leave the vertices in place and the params
        // unread.
        request.vertices = read_double_array(member(body, "vertices"), "vertices");
        request.faces = read_index_array(member(body, "faces"), "faces");
        const ordered_json &params = member(body, "params");
        if (!params.is_null())
            request.params = read_double_array(params, "params");
    } catch (const JsonArrayError &e) {
        request.unreadable_arrays = e.what();
    }
    return request;
}

gw::UnwrapRequest read_unwrap_request(const JsonBody &body) {
    gw::UnwrapRequest request;
    read_other_fields(body.tree, request);
    try {
        // A null pointer means the member was not kept as a table, and it is then read from the
        // tree.
        const NumberMatrix *vertices = body.matrix("vertices");
        request.vertices = vertices ? read_double_array(*vertices)
                                    : read_double_array(member(body.tree, "vertices"), "vertices");
        const NumberMatrix *faces = body.matrix("faces");
        request.faces = faces ? read_index_array(*faces, "faces")
                              : read_index_array(member(body.tree, "faces"), "faces");
        if (const NumberMatrix *params = body.matrix("params"))
            request.params = read_double_array(*params);
        else if (const ordered_json &params_value = member(body.tree, "params");
                 !params_value.is_null())
            request.params = read_double_array(params_value, "params");
    } catch (const JsonArrayError &e) {
        request.unreadable_arrays = e.what();
    }
    return request;
}

} // namespace gw::service
