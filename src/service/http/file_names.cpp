/*
 * Works on UTF-8 names in two directions: cleaning a text down to characters fit for a suggested
 * name, and wrapping a finished name in a header value. Both walk the text by code point with ICU,
 * where an ill-formed sequence shows up as a negative value, while the percent-encoding goes byte
 * by byte.
 */
#include "service/http/file_names.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace gw::service {

std::string name_stem(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
        return std::string(name);
    }
    return std::string(name.substr(0, dot));
}

// Combining marks are neither letters nor numeric, so an "e" followed by U+0301 passes only for
// the "e".
bool is_letter_or_digit(char32_t code_point) {
    const auto c = static_cast<UChar32>(code_point);
    return (U_GET_GC_MASK(c) & U_GC_L_MASK) != 0 ||
           u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::string file_name_characters(std::string_view text) {
    std::string kept;
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c = 0;
        // Moves i past the whole sequence, so start to i spans the original bytes of one
        // character, which are copied unchanged when it is kept.
        U8_NEXT(bytes, i, length, c);
        const bool keep = c == '-' || c == '_' || c == '.' ||
                          (c >= 0 && is_letter_or_digit(static_cast<char32_t>(c)));
        if (keep)
            kept.append(
                text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        else
            kept += '-';
    }
    return kept;
}

namespace {

// A quote or backslash would need escaping inside the quoted value, and control bytes such as line
// breaks must not enter a header line.
bool plain_header_char(unsigned char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; }

// RFC 5987 attr-char: the bytes that stay unescaped in an extended parameter value.
bool attr_char(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

} // namespace

std::string attachment_disposition(std::string_view file_name) {
    bool plain = true;
    for (const char ch : file_name) {
        plain = plain && plain_header_char(static_cast<unsigned char>(ch));
    }
    if (plain) {
        return "attachment; filename=\"" + std::string(file_name) + "\"";
    }

    std::string fallback;
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(file_name.data());
    const auto length = static_cast<std::int32_t>(file_name.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // The range test comes before the narrowing cast: U+0141 cut to one byte would be 0x41 and
        // pass as "A".
        fallback += (c >= 0 && c < 0x80 && plain_header_char(static_cast<unsigned char>(c)))
                        ? static_cast<char>(c)
                        : '_';
    }
    // Each escaped byte becomes two hex digits, high half first: "é.stl" starts with the bytes C3
    // A9, so it is encoded as %C3%A9.stl beside the fallback "_.stl".
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char ch : file_name) {
        const auto c = static_cast<unsigned char>(ch);
        if (attr_char(c)) {
            encoded += ch;
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 0x0f];
        }
    }
    return "attachment; filename=\"" + fallback + "\"; filename*=UTF-8''" + encoded;
}

} // namespace gw::service
