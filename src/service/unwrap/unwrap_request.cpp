/*
 * Turns the cut lines and options of a request body into typed engine input, following two
 * policies. `read_cut_input` is lenient: it skips entries of the wrong shape and stores the first
 * unreadable value in `ReadCutInput`, for the caller to throw at the step that needs it. The
 * option readers and the surface line readers are strict and throw InputError at the first bad
 * value. Cut lines, seams and darts on the surface all pass through `read_surface_lines`, so they
 * share one set of point and face rules.
 */
#include "service/unwrap/unwrap_request.hpp"

#include "core/errors.hpp"
#include "service/json/json_arrays.hpp"
#include "service/json/json_writer.hpp"
#include "service/unwrap/region_request.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gw::service {

using nlohmann::ordered_json;

namespace {

// A point of a polyline as read: its array, or why it could not be read.
struct ReadPoint {
    // Holds data only while `unreadable` is empty; after a failed read it stays
    // default-constructed.
    DoubleArray array;
    std::optional<JsonArrayError> unreadable;

    // True only for a flat list of exactly `size` numbers, so callers may index `array.values` up
    // to `size - 1` afterwards.
    bool is_vector(std::size_t size) const {
        return !unreadable && array.shape.size() == 1 && array.shape[0] == size;
    }
};

// Stores each failure beside its point instead of throwing, because `read_polyline` decides by its
// own order which failure counts.
std::vector<ReadPoint> read_points(const ordered_json &list, const char *name) {
    std::vector<ReadPoint> points(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        try {
            points[i].array = read_double_array(list[i], name);
        } catch (const JsonArrayError &e) {
            points[i].unreadable.emplace(e.what());
        }
    }
    return points;
}

// Reads one "cut_segments" entry into `read.cuts.polylines`; returns false after recording the
// first unreadable point. Cut preparation takes the segments in order and, for each, first its
// two points and then, when both are 3 numbers and the entry has plane points, its two plane
// points; the first unreadable value in that order is the one it reports.
bool read_polyline(const ordered_json &point_list, const ordered_json &plane_list,
                   ReadCutInput &read) {
    // Fewer than two points make no segment, so the entry is skipped; true tells the caller to go
    // on with the next one.
    if (!point_list.is_array() || point_list.size() < 2)
        return true;
    const std::vector<ReadPoint> points = read_points(point_list, "cut_segments points");
    // Plane points are matched to points by index, so a list of another length is ignored as a
    // whole, without an error.
    const bool has_planes = plane_list.is_array() && plane_list.size() == point_list.size();
    const std::vector<ReadPoint> planes =
        has_planes ? read_points(plane_list, "cut_segments params") : std::vector<ReadPoint>{};

    // Example with three points where plane point 0 and point 2 are both unreadable: the first
    // segment looks at points 0 and 1, then at planes 0 and 1, so plane point 0 is reported and
    // point 2 is never reached.
    for (std::size_t i = 1; i < points.size(); ++i) {
        for (const ReadPoint *p : {&points[i - 1], &points[i]})
            if (p->unreadable) {
                read.unreadable_polylines = p->unreadable;
                return false;
            }
        // Beside a point that is readable but not 3 numbers, the plane points are not looked at
        // for this segment, so an unreadable one there is not reported by it.
        if (!has_planes || !points[i - 1].is_vector(3) || !points[i].is_vector(3))
            continue;
        for (const ReadPoint *p : {&planes[i - 1], &planes[i]})
            if (p->unreadable) {
                read.unreadable_polylines = p->unreadable;
                return false;
            }
    }

    // Runs of well-formed points.
    for (std::size_t start = 0; start < points.size();) {
        // A readable point of the wrong size splits the line instead of failing it. With good,
        // good, bad, good, the first run covers indices 0 and 1 and becomes a polyline; the second
        // holds index 3 alone and is dropped, as one point makes no segment.
        std::size_t end = start;
        while (end < points.size() && points[end].is_vector(3))
            ++end;
        if (end - start >= 2) {
            gw::CutPolyline polyline;
            // Plane points are kept or dropped for a whole run: one that is not 2 numbers drops
            // them for this run, while other runs of the same entry keep theirs. Starting from
            // `has_planes` also keeps the loop from indexing `planes` when it is empty.
            bool planes_usable = has_planes;
            for (std::size_t i = start; i < end; ++i) {
                const auto &v = points[i].array.values;
                polyline.points.emplace_back(v[0], v[1], v[2]);
                planes_usable = planes_usable && planes[i].is_vector(2);
            }
            if (planes_usable) {
                polyline.plane_points.emplace();
                for (std::size_t i = start; i < end; ++i)
                    polyline.plane_points->emplace_back(planes[i].array.values[0],
                                                        planes[i].array.values[1]);
            }
            read.cuts.polylines.push_back(std::move(polyline));
        }
        // `end` is the end of the list or the malformed point that stopped the run, so one past it
        // is the next possible start.
        start = end + 1;
    }
    return true;
}

void read_precut_edges(const ordered_json &value, ReadCutInput &read) {
    if (!json_truthy(value) || !value.is_array())
        return;
    for (const auto &element : value) {
        // Elements that are not pairs are skipped without an error; only a pair whose values
        // cannot be read as indices stops the reading.
        if (!element.is_array() || element.size() != 2)
            continue;
        try {
            const gw::Index a = read_index(element[0], "cut_edges");
            const gw::Index b = read_index(element[1], "cut_edges");
            read.cuts.precut_edges.push_back({a, b});
        } catch (const JsonArrayError &e) {
            // Pairs read before this one stay in `precut_edges`, and later ones are not looked at.
            // The range of the indices is not checked here, as the vertex count is not known;
            // `check_seam_pairs` does that.
            read.unreadable_precut_edges = e;
            return;
        }
    }
}

} // namespace

