/*
 * Turns the JSON body of an export request into a typed `PatternExportRequest`, checking it on the
 * way. The options are read first, because the chosen unit decides how the millimetre defaults and
 * the allowance limit are scaled; then each entry of "patterns" becomes one `PatternAnswer`. The
 * small readers return an empty optional for a bad value, and their callers decide whether that
 * means a refusal or just a missing extra. A refusal throws `gw::InputError`, so the caller gets
 * either a whole request or none.
 */
#include "service/export/pattern_request.hpp"

#include "core/errors.hpp"
#include "service/json/json_arrays.hpp"
#include "text/utf8_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace gw::service {

namespace {

using json = nlohmann::ordered_json;

// These sizes are in millimetres and must be divided by the unit's millimetres before they reach
// the sheet options: 10 mm becomes 1 when the unit is cm.
constexpr double kDefaultSeamAllowanceMm = 10.0;
constexpr double kNotchLengthMm = 4.0;
constexpr double kPieceGapMm = 10.0;

// Being [[noreturn]] lets callers dereference an optional right after the check that refuses an
// empty one, and lets `read_choice` end without a return value.
[[noreturn]] void refuse(const std::string &message) {
    throw gw::InputError("Pattern export " + message);
}

// Counts from 1 for the reader of the message: index 0 is reported as "pattern 1".
std::string pattern_field(std::size_t index, const char *what) {
    return "pattern " + std::to_string(index + 1) + " " + what;
}

// The type is tested first because `get<double>` throws the JSON library's own exception on text
// or null, which would bypass the refusal messages here. Integers are accepted and widened.
std::optional<double> finite_number(const json &value) {
    if (!value.is_number())
        return std::nullopt;
    const double number = value.get<double>();
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

// {"x": number, "y": number}.
std::optional<gw::Vec2> read_point(const json &value) {
    // Members other than x and y are ignored, so a point carrying more data still reads.
    if (!value.is_object())
        return std::nullopt;
    const auto x = value.find("x");
    const auto y = value.find("y");
    if (x == value.end() || y == value.end())
        return std::nullopt;
    const auto fx = finite_number(*x);
    const auto fy = finite_number(*y);
    if (!fx || !fy)
        return std::nullopt;
    return gw::Vec2(*fx, *fy);
}

// Absent or falsy lists read as empty, as in every other request body.
const json &list_member(const json &pattern, const char *key, std::size_t index,
                        const char *message) {
    const json &value = member_or_null(pattern, key);
    // The falsy value itself is returned, null for example, so the result is not necessarily an
    // array. Callers therefore test `is_array` again before looping.
    if (!json_truthy(value))
        return value;
    if (!value.is_array())
        refuse(pattern_field(index, message));
    return value;
}

// One malformed triangle refuses the whole request instead of being skipped. Only the shape is
// checked: three finite points, with no test of area or winding.
std::vector<gw::FlatTriangle> read_triangles(const json &pattern, std::size_t index) {
    constexpr const char *kMessage = "triangles must be a list of three points {\"x\", \"y\"} each";
    const json &list = list_member(pattern, "triangles", index, kMessage);
    std::vector<gw::FlatTriangle> triangles;
    if (!list.is_array())
        return triangles;
    triangles.reserve(list.size());
    for (const json &item : list) {
        if (!item.is_array() || item.size() != 3)
            refuse(pattern_field(index, kMessage));
        gw::FlatTriangle triangle;
        for (std::size_t k = 0; k < 3; ++k) {
            const auto point = read_point(item[k]);
            if (!point)
                refuse(pattern_field(index, kMessage));
            triangle[k] = *point;
        }
        triangles.push_back(triangle);
    }
    return triangles;
}

// Serves both "edges" and "cutEdges", with `key` leading the message. The edges keep the order of
// the list, which matters because `read_pieces` later looks them up by index.
std::vector<gw::FlatEdge> read_edges(const json &pattern, const char *key, std::size_t index) {
    // Held in a local string so that the `c_str()` pointers passed on below stay valid for the
    // whole function.
    const std::string message = std::string(key) + " must be a list of {\"from\", \"to\"} points";
    const json &list = list_member(pattern, key, index, message.c_str());
    std::vector<gw::FlatEdge> edges;
    if (!list.is_array())
        return edges;
    edges.reserve(list.size());
    for (const json &item : list) {
        const auto from = read_point(member_or_null(item, "from"));
        const auto to = read_point(member_or_null(item, "to"));
        if (!from || !to)
            refuse(pattern_field(index, message.c_str()));
        edges.push_back({*from, *to});
    }
    return edges;
}

// Fills two parallel lists: entry i of `vertex_sources` belongs to entry i of `vertex_flats`. Both
// are appended only once the source and the flat point have passed, which keeps their lengths
// equal.
void read_vertex_map(const json &pattern, std::size_t index, gw::PatternAnswer &answer) {
    constexpr const char *kMessage =
        "vertexMap must be a list of {\"source\": [x, y, z], \"flat\": {\"x\", \"y\"}}";
    const json &list = list_member(pattern, "vertexMap", index, kMessage);
    if (!list.is_array())
        return;
    answer.vertex_sources.reserve(list.size());
    answer.vertex_flats.reserve(list.size());
    for (const json &item : list) {
        const json &source = member_or_null(item, "source");
        const auto flat = read_point(member_or_null(item, "flat"));
        if (!flat || !source.is_array() || source.size() != 3)
            refuse(pattern_field(index, kMessage));
        gw::Vec3 point;
        for (Eigen::Index k = 0; k < 3; ++k) {
            const auto value = finite_number(source[static_cast<std::size_t>(k)]);
            if (!value)
                refuse(pattern_field(index, kMessage));
            point[k] = *value;
        }
        answer.vertex_sources.push_back(point);
        answer.vertex_flats.push_back(*flat);
    }
}

// Null or absent means no grain direction was given. Otherwise the result has length 1: {"x": 3,
// "y": 4} and [3, 4] both give (0.6, 0.8). A zero vector is refused because it has no direction to
// normalise.
std::optional<gw::Vec2> read_grain(const json &pattern, std::size_t index) {
    const json &value = member_or_null(pattern, "grainDirection");
    if (value.is_null())
        return std::nullopt;
    std::optional<gw::Vec2> direction;
    if (value.is_array() && value.size() == 2) {
        const auto x = finite_number(value[0]);
        const auto y = finite_number(value[1]);
        if (x && y)
            direction = gw::Vec2(*x, *y);
    } else {
        // An array of any length but two also lands here; `read_point` takes only objects, so it
        // comes back empty and is refused below.
        direction = read_point(value);
    }
    if (!direction || direction->norm() == 0.0)
        refuse(pattern_field(index, "grainDirection must be a non-zero {\"x\", \"y\"} or [x, y]"));
    return direction->normalized();
}

// Never refuses: a count that is missing, not a number or zero simply means false.
bool dart_answer(const json &pattern) {
    const json &count = member_or_null(member_or_null(pattern, "debug"), "cutSegmentCount");
    const auto value = finite_number(count);
    return value && *value > 0.0;
}

// [x, y].
std::optional<gw::Vec2> read_pair(const json &value) {
    if (!value.is_array() || value.size() != 2)
        return std::nullopt;
    const auto x = finite_number(value[0]);
    const auto y = finite_number(value[1]);
    if (!x || !y)
        return std::nullopt;
    return gw::Vec2(*x, *y);
}

// Leaves the decision to the caller, unlike the similar loop in `read_vertex_map`, because the
// seam sources it reads are optional.
std::optional<gw::Vec3> read_triple(const json &value) {
    if (!value.is_array() || value.size() != 3)
        return std::nullopt;
    gw::Vec3 p;
    for (int k = 0; k < 3; ++k) {
        const auto c = finite_number(value[static_cast<std::size_t>(k)]);
        if (!c)
            return std::nullopt;
        p[k] = *c;
    }
    return p;
}

// The "pieces" an unwrap answer ends with when asked: the kinds of its outline edges (by
// index into its "edges") and its darts.
void read_pieces(const json &pattern, std::size_t index, gw::PatternAnswer &answer) {
    const json &pieces = member_or_null(pattern, "pieces");
    if (pieces.is_null())
        return;
    constexpr const char *kMessage =
        "pieces must be the unwrap answer's list of {\"darts\", \"edgeKinds\", \"warnings\"}";
    if (!pieces.is_array())
        refuse(pattern_field(index, kMessage));
    // Set even for an empty list, so "pieces": [] stays distinguishable from an answer without
    // "pieces".
    answer.named_pieces = true;
    for (const json &piece : pieces) {
        if (!piece.is_object())
            refuse(pattern_field(index, kMessage));
        const json &kinds = member_or_null(piece, "edgeKinds");
        const json &darts = member_or_null(piece, "darts");
        // "edgeKinds" is required for each piece, while "darts" may be null or absent.
        if (!kinds.is_array() || !(darts.is_null() || darts.is_array()))
            refuse(pattern_field(index, kMessage));
        for (const json &entry : kinds) {
            const json &edge = member_or_null(entry, "edge");
            const json &kind = member_or_null(entry, "kind");
            // The index must be checked before `answer.edges` is used below. With 12 edges, 11 is
            // the last one accepted; -1 and 2.0 fail because they are not unsigned integers.
            if (!edge.is_number_unsigned() || edge.get<std::uint64_t>() >= answer.edges.size() ||
                !kind.is_string())
                refuse(pattern_field(index, "pieces name an edge the answer does not have, or no "
                                            "kind for it"));
            // Starts as a rim, so the chain below needs no assignment for "rim"; its last branch
            // only catches unknown names.
            gw::NamedEdge named{answer.edges[edge.get<std::size_t>()], gw::OutlineKind::rim, {}};
            const std::string &name = kind.get_ref<const std::string &>();
            if (name == "seam")
                named.kind = gw::OutlineKind::seam;
            else if (name == "dart")
                named.kind = gw::OutlineKind::dart;
            else if (name != "rim")
                refuse(pattern_field(index, "pieces name an edge kind other than \"rim\", "
                                            "\"seam\" or \"dart\""));
            // The 3D end points are an optional extra of seam edges. They are kept only when both
            // triples read; otherwise they are dropped without refusing the request.
            const json &sources = member_or_null(entry, "sources");
            if (named.kind == gw::OutlineKind::seam && sources.is_array() && sources.size() == 2) {
                const auto a = read_triple(sources[0]);
                const auto b = read_triple(sources[1]);
                if (a && b)
                    named.sources = std::array<gw::Vec3, 2>{*a, *b};
            }
            answer.named_edges.push_back(named);
        }
        // What the unwrap warned of: printed on the cover, so kept short and valid text.
        constexpr std::size_t kMostWarnings = 20;
        constexpr std::size_t kLongestWarning = 400;
        // Added for every piece, even one without warnings, so entry i of `named_warnings` belongs
        // to piece i. Edges and darts, by contrast, are gathered into one flat list across the
        // answer's pieces.
        std::vector<std::string> &told = answer.named_warnings.emplace_back();
        const json &warnings = member_or_null(piece, "warnings");
        if (warnings.is_array())
            for (const json &w : warnings) {
                // Entries without a text message are passed over, and those beyond the twentieth
                // kept are dropped. The text is made valid before it is cut, so the cut works on
                // well-formed UTF-8.
                const json &message = member_or_null(w, "message");
                if (message.is_string() && told.size() < kMostWarnings)
                    told.push_back(gw::utf8_prefix(
                        gw::valid_utf8(message.get_ref<const std::string &>()), kLongestWarning));
            }
        if (darts.is_array())
            for (const json &entry : darts) {
                // Dart points are [x, y] arrays, unlike the {"x", "y"} objects of triangles and
                // edges. Tip, mouth and leg lengths are required; "length3d" is not, and stays
                // empty when it is missing or not a number.
                const json &mouth = member_or_null(entry, "mouth");
                const json &legs = member_or_null(entry, "legLengths");
                const auto tip = read_pair(member_or_null(entry, "tip"));
                if (!tip || !mouth.is_array() || mouth.size() != 2 || !legs.is_array() ||
                    legs.size() != 2)
                    refuse(pattern_field(index, "pieces name a dart without its \"tip\", "
                                                "\"mouth\" and \"legLengths\""));
                const auto a = read_pair(mouth[0]);
                const auto b = read_pair(mouth[1]);
                const auto leg_a = finite_number(legs[0]);
                const auto leg_b = finite_number(legs[1]);
                if (!a || !b || !leg_a || !leg_b)
                    refuse(pattern_field(index, "pieces name a dart without its \"tip\", "
                                                "\"mouth\" and \"legLengths\""));
                answer.named_darts.push_back({*tip,
                                              {*a, *b},
                                              {*leg_a, *leg_b},
                                              finite_number(member_or_null(entry, "length3d"))});
            }
    }
}

// `read_pieces` has to run after "edges" has been read, since it checks its indices against
// `answer.edges` and copies edges from there. Absent geometry lists simply leave their vectors
// empty.
gw::PatternAnswer read_answer(const json &pattern, std::size_t index) {
    if (!pattern.is_object())
        refuse(pattern_field(index, "must be an unwrap answer (an object)"));
    gw::PatternAnswer answer;
    answer.triangles = read_triangles(pattern, index);
    answer.edges = read_edges(pattern, "edges", index);
    answer.cut_edges = read_edges(pattern, "cutEdges", index);
    read_vertex_map(pattern, index, answer);
    // Only whether "seams" is a list is recorded; an empty list counts, and its contents are not
    // read here.
    answer.measured_seams = member_or_null(pattern, "seams").is_array();
    answer.dart_answer = dart_answer(pattern);
    answer.grain_direction = read_grain(pattern, index);
    read_pieces(pattern, index, answer);
    return answer;
}

// One of `names` (exact), or the first when absent or null.
template <std::size_t N>
std::size_t read_choice(const json &body, const char *key, const char *const (&names)[N],
                        const char *message) {
    // Matching is case-sensitive, so "PDF" is refused, and so is empty text: only null or an
    // absent key selects the first name.
    const json &value = member_or_null(body, key);
    if (value.is_null())
        return 0;
    if (value.is_string()) {
        const auto &text = value.get_ref<const std::string &>();
        for (std::size_t i = 0; i < N; ++i)
            if (text == names[i])
                return i;
    }
    refuse(message);
}

// The fallback replaces only null or an absent key. Empty text is returned empty, which is why the
// title is tested again by the caller. Longer text is cut to `kMaxLabelBytes`, not refused.
std::string read_text(const json &body, const char *key, const char *fallback) {
    const json &value = member_or_null(body, key);
    if (value.is_null())
        return fallback;
    if (!value.is_string())
        refuse(std::string(key) + " must be text");
    return gw::utf8_prefix(value.get_ref<const std::string &>(), kMaxLabelBytes);
}

// %g keeps six significant digits and drops trailing zeros, so a limit reads as "5" or "1.9685" in
// the message.
std::string format_limit(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace

// Format, paper, unit and the other options may be left out and then take defaults; only a
// non-empty "patterns" list is required.
PatternExportRequest read_pattern_export_request(const nlohmann::ordered_json &body) {
    PatternExportRequest request;
    const json &patterns = member_or_null(body, "patterns");
    if (!patterns.is_array() || patterns.empty())
        refuse("requires patterns as a non-empty list");

    // The position of a name becomes the enum value through the casts below, so the format and
    // unit lists must stay in the order of `ExportFormat` and `LengthUnit`. The first name in each
    // list is also the default.
    static constexpr const char *kFormats[] = {"pdf", "svg", "report"};
    static constexpr const char *kPapers[] = {"a4", "letter"};
    static constexpr const char *kUnits[] = {"mm", "cm", "in"};
    request.format = static_cast<ExportFormat>(
        read_choice(body, "format", kFormats, "format must be \"pdf\", \"svg\" or \"report\""));
    request.letter_paper =
        read_choice(body, "paper", kPapers, "paper must be \"a4\" or \"letter\"") == 1;
    request.paper = request.letter_paper ? gw::kPaperLetter : gw::kPaperA4;
    const auto unit = static_cast<LengthUnit>(
        read_choice(body, "unit", kUnits, "unit must be \"mm\", \"cm\" or \"in\""));
    const double per_unit = millimetres_per_unit(unit);

    // The limit is scaled to the request's unit because "seamAllowance" arrives in that unit, and
    // the refusal quotes it the same way.
    const double max_allowance = kMaxSeamAllowanceMm / per_unit;
    double allowance = kDefaultSeamAllowanceMm / per_unit;
    const json &allowance_value = member_or_null(body, "seamAllowance");
    if (!allowance_value.is_null()) {
        const auto value = finite_number(allowance_value);
        // A client that converts its own stored millimetres may land a rounding step above
        // the limit; that is still the limit.
        if (!value || *value < 0.0 || *value > max_allowance * (1.0 + 1e-9))
            refuse("seamAllowance must be a number from 0 to " + format_limit(max_allowance) +
                   " (" + unit_name(unit) + ")");
        // Brings a value inside the tolerance back to the limit: with a limit of 5, 5.000000004
        // passes the check and is stored as 5.
        allowance = std::min(*value, max_allowance);
    }
    request.sheet.seam_allowance = allowance;
    request.sheet.notch_length = kNotchLengthMm / per_unit;
    // Two neighbouring pieces each bring their own allowance into the space between them, so it is
    // added twice. With the defaults in cm this is 1 + 2 * 1 = 3, leaving 1 cm between the cutting
    // lines.
    request.sheet.piece_gap = kPieceGapMm / per_unit + 2.0 * allowance;
    // The spacing the options start with is taken as millimetres and converted in place, so this
    // must run exactly once for each request.
    request.sheet.seam_notch_spacing = request.sheet.seam_notch_spacing / per_unit;

    request.labels.unit = unit;
    request.labels.title = read_text(body, "title", "pattern");
    // Empty text gets the same title as an absent one, whereas the model name may stay empty.
    if (request.labels.title.empty())
        request.labels.title = "pattern";
    request.labels.model_name = read_text(body, "modelName", "");

    // Answers keep the order of "patterns", and the first bad one ends the reading, with its
    // position in the message.
    request.answers.reserve(patterns.size());
    for (std::size_t i = 0; i < patterns.size(); ++i)
        request.answers.push_back(read_answer(patterns[i], i));
    return request;
}

} // namespace gw::service
