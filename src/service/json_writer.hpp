#pragma once
/// A fast JSON text writer for large answers and dump files.
///
/// Writes the same text as nlohmann's `dump` (compact, or pretty with an indent; non-ASCII
/// text kept as UTF-8), with numbers from std::to_chars: every double is written in its
/// shortest form that reads back as the same double, laid out like nlohmann lays out its own
/// (1.0, 0.001, 1e-05, 1e+16). Non-finite doubles are written as null. It avoids building
/// a JSON value tree for arrays that are already in memory.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace gw::service {

/// Appends `value` as a JSON number (see above).
void append_json_double(std::string &out, double value);

/// Appends `value` as a JSON integer.
void append_json_integer(std::string &out, std::int64_t value);

/// Appends `text` as a quoted JSON string with nlohmann's escapes.
void append_json_string(std::string &out, std::string_view text);

/// Appends `value` as JSON text. `indent` < 0: compact (no spaces at all); otherwise one line
/// per member with `indent` spaces per level, ": " after keys, starting at nesting `level`.
void append_json(std::string &out, const nlohmann::ordered_json &value, int indent = -1,
                 int level = 0);

} // namespace gw::service
