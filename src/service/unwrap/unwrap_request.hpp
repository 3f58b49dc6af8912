#pragma once
/// Reading the parts of an unwrap request body that are not the region: the requested method,
/// the precut flag and the cut input (polylines and precut edges).

#include "cuts/surface_cut.hpp"
#include "pipeline/cut_stage.hpp"
#include "pipeline/sewn_pattern.hpp"
#include "pipeline/unwrap_pipeline.hpp"
#include "service/json/json_arrays.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gw::service {

/// The "algorithm" value as text: a text unchanged, other truthy values in their printed form
/// ("True", 2.5, [1]), "" when falsy.
std::string requested_method(const nlohmann::ordered_json &value);

/// The 400 message for a "flattening" value that names no flattening.
inline constexpr const char *kUnknownFlattening =
    "Pattern unwrap flattening must be \"lscm\" or \"arap\"";

/// The "flattening" value of an unwrap body: absent or null is `lscm`, as are the texts "lscm"
/// and "arap" their own. Throws InputError `kUnknownFlattening` for any other value.
gw::Flattening read_flattening(const nlohmann::ordered_json &value);

/// The "matchSeams" of a body: whether every piece is flattened with its seams at their model
/// lengths; empty when the body has none (null counts as none). Throws InputError "matchSeams
/// must be true or false" for any other value.
std::optional<bool> read_match_seams(const nlohmann::ordered_json &value);

/// Refuses a precut body's "cut_edges" pair that names a vertex the mesh (of `vertex_count`
/// vertices) does not have: InputError "cut_edges pair k names vertex v, which the mesh does
/// not have". The seams of a pattern whose seams must match are those pairs, so none may be
/// passed over (without "matchSeams" such pairs are left out, as before).
void check_seam_pairs(const std::vector<std::array<gw::Index, 2>> &pairs, gw::Index vertex_count);

/// The "stretchLimit" of a body: how far the material may stretch, in per cent (0 to 1000), or
/// none when absent or null. Throws InputError for any other value.
std::optional<double> read_stretch_limit(const nlohmann::ordered_json &value);

/// What a flattening runs, as the answer, the debug dump and the log name it: "libigl-lscm"
/// (`kFlatteningMethod`) or "libigl-lscm+arap".
const char *flattening_method(gw::Flattening flattening);

/// The form of the pattern in an unwrap answer.
enum class AnswerForm {
    full,    ///< a point object at every use (the answer's documented form)
    compact, ///< a point table and index lists (`unwrap_response_compact_json`)
};

/// The 400 message for an "answerForm" value that names no form.
inline constexpr const char *kUnknownAnswerForm =
    "Pattern unwrap answerForm must be \"full\" or \"compact\"";

/// The "answerForm" value of an unwrap body: absent, null and "full" are `full`, "compact" is
/// `compact`. Throws InputError `kUnknownAnswerForm` for any other value.
AnswerForm read_answer_form(const nlohmann::ordered_json &value);

/// The number of entries of a "cut_segments" value: its length when it is an array, else 0.
gw::Index raw_cut_segment_count(const nlohmann::ordered_json &value);

/// The 400 message for a "cutMode" value that names no mode.
inline constexpr const char *kUnknownCutMode = "cutMode must be \"plane\" or \"surface\"";

/// The "cutMode" value of a body: absent, null and "plane" are `plane`, "surface" is `surface`.
/// Throws InputError `kUnknownCutMode` for any other value.
gw::CutMode read_cut_mode(const nlohmann::ordered_json &value);

/// Reads the "cut_segments" of a surface-mode body: each entry a plain array of points or an
/// object {"points", "faces"} whose optional "faces" (null or one entry per point) names the
/// face of the request's "faces" each point was drawn on (an integer, or null for none). A
/// falsy or non-array value has no entries. Unlike the plane mode, nothing is passed over:
/// throws InputError naming the line and the point (counted from 0) for a point that is not 3
/// finite numbers, a "faces" that is not such a list, a face entry that is not a whole number,
/// or one that is negative or beyond the signed 64-bit range (a larger index is refused by the
/// surface cut, also by name).
std::vector<gw::SurfacePolyline> read_surface_polylines(const nlohmann::ordered_json &body);

/// The lines of `list` as surface polylines: each entry a list of [x, y, z] points or an object
/// with "points" and optional "faces" (one whole number or null per point). Messages call entry
/// l "`kind` l"; with `named` the lines carry that name for the surface cut's messages too.
std::vector<gw::SurfacePolyline> read_surface_lines(const nlohmann::ordered_json &list,
                                                    std::string_view kind, bool named);

/// The "seams" and "darts" of `body`, or none when it has neither. Throws InputError for a value
/// that is not a list, for "cut_segments" sent beside them, for a malformed line, and for a dart
/// without two different points.
std::optional<gw::PatternLines> read_pattern_lines(const nlohmann::ordered_json &body);

/// The cut input of a body as read, and the first of its values that could not be read.
struct ReadCutInput {
    gw::CutInput cuts; ///< what could be read
    /// A point or plane point of the polylines: the request fails with it where cut preparation
    /// starts (`fail_unreadable_unwrap_cuts`).
    std::optional<JsonArrayError> unreadable_polylines;
    /// A precut pair: a precut request fails with it where its cut edges are taken.
    std::optional<JsonArrayError> unreadable_precut_edges;
};

/// Reads the cut input of an unwrap body (a JSON object).
///
/// "cut_segments": each entry is an object {"points", "params"} or a plain array of points; a
/// falsy or non-array value has no entries. An entry whose points are not an array of at least
/// two elements is passed over. A point that is not exactly 3 numbers ends a run of points: each
/// run of two or more becomes one polyline (so the segments on both sides of such a point are
/// passed over). A run keeps its plane points when the entry's "params" is an array as long as
/// its "points" and the run's plane points are all exactly 2 numbers; otherwise it has none
/// (and cut preparation then projects every segment, as it would for the missing pairs).
///
/// "cut_edges" (read only when `precut`): the entries that are arrays of exactly two elements,
/// as index pairs.
///
/// A point, plane point or pair element that is not a number (or a list of numbers) is not
/// thrown here: the first one, in the order cut preparation takes them, is kept for the request
/// to fail with at that step. Never throws for content.
ReadCutInput read_cut_input(const nlohmann::ordered_json &body, bool precut);

} // namespace gw::service
