/*
 * Cuts UTF-8 text at character borders by telling lead bytes from continuation bytes, and filters
 * broken text by stepping through it one sequence at a time with utf8_step.
 */
#include "desktop/core/utf8_chars.hpp"

#include "text/utf8_text.hpp"

namespace gw::desktop {

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

} // namespace

std::string utf8_head(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size(); ++at) {
        if (!is_continuation(static_cast<unsigned char>(text[at]))) {
            // Stopping on the next lead byte keeps the last counted character whole: "aéb" with
            // count 2 breaks at byte 3 and keeps bytes 0 to 2.
            if (seen == count)
                break;
            ++seen;
        }
    }
    return std::string(text.substr(0, at));
}

std::string utf8_tail(std::string_view text, std::size_t count) {
    // The scan below counts from 1, so a count of 0 would never match and would return the whole
    // text.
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
        const Utf8Step step = utf8_step(text, at);
        if (step.valid)
            kept.append(text.substr(at, step.length));
        at += step.length;
    }
    return kept;
}

} // namespace gw::desktop
