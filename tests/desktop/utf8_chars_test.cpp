/*
 * Checks helpers that cut UTF-8 text by characters instead of bytes, and one that removes
 * malformed sequences while keeping the valid text around them.
 */
#include "desktop/core/utf8_chars.hpp"

#include <gtest/gtest.h>

namespace gw::desktop {
namespace {

TEST(Utf8Chars, HeadAndTailCountCharacters) {
    // Five characters of 1, 2, 3, 4 and 1 bytes. A count of 2 thus gives a head of 3 bytes and a
    // tail of 5, and a count above 5 returns the whole text.
    const std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z"; // a é € 😀 z
    struct Case {
        std::size_t count;
        std::string head, tail;
    };
    const Case cases[] = {
        {0, "", ""},
        {1, "a", "z"},
        {2, "a\xc3\xa9", "\xf0\x9f\x98\x80z"},
        {4, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z"},
        {5, text, text},
        {9, text, text},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(utf8_head(text, c.count), c.head) << c.count;
        EXPECT_EQ(utf8_tail(text, c.count), c.tail) << c.count;
    }
}

TEST(Utf8Chars, DropInvalidKeepsOnlyWellFormedSequences) {
    struct Case {
        std::string given, kept;
    };
    // The last row passes its length, 6, because a conversion from a plain literal would stop at
    // the embedded NUL.
    const Case cases[] = {
        {"plain", "plain"},
        {"a\xffz", "az"},
        {"\xc3\xa9\xc3", "\xc3\xa9"}, // cut-off sequence at the end
        {"x\xe2\x82y", "xy"},         // truncated three-byte sequence
        {"\xc0\xaf", ""},             // overlong "/"
        {"\xed\xa0\x80", ""},         // surrogate
        {"\xf4\x90\x80\x80", ""},     // beyond U+10FFFF
        {"\xf0\x9f\x98\x80!", "\xf0\x9f\x98\x80!"},
        {std::string("nul\0in", 6), std::string("nul\0in", 6)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(utf8_drop_invalid(c.given), c.kept);
}

} // namespace
} // namespace gw::desktop
