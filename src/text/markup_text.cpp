/*
 * Escapes text for markup in one pass over its bytes; markup_escaped wraps the appending form for
 * callers that want a new string.
 */
#include "text/markup_text.hpp"

namespace gw {

void append_markup_escaped(std::string &out, std::string_view text) {
    out.reserve(out.size() + text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#x27;";
            break;
        case '\t':
        case '\n':
        case '\r':
            out += c;
            break;
        default:
            // Plain char may be signed: without the cast, UTF-8 bytes from 0x80 up could be
            // negative and turn into spaces.
            out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
        }
    }
}

std::string markup_escaped(std::string_view text) {
    std::string out;
    append_markup_escaped(out, text);
    return out;
}

} // namespace gw
