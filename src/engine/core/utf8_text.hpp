#pragma once
/// UTF-8 for messages that quote input: every text that repeats bytes a client sent (a token
/// of a file, a file name) goes through these, so that an answer or a log line is always valid
/// UTF-8 whatever the input held.

#include <cstddef>
#include <string>
#include <string_view>

namespace gw {

/// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD, one replacement per maximal
/// subpart (the practice the Unicode standard recommends: "\xE2\x82" gives one U+FFFD,
/// "\xFF\xFE" two). Well-formed text, NUL bytes included, comes back unchanged.
std::string valid_utf8(std::string_view text);

/// The longest start of valid_utf8(`text`) that is at most `max_bytes` long and ends on a
/// character boundary: a character that does not fit whole is left out, never split.
std::string utf8_prefix(std::string_view text, std::size_t max_bytes);

} // namespace gw