std::string requested_method(const ordered_json &value) {
    if (!json_truthy(value))
        return "";
    // Values that are not strings are turned into text too: true gives "True", an integer such as
    // 7 gives "7", and arrays or objects give their JSON text.
    switch (value.type()) {
    case ordered_json::value_t::string:
        return value.get<std::string>();
    case ordered_json::value_t::boolean:
        return "True";
    case ordered_json::value_t::number_float:
        return float_repr(value.get<double>());
    default:
        return value.dump();
    }
}

void check_seam_pairs(const std::vector<std::array<gw::Index, 2>> &pairs, gw::Index vertex_count) {
    for (std::size_t k = 0; k < pairs.size(); ++k)
        for (const gw::Index v : pairs[k])
            if (v < 0 || v >= vertex_count)
                throw gw::InputError("cut_edges pair " + std::to_string(k) + " names vertex " +
                                     std::to_string(v) + ", which the mesh does not have");
}

std::optional<bool> read_match_seams(const ordered_json &value) {
    // An absent value stays distinct from an explicit false, so the caller can apply its own
    // default.
    if (value.is_null())
        return std::nullopt;
    if (!value.is_boolean())
        throw gw::InputError("matchSeams must be true or false");
    return value.get<bool>();
}

std::optional<double> read_stretch_limit(const ordered_json &value) {
    if (value.is_null())
        return std::nullopt;
    if (value.is_number()) {
        const double percent = value.get<double>();
        // Both limits are allowed. A number outside them falls through to the same error as a
        // value that is not a number, as would NaN, which fails both comparisons.
        if (percent >= 0 && percent <= 1000)
            return percent;
    }
    throw gw::InputError("stretchLimit must be a number of per cent from 0 to 1000");
}

gw::Flattening read_flattening(const ordered_json &value) {
    // A missing value selects lscm; names are matched exactly, so "LSCM" is refused.
    if (value.is_null() || (value.is_string() && value.get<std::string>() == "lscm"))
        return gw::Flattening::lscm;
    if (value.is_string() && value.get<std::string>() == "arap")
        return gw::Flattening::arap;
    throw gw::InputError(kUnknownFlattening);
}

const char *flattening_method(gw::Flattening flattening) {
    return flattening == gw::Flattening::arap ? "libigl-lscm+arap" : kFlatteningMethod;
}

AnswerForm read_answer_form(const ordered_json &value) {
    if (value.is_null() || (value.is_string() && value.get_ref<const std::string &>() == "full"))
        return AnswerForm::full;
    if (value.is_string() && value.get_ref<const std::string &>() == "compact")
        return AnswerForm::compact;
    throw gw::InputError(kUnknownAnswerForm);
}

gw::Index raw_cut_segment_count(const ordered_json &value) {
    // Counts the raw entries, including those `read_polyline` skips or splits, so it can differ
    // from the number of polylines read.
    return value.is_array() ? static_cast<gw::Index>(value.size()) : 0;
}

gw::CutMode read_cut_mode(const ordered_json &value) {
    if (value.is_null() || (value.is_string() && value.get_ref<const std::string &>() == "plane"))
        return gw::CutMode::plane;
    if (value.is_string() && value.get_ref<const std::string &>() == "surface")
        return gw::CutMode::surface;
    throw gw::InputError(kUnknownCutMode);
}

std::vector<gw::SurfacePolyline> read_surface_polylines(const ordered_json &body) {
    const ordered_json &cut_segments = member_or_null(body, "cut_segments");
    if (!json_truthy(cut_segments) || !cut_segments.is_array())
        return {};
    // The kind serves only the error messages here: with `named` false the lines keep no name of
    // their own.
    return read_surface_lines(cut_segments, "Cut line", false);
}

