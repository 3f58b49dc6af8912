#pragma once
/// Project files: a stored ZIP archive with "manifest.json" and "model.stl" (format version 2),
/// and the older single JSON document with the STL in base64, which is read but never written.
/// Pure: bytes in, bytes or records out; the routes do the store and the HTTP answer.

#include "service/http/body_limits.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <ctime>
#include <functional>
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

/// The largest manifest, counted as JSON text without whitespace between tokens: save refuses
/// a workspace whose manifest would be longer, and open reads every manifest that fits. The
/// manifest is written so (compact); the pretty-printed manifests of earlier builds read as
/// the compact text of the same workspace, however deep their indentation, so they open
/// whenever this build could have saved their workspace.
/// Five times the save body: written compactly, a JSON body grows at most four times (a
/// number such as "1e16," becomes "10000000000000000.0,", a two-byte UTF-8 character a six-byte
/// \u escape; whitespace goes), which leaves room for the rest of the manifest. So every
/// workspace that the save route takes fits.
inline constexpr std::uint64_t kMaxProjectManifestBytes = 5 * std::uint64_t{kSaveBodyBytes};

/// How many times its stored size an entry may inflate to (beyond its first MiB). Real STL
/// files compressed with deflate stay far below: binary ones 1.6 to 5.9 times, ASCII ones
/// (whose numbers repeat) up to 24 times; the manifests of this service are stored.
inline constexpr std::uint64_t kMaxCompressionRatio = 100;
/// Inflated bytes an entry may have whatever its ratio: small text compresses without bound.
inline constexpr std::uint64_t kRatioFreeEntryBytes = std::uint64_t{1} << 20;

/// A workspace whose manifest would pass the manifest limit (answered as 413).
struct ProjectTooLarge : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// The manifest text: keys "format", "version" (2), "model" {"filename", "mediaType",
/// "path": "model.stl"}, "workspace", in that order; compact (no whitespace between tokens,
/// no line break), every non-ASCII character as a lower-case \u escape (a surrogate pair beyond
/// U+FFFF). Invalid UTF-8 in texts is written as U+FFFD.
std::string project_manifest_text(std::string_view display_name,
                                  const nlohmann::ordered_json &workspace);

/// The archive bytes: "manifest.json" (modified at `saved_at`) then "model.stl" (`stl_bytes`
/// unchanged, modified at `model_modified_at`), both stored without compression.
/// Throws ProjectTooLarge when the manifest is longer than `max_manifest_bytes`, and
/// std::runtime_error when the ZIP writer fails.
std::string build_project_archive(std::string_view display_name,
                                  const nlohmann::ordered_json &workspace,
                                  std::string_view stl_bytes, std::time_t saved_at,
                                  std::time_t model_modified_at,
                                  std::uint64_t max_manifest_bytes = kMaxProjectManifestBytes);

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

/// What opening reads at most; the defaults are the service's.
struct ProjectReadLimits {
    std::uint64_t entry_bytes = kMaxProjectEntryBytes;
    std::uint64_t manifest_bytes = kMaxProjectManifestBytes; ///< without whitespace
    std::uint64_t compression_ratio = kMaxCompressionRatio;
};

/// What an archive may make opening hold, from the sizes its entries declare.
struct EntrySizes {
    std::uint64_t manifest_bytes = 0; ///< the manifest's text, at most its limit
    std::uint64_t model_bytes = 0;    ///< the largest other entry: the model is one of them
};

/// Called once every entry passed the checks that need no inflating, before any is inflated
/// (the caller takes its memory share there).
using BeforeInflating = std::function<void(const EntrySizes &)>;

/// Reads project bytes: the archive form first, and the legacy JSON document when the bytes are
/// not a readable ZIP archive (not one at all, broken structure, wrong entry checksum).
/// Throws ProjectFileError with the message for the client: "Project file is empty",
/// "Project manifest is missing", "This is not a Gorewright project file",
/// "Project STL is missing", or "Could not open project: {error}" for any other failure,
/// including two entries of one name, an entry that declares more than `limits.entry_bytes`
/// or inflates more than `limits.compression_ratio` times its stored size (refused before any
/// entry is inflated), an entry that inflates past its declared size, a manifest longer than
/// `limits.manifest_bytes`, JSON that is not one value or nests deeper than kMaxJsonDepth,
/// and a legacy document that does not fit ("not a legacy Gorewright project"). Messages are
/// valid UTF-8 and never repeat the project's raw bytes.
ProjectContents read_project(std::string_view bytes, const ProjectReadLimits &limits = {},
                             const BeforeInflating &before_inflating = {});

/// Strict standard base64: only A-Z, a-z, 0-9, "+" and "/", length a multiple of four, one or
/// two "=" only where they complete the last group. Returns false on anything else.
bool decode_base64_strict(std::string_view text, std::string &out);

} // namespace gw::service
