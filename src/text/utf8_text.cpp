/*
 * Walks bytes as UTF-8 and puts U+FFFD in place of what is malformed. utf8_step judges one
 * sequence and tells how many bytes to move on; valid_utf8 and utf8_prefix loop over it, copying
 * or replacing each piece. A step is at least one byte long, so those loops end.
 */
#include "text/utf8_text.hpp"

namespace gw {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

bool in_range(unsigned char byte, unsigned lo, unsigned hi) { return byte >= lo && byte <= hi; }

} // namespace

Utf8Step utf8_step(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return {1, true};
    std::size_t need = 0;
    // Four leads narrow the second byte's range: 0xE0 and 0xF0 to rule out overlong forms, 0xED
    // surrogates, 0xF4 values above U+10FFFF.
    unsigned lo = 0x80;
    unsigned hi = 0xBF;
    if (in_range(lead, 0xC2, 0xDF)) {
        need = 2;
    } else if (lead == 0xE0) {
        need = 3;
        lo = 0xA0;
    } else if (in_range(lead, 0xE1, 0xEC) || lead == 0xEE || lead == 0xEF) {
        need = 3;
    } else if (lead == 0xED) {
        need = 3;
        hi = 0x9F;
    } else if (lead == 0xF0) {
        need = 4;
        lo = 0x90;
    } else if (in_range(lead, 0xF1, 0xF3)) {
        need = 4;
    } else if (lead == 0xF4) {
        need = 4;
        hi = 0x8F;
    } else {
        return {1, false};
    }
    std::size_t length = 1;
    while (length < need && at + length < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at + length]);
        const bool fits = length == 1 ? in_range(byte, lo, hi) : in_range(byte, 0x80, 0xBF);
        // The misfit byte is not consumed: E2 82 41 gives one U+FFFD for the first two bytes, then
        // "A" is read by itself.
        if (!fits)
            return {length, false};
        ++length;
    }
    return {length, length == need};
}

std::string valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Step step = utf8_step(text, at);
        if (step.valid)
            out.append(text.substr(at, step.length));
        else
            out.append(kReplacement);
        at += step.length;
    }
    return out;
}

std::string utf8_prefix(std::string_view text, std::size_t max_bytes) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Step step = utf8_step(text, at);
        const std::string_view piece = step.valid ? text.substr(at, step.length) : kReplacement;
        // A piece goes in whole or not at all, so a limit of 1 turns a leading two-byte character
        // into empty text.
        if (out.size() + piece.size() > max_bytes)
            break;
        out.append(piece);
        at += step.length;
    }
    return out;
}

} // namespace gw
