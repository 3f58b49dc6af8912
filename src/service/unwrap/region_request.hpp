#pragma once
/// Region request bodies: the marked region of a model that the unwrap, pattern-risk and
/// suggest-dart routes receive ("vertices", "faces", optional "params"), read and checked in
/// one place, and the one error wrapper of those routes.

#include "core/fields.hpp"
#include "core/mesh.hpp"
#include "service/http/http_types.hpp"
#include "service/json/json_reader.hpp"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace gw::service {

/// The name of the flattening method, as answers and log records give it.
inline constexpr const char *kFlatteningMethod = "libigl-lscm";

/// Region bodies run to many megabytes of numbers: these members are read straight into
/// number tables instead of value trees.
inline constexpr std::array<std::string_view, 3> kRegionMatrixMembers = {"vertices", "faces",
                                                                         "params"};

/// Values a region body may hold outside its number tables (cut polylines, options): far more
/// than any drawn cut needs, and a bound on what a body of one-digit numbers in the wrong shape
/// costs to read (16 bytes a value, more while it is read).
inline constexpr std::size_t kMaxRegionTreeValues = 2'000'000;

/// Cut lines a region body may carry ("cut_segments"): a line is drawn point by point, and a
/// drawing of a few dozen lines of a few hundred points each is already a large one. Every
/// segment adds work wherever the region lies near it, so more than these is refused (400)
/// before any work starts.
inline constexpr std::size_t kMaxCutLines = 1'000;
inline constexpr std::size_t kMaxCutLinePoints = 100'000; ///< over all lines of one body

/// Refuses (InputError) a "cut_segments" value of more than `kMaxCutLines` entries or more than
/// `kMaxCutLinePoints` points in all (an entry's "points" when it is an object, else the entry
/// itself; what is not an array counts no points).
void check_cut_line_bounds(const nlohmann::ordered_json &cut_segments);

/// The same bounds over several lists of lines of one body taken together ("seams" and
/// "darts" of a whole pattern, "cut_segments"); a value that is not a list has no lines.
void check_cut_line_bounds(const std::vector<const nlohmann::ordered_json *> &lists);

/// Whether every double of `fields` (nested records and lists included) is finite.
bool finite_fields(const gw::Fields &fields);

/// Whether every coefficient of `values` is finite.
template <typename Matrix> bool finite_values(const Matrix &values) { return values.allFinite(); }

/// Runs a region route: a body that is not one JSON object is refused with 422 before anything
/// else (`read_json_object_body`); `handle` gets the body read with `kRegionMatrixMembers` kept
/// as number tables. Its failures become answers here: an HttpError as it is, an InputError
/// 400 with its message unchanged, a value that is not the numbers it should hold
/// (JsonArrayError) 400 with the reader's message, gw::WorkStopped passed on
/// unchanged for the frame to answer, anything else 500 with `failure_prefix` followed by the
/// failure's own text.
HttpResponse answer_region_request(const HttpRequest &request, std::string_view failure_prefix,
                                   const std::function<HttpResponse(const JsonBody &)> &handle);

/// The 400 messages of one route's region checks.
struct RegionMessages {
    const char *vertices; ///< "vertices" not N×3 with N ≥ 3
    const char *faces;    ///< "faces" not M×3 with M ≥ 1
    const char *indices;  ///< a face index outside [0, N); nullptr: not checked here
};

/// When a "params" value that cannot be read as numbers fails the request: together with the
/// mesh arrays, before their shape is checked, or only after the shape checks passed.
enum class ParamsReading { with_mesh, after_checks };

/// A region as the engine takes it.
struct Region {
    Vertices vertices;             ///< #N×3, N ≥ 3
    Faces faces;                   ///< #M×3, M ≥ 1, indices in [0, N)
    std::optional<Points2> params; ///< "params" when it is exactly N×2
    bool params_sent = false;      ///< "params" present and not null, whatever its shape
};

/// Reads the region of a body (a JSON object): "vertices" as doubles and "faces" as signed
/// 64-bit integers (absent or falsy values read as empty arrays) and "params", when present and
/// not null, as doubles; each member is looked up once.
///
/// Throws, in this order: JsonArrayError for "vertices" or "faces" (and, with
/// `ParamsReading::with_mesh`, "params") that are not rectangular arrays of numbers; InputError
/// with `messages.vertices`, `messages.faces` and `messages.indices` for the shape checks; then,
/// with `ParamsReading::after_checks`, JsonArrayError for unreadable "params". Params of another
/// shape than N×2 are not an error here: `params` stays empty and `params_sent` tells.
Region read_region(const JsonBody &body, const RegionMessages &messages,
                   ParamsReading params_reading);

} // namespace gw::service
