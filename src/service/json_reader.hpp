#pragma once
/// A fast JSON text reader for large request bodies.
///
/// Builds the same value tree as nlohmann's `ordered_json::parse` (non-negative whole numbers as
/// unsigned, negative ones as signed, others as doubles read with correct rounding; a later
/// duplicate key replaces the earlier value in its place; a leading UTF-8 byte order mark is
/// skipped) and accepts exactly the same texts, except that nesting deeper than
/// `kMaxJsonDepth` is refused. It is several times faster on bodies of numeric arrays because
/// it reads numbers with std::from_chars and builds every array with one allocation.

#include <nlohmann/json.hpp>

#include <string_view>

namespace gw::service {

/// Deepest nesting of arrays and objects accepted.
inline constexpr int kMaxJsonDepth = 512;

/// Parses `text` as one JSON value surrounded by optional white space. Returns a value of type
/// `discarded` when the text is not valid JSON (or nests too deeply).
nlohmann::ordered_json parse_json_text(std::string_view text);

} // namespace gw::service
