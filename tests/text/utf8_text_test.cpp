#include "text/utf8_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(ValidUtf8, ReplacesEachMaximalIllFormedSubpartOnce) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain ascii", "plain ascii"},
        {std::string("nul\0inside", 10), std::string("nul\0inside", 10)},
        {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xFF\xFE", kFffd + kFffd},                         // bytes that never start a character
        {"a\xE2\x82", "a" + kFffd},                          // a cut three-byte character
        {"\xE2\x82x", kFffd + "x"},                          // an interrupted one
        {"\xF0\x9F\x98", kFffd},                             // a cut four-byte character
        {"\xC0\xAF", kFffd + kFffd},                         // overlong '/'
        {"\xE0\x80\xAF", kFffd + kFffd + kFffd},             // overlong, second byte out of range
        {"\xED\xA0\x80", kFffd + kFffd + kFffd},             // a surrogate
        {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd}, // above U+10FFFF
        {"\x80\xBF", kFffd + kFffd},                         // lone continuation bytes
        {"Gr\xFC\xDF", "Gr" + kFffd + kFffd},                // Latin-1
    };
    for (const auto &c : cases)
        EXPECT_EQ(gw::valid_utf8(c.in), c.out) << c.in;
}

TEST(Utf8Prefix, CutsOnlyBetweenCharacters) {
    struct Case {
        std::string in;
        std::size_t max_bytes;
        std::string out;
    };
    const Case cases[] = {
        {"abcdef", 4, "abcd"},
        {"abc", 40, "abc"},
        {"ab\xC3\xA9", 3, "ab"}, // é would be split
        {"ab\xC3\xA9", 4, "ab\xC3\xA9"},
        {"a\xF0\x9F\x98\x80z", 4, "a"}, // the emoji needs four bytes
        {"a\xFF\xFE", 4, "a" + kFffd},  // replacements count at their own size
        {"a\xFF\xFE", 7, "a" + kFffd + kFffd},
        {"\xE2\x82\xAC", 0, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(gw::utf8_prefix(c.in, c.max_bytes), c.out) << c.in << " " << c.max_bytes;
}

} // namespace
