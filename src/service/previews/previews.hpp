#pragma once
/// The rules of the preview copies: names, the reduce target, and reading the scale factors.
/// Pure; preview_routes.cpp does the store and the decimation.

#include "core/mesh.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace gw::service {

/// A preview request the service refuses; the message is for the client (answered as 400).
struct PreviewError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// A preview the service could not make (answered as 500 with the message).
struct PreviewFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// Peak working memory of a preview per byte of the model's binary STL file (50 bytes a
/// triangle): reading it (vertex and face tables, the corner merge), then the decimation's own
/// tables and the kept faces (reduce) or the scaled copy (scale), then the written file.
/// Measured as the growth of the service's peak resident memory over a fresh start (bench/README).
inline constexpr std::size_t kReduceBytesPerStlByte = 4;
inline constexpr std::size_t kScaleBytesPerStlByte = 4;

inline constexpr std::string_view kReducedPreviewSuffix = "-reduced-preview";
inline constexpr std::string_view kScaledPreviewSuffix = "-scaled-preview";

/// The stem of the source's display name with every trailing `suffix` removed, then `suffix`
/// and ".stl": "part.stl" -> "part-reduced-preview.stl", and that again -> the same name.
std::string preview_name(std::string_view source_name, std::string_view suffix);

/// The requested triangle count of a reduce body value: a number cut toward zero (12.9 -> 12,
/// -3.7 -> -3), true/false as 1/0, a text holding a whole decimal number (optional sign,
/// surrounding blanks). Counts beyond the 64-bit range are clamped to it (the rules below only
/// compare them with the face count). PreviewError "Target triangle count must be a number."
/// for anything else.
std::int64_t requested_face_count(const nlohmann::ordered_json &value);

/// The face count to decimate a model of `face_count` triangles to: the request, or half the
/// faces rounded down, kept between max(4, ceil(face_count / 10)) and face_count. PreviewError
/// "Choose a lower triangle count before reducing." when that is not below face_count.
std::int64_t reduce_target(std::int64_t face_count, std::optional<std::int64_t> requested);

/// The three scale factors of a scale body's "scale" value (null or absent: pass null).
/// Values convert as numbers, true/false as 1/0, decimal texts parsed, null as not-a-number;
/// lists must be equally shaped. PreviewError "Scale must include numeric x, y, and z values"
/// when a value does not convert, "Scale values must be positive numbers" unless the result is
/// a flat list of three finite values above zero, "Scale values must be 1000 or smaller" when
/// one exceeds 1000.
std::array<double, 3> scale_factors(const nlohmann::ordered_json &value);

/// `mesh` with every vertex v moved to (v − centre) × factor + centre per axis, where centre is
/// the middle of the bounds of the vertices that faces use.
gw::Mesh scaled_about_centre(gw::Mesh mesh, const std::array<double, 3> &factors);

} // namespace gw::service
