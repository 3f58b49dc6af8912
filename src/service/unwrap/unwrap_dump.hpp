#pragma once
/// The debug dump of an unwrap request: the body as received plus a short summary, written to
/// "unwrap-{uuid}.json" in the debug folder before any geometry work, and the two log lines
/// that describe the input.

#include "core/mesh.hpp"
#include "service/http/service_context.hpp"
#include "service/json/json_reader.hpp"
#include "service/unwrap/region_request.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace gw::service {

/// Dumps kept in the debug folder: after each dump is written, the oldest "unwrap-{uuid}.json"
/// files beyond this count, or beyond this total size, are removed. A 200,000-face unwrap
/// writes about 22 MB.
inline constexpr std::size_t kMaxUnwrapDumpCount = 50;
inline constexpr std::uintmax_t kMaxUnwrapDumpBytes = std::uintmax_t{500} << 20;

/// Keeps the newest dumps in `debug_dir` (by modification time, then name) while there are at
/// most `max_count` of them and they hold at most `max_bytes` together; the newest one is kept
/// even when it alone is larger. Removes only files named "unwrap-{uuid}.json" (a canonical
/// lower-case UUID), nothing else in the folder. Returns the count of files removed. Never
/// throws: a file that cannot be listed or removed stays.
std::size_t prune_unwrap_dumps(const fs::path &debug_dir,
                               std::size_t max_count = kMaxUnwrapDumpCount,
                               std::uintmax_t max_bytes = kMaxUnwrapDumpBytes) noexcept;

/// What the record of a request says of its arrays as received, taken before the unwrap
/// takes them over: the dump's summary and the samples of "surface.input_summary".
struct UnwrapRecord {
    nlohmann::ordered_json summary;
    nlohmann::ordered_json vertex_sample; // the first min(3, N) vertices
    nlohmann::ordered_json face_sample;   // the first min(3, M) faces
};

/// The record of a request (arguments as for `record_unwrap_request` below), or none when it
/// could not be made.
std::optional<UnwrapRecord> unwrap_record(const nlohmann::ordered_json &request,
                                          const gw::Vertices &vertices, const gw::Faces &faces,
                                          const gw::Points2 *params,
                                          std::string_view method = kFlatteningMethod) noexcept;

/// Writes the dump of `record` (logging "debug_dump.wrote" or "debug_dump.failed"), logs
/// "surface.input_summary" and returns the file's path, or none when it could not be written.
/// Reads `request` only, so it may run beside work on the same request. Never throws.
std::optional<std::string> record_unwrap_request(const ServiceContext &context,
                                                 const JsonBody &request,
                                                 const UnwrapRecord &record) noexcept;

/// Records one request: builds the dump summary, writes the dump file (logging
/// "debug_dump.wrote" or "debug_dump.failed"), logs "surface.input_summary" and returns the
/// file's path, or none when it could not be written. `vertices` (#N×3) and `faces` (#M×3)
/// are the arrays as received, `params` the well-formed params (#N×2) or nullptr, `method` the
/// summary's "algorithm". Never throws.
std::optional<std::string> record_unwrap_request(const ServiceContext &context,
                                                 const JsonBody &request,
                                                 const gw::Vertices &vertices,
                                                 const gw::Faces &faces, const gw::Points2 *params,
                                                 std::string_view method = kFlatteningMethod);

/// Writes {"summary": summary, "payload": request} with an indent of two spaces to a new file
/// "unwrap-{uuid4}.json" in the debug folder (not created again when it was removed), prunes the
/// older dumps (`prune_unwrap_dumps`) and returns its path; on any failure logs
/// "debug_dump.failed" with the error text and returns none. Never throws.
std::optional<std::string> write_unwrap_debug_dump(const ServiceContext &context,
                                                   const JsonBody &request,
                                                   const nlohmann::ordered_json &summary);

/// The dump summary of a request (keys "algorithm" (= `method`) … "cutSegments").
nlohmann::ordered_json unwrap_dump_summary(const nlohmann::ordered_json &request,
                                           const gw::Vertices &vertices, const gw::Faces &faces,
                                           const gw::Points2 *params,
                                           std::string_view method = kFlatteningMethod);

/// The first min(limit, rows) rows of `rows` as nested lists; an empty list for nullptr.
template <typename Matrix>
nlohmann::ordered_json array_sample(const Matrix *rows, Eigen::Index limit = 8) {
    auto out = nlohmann::ordered_json::array();
    if (!rows)
        return out;
    for (Eigen::Index r = 0; r < std::min(limit, rows->rows()); ++r) {
        auto row = nlohmann::ordered_json::array();
        for (Eigen::Index c = 0; c < rows->cols(); ++c)
            row.push_back((*rows)(r, c));
        out.push_back(std::move(row));
    }
    return out;
}

/// The cut polyline summary of a raw "cut_segments" value: one {"index", "pointCount",
/// "paramCount", "firstPoints"} per entry of an array (first four points exactly as received);
/// an empty list for anything that is not an array.
nlohmann::ordered_json cut_segment_summary(const nlohmann::ordered_json &cut_segments);

} // namespace gw::service