// `list` must be an array, which the callers check first. One bad entry throws and no lines are
// returned.
std::vector<gw::SurfacePolyline> read_surface_lines(const ordered_json &list, std::string_view kind,
                                                    bool named) {
    std::vector<gw::SurfacePolyline> lines;
    for (std::size_t l = 0; l < list.size(); ++l) {
        const ordered_json &entry = list[l];
        const ordered_json &points = entry.is_object() ? member_or_null(entry, "points") : entry;
        // A null value for `faces` to refer to when the entry is a bare point list, which has no
        // place for faces.
        static const ordered_json kNone;
        const ordered_json &faces = entry.is_object() ? member_or_null(entry, "faces") : kNone;
        const std::string line = std::string(kind) + " " + std::to_string(l);
        if (!points.is_array())
            throw gw::InputError(line + " must hold its points as an array");
        // Equal lengths make `faces[i]` valid in the point loop and keep the polyline's faces
        // parallel to its points.
        if (!faces.is_null() && !(faces.is_array() && faces.size() == points.size()))
            throw gw::InputError(line + " faces must be a list with one entry per point");
        gw::SurfacePolyline polyline;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const ordered_json &p = points[i];
            const std::string name = line + " point " + std::to_string(i);
            if (!p.is_array() || p.size() != 3 || !p[0].is_number() || !p[1].is_number() ||
                !p[2].is_number())
                throw gw::InputError(name + " must be 3 numbers");
            const gw::Vec3 point(p[0].get<double>(), p[1].get<double>(), p[2].get<double>());
            if (!point.allFinite())
                throw gw::InputError(name + " must be 3 finite numbers");
            polyline.points.push_back(point);
            if (faces.is_null())
                continue;
            const ordered_json &f = faces[i];
            if (f.is_null()) {
                // -1 marks a point without a named face, so later faces keep their positions.
                polyline.faces.push_back(-1);
            } else if (f.is_number_unsigned() &&
                       f.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
                // An index beyond the region's faces is the surface cut's to refuse, by name.
                polyline.faces.push_back(static_cast<gw::Index>(f.get<std::uint64_t>()));
            } else if (f.is_number_integer()) {
                // Reached by negative integers and by those above INT64_MAX, such as
                // 9223372036854775808, which a signed index cannot hold.
                throw gw::InputError(name + " names face " + f.dump() +
                                     ", which the region does not have");
            } else {
                // A number written with a decimal point, such as 2.0, is a float to the JSON
                // library and is refused here too.
                throw gw::InputError(name + " face must be a whole number or null");
            }
        }
        // The name, such as "Seam 0", counts from zero and lets later checks refer to the line as
        // the messages here do.
        if (named)
            polyline.name = line;
        lines.push_back(std::move(polyline));
    }
    return lines;
}

std::optional<gw::PatternLines> read_pattern_lines(const ordered_json &body) {
    const ordered_json &seams = member_or_null(body, "seams");
    const ordered_json &darts = member_or_null(body, "darts");
    // Neither key sent gives no value at all, while an empty list for either gives a
    // `PatternLines` without lines.
    if (seams.is_null() && darts.is_null())
        return std::nullopt;
    for (const auto &[key, value] : {std::pair{"seams", &seams}, std::pair{"darts", &darts}})
        if (!value->is_null() && !value->is_array())
            throw gw::InputError(std::string(key) + " must be a list of lines");
    if (json_truthy(member_or_null(body, "cut_segments")))
        throw gw::InputError("cut_segments cannot be sent with seams or darts: send each dart "
                             "in darts and each seam in seams");
    gw::PatternLines lines;
    if (seams.is_array())
        lines.seams = read_surface_lines(seams, "Seam", true);
    if (darts.is_array())
        lines.darts = read_surface_lines(darts, "Dart", true);
    for (const gw::SurfacePolyline &dart : lines.darts) {
        // Counts the first point plus every step to a different point, so repeats in a row add
        // nothing: A, A, B gives 2 and passes, A, A gives 1 and an empty list 0, and both are
        // refused. Only darts are held to this.
        std::size_t distinct = dart.points.empty() ? 0 : 1;
        for (std::size_t i = 1; i < dart.points.size(); ++i)
            distinct += dart.points[i] != dart.points[i - 1] ? 1 : 0;
        if (distinct < 2)
            throw gw::InputError(dart.name + " needs two different points: its mouth and its tip");
    }
    return lines;
}

ReadCutInput read_cut_input(const ordered_json &body, bool precut) {
    ReadCutInput read;
    const ordered_json &cut_segments = member_or_null(body, "cut_segments");
    if (json_truthy(cut_segments) && cut_segments.is_array())
        for (const auto &entry : cut_segments) {
            // A bare point list is not an object, so its "params" lookup gives null and the line
            // has no plane points.
            const bool readable = entry.is_object()
                                      ? read_polyline(member_or_null(entry, "points"),
                                                      member_or_null(entry, "params"), read)
                                      : read_polyline(entry, member_or_null(entry, "params"), read);
            // Polylines read so far are kept and later entries are not read. "cut_edges" is still
            // read below, so both errors may be set; `fail_unreadable_unwrap_cuts` then throws the
            // polyline's.
            if (!readable)
                break;
        }
    if (precut)
        read_precut_edges(member_or_null(body, "cut_edges"), read);
    return read;
}

} // namespace gw::service
