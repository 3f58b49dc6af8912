#pragma once
/// Project files: a stored ZIP archive with "manifest.json" and "model.stl" (format version 2),
/// and the older single JSON document with the STL in base64, which is read but never written.
/// Pure: bytes in, bytes or records out; the routes do the store and the HTTP answer.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>
#include <string_view>

namespace gw::service {

/// A project file or save request the service refuses; the message is for the client
/// (answered as 400).
struct ProjectFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kProjectFormat = "Gorewright Project";
inline constexpr std::string_view kProjectMediaType = "application/vnd.gorewright.project+zip";

/// The largest archive entry that opening reads into memory (1 GiB). A larger entry, declared or
/// found while reading, refuses the project instead of exhausting memory.
inline constexpr std::uint64_t kMaxProjectEntryBytes = std::uint64_t{1} << 30;

/// The largest manifest that opening reads (4 MiB, far above any workspace a client writes). A
/// small archive can hold a manifest that inflates to gigabytes; it is refused by its declared
/// size before inflating and by the bytes inflated so far while inflating.
inline constexpr std::uint64_t kMaxProjectManifestBytes = std::uint64_t{4} << 20;

/// The manifest text: keys "format", "version" (2), "model" {"filename", "mediaType",
/// "path": "model.stl"}, "workspace", in that order; two-space indent, ": " and "," separators,
/// every non-ASCII character as a lower-case \u escape (a surrogate pair beyond U+FFFF), no final
/// line break. Invalid UTF-8 in texts is written as U+FFFD.
std::string project_manifest_text(std::string_view display_name,
                                  const nlohmann::ordered_json &workspace);

/// The archive bytes: "manifest.json" (modified at `saved_at`) then "model.stl" (`stl_bytes`
/// unchanged, modified at `model_modified_at`), both stored without compression.
/// Throws std::runtime_error when the ZIP writer fails.
std::string build_project_archive(std::string_view display_name,
                                  const nlohmann::ordered_json &workspace,
                                  std::string_view stl_bytes, std::time_t saved_at,
                                  std::time_t model_modified_at);

/// The suggested file name of a saved project: the display name's stem ("gorewright" when
/// empty), every character that is not a Unicode letter or digit, "-", "_" or "." replaced by
/// "-", leading and trailing "-" removed ("gorewright" when nothing is left), plus ".gorewright".
/// "My Part (rev 2).stl" -> "My-Part--rev-2.gorewright".
std::string project_download_name(std::string_view display_name);

/// What an opened project holds.
struct ProjectContents {
    std::string model_filename;       ///< as the project names it; the store takes its last part
    std::string stl_bytes;            ///< the model's file
    nlohmann::ordered_json workspace; ///< always an object
};

/// Reads project bytes: the archive form first, and the legacy JSON document when the bytes are
/// not a readable ZIP archive (not one at all, broken structure, wrong entry checksum).
/// Throws ProjectFileError with the message for the client: "Project file is empty",
/// "Project manifest is missing", "This is not a Gorewright project file",
/// "Project STL is missing", or "Could not open project: {error}" for any other failure,
/// including an entry larger than `max_entry_bytes`, a manifest larger than
/// kMaxProjectManifestBytes, JSON that is not one value or nests deeper than kMaxJsonDepth, and
/// a legacy document that does not fit ("not a legacy Gorewright project"). Messages are valid
/// UTF-8 and never repeat the project's raw bytes.
ProjectContents read_project(std::string_view bytes,
                             std::uint64_t max_entry_bytes = kMaxProjectEntryBytes);

/// Strict standard base64: only A-Z, a-z, 0-9, "+" and "/", length a multiple of four, one or
/// two "=" only where they complete the last group. Returns false on anything else.
bool decode_base64_strict(std::string_view text, std::string &out);

} // namespace gw::service
