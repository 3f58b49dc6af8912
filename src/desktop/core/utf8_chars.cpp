/*
 * Cuts and filters UTF-8 text by looking at its bytes, without decoding code points. The head and
 * tail functions count the bytes that begin a character and cut only in front of one, so valid
 * input is never split inside a character. Filtering makes no such demand: it measures the
 * sequence at each position and copies only well-formed ones.
 */
#include "desktop/core/utf8_chars.hpp"

namespace gw::desktop {

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

/// Length of the well-formed sequence starting at `at`, or 0 when the byte there starts none
/// (the table of well-formed byte sequences in the Unicode standard, chapter 3).
std::size_t sequence_length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const std::size_t left = text.size() - at;
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    // The narrowed ranges below exclude overlong forms after E0 and F0, surrogates after ED and
    // values above U+10FFFF after F4.
    unsigned char low = 0x80, high = 0xBF; // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // The length is tested first, so a sequence cut off by the end of the text is rejected without
    // reading past it.
    if (left < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!is_continuation(byte(i)))
            return 0;
    return length;
}

} // namespace

std::string utf8_head(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size(); ++at) {
        if (!is_continuation(static_cast<unsigned char>(text[at]))) {
            // Stops at the start of the next character, after the last wanted one's continuation
            // bytes: two characters of "aéb" end at byte 3.
            if (seen == count)
                break;
            ++seen;
        }
    }
    return std::string(text.substr(0, at));
}

std::string utf8_tail(std::string_view text, std::size_t count) {
    // Without this exit the count below would never equal zero and the whole text would be
    // returned.
    if (count == 0)
        return {};
    std::size_t at = text.size();
    for (std::size_t seen = 0; at > 0;) {
        --at;
        if (!is_continuation(static_cast<unsigned char>(text[at])) && ++seen == count)
            break;
    }
    return std::string(text.substr(at));
}

std::string utf8_drop_invalid(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequence_length(text, at);
        if (length == 0) {
            // Skips one byte only, so a good character right after a broken lead survives: E2 41
            // keeps "A".
            ++at;
            continue;
        }
        kept.append(text.substr(at, length));
        at += length;
    }
    return kept;
}

} // namespace gw::desktop
