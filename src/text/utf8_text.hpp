#pragma once
/// UTF-8 for messages that quote input: every text that repeats bytes a client sent (a token
/// of a file, a file name) goes through these, so that an answer or a log line is always valid
/// UTF-8 whatever the input held.

#include <cstddef>
#include <string>
#include <string_view>

namespace gw {

/// One step through UTF-8 text: a well-formed character, or the maximal subpart of an
/// ill-formed one.
struct Utf8Step {
    std::size_t length = 1; ///< bytes of the character, or of the ill-formed subpart (≥ 1)
    bool valid = true;
};

/// The character that starts at byte `at` of `text` (at < text.size()), or the maximal subpart
/// of one that cannot be completed: a byte that starts no character is a subpart of its own,
/// and so is each continuation byte that does not follow a lead. Lead bytes and the ranges of
/// the second byte follow the Unicode standard's table of well-formed byte sequences (chapter
/// 3), which leaves out overlong forms, surrogates and code points above U+10FFFF.
Utf8Step utf8_step(std::string_view text, std::size_t at);

/// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD, one replacement per maximal
/// subpart (the practice the Unicode standard recommends: "\xE2\x82" gives one U+FFFD,
/// "\xFF\xFE" two). Well-formed text, NUL bytes included, comes back unchanged.
std::string valid_utf8(std::string_view text);

/// The longest start of valid_utf8(`text`) that is at most `max_bytes` long and ends on a
/// character boundary: a character that does not fit whole is left out, never split.
std::string utf8_prefix(std::string_view text, std::size_t max_bytes);

} // namespace gw
