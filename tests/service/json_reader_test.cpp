#include "service/json/json_reader.hpp"
#include "service/json/json_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>

namespace gw::service {
namespace {

using json = nlohmann::ordered_json;

// Same acceptance, same value tree (types included) and the same key order as nlohmann.
void expect_like_nlohmann(const std::string &text) {
    const json theirs = json::parse(text, nullptr, false);
    const json mine = parse_json_text(text);
    ASSERT_EQ(mine.is_discarded(), theirs.is_discarded()) << text;
    if (theirs.is_discarded())
        return;
    EXPECT_EQ(mine, theirs) << text;
    EXPECT_EQ(mine.dump(), theirs.dump()) << text;
}

TEST(ParseJsonText, AcceptsAndBuildsLikeNlohmann) {
    const char *texts[] = {
        R"({"vertices": [[0, 1.5, -2], [1e3, 2E-2, -0.0]], "faces": [[0, 1, 2]]})",
        R"({"b": 1, "a": [true, false, null], "c": {}, "d": [], "b": 2})", // repeated key
        R"([18446744073709551615, 18446744073709551616, -9223372036854775808,
            -9223372036854775809, -0, 0, 1e-400, 4.9e-324, 2.2250738585072011e-308])",
        R"("esc \" \\ \/ \b \f \n \r \t \u00e9 \ud83d\ude00 ünï")",
        "\xEF\xBB\xBF {\"bom\": 1}",
        " \t\r\n[ 1 , 2 ] \n",
        "123",
        "\"\"",
        "null",
    };
    for (const char *text : texts)
        expect_like_nlohmann(text);
    EXPECT_TRUE(parse_json_text("[5]")[0].is_number_unsigned());
    EXPECT_TRUE(parse_json_text("[-5]")[0].is_number_integer());
}

TEST(ParseJsonText, RefusesWhatNlohmannRefuses) {
    const char *texts[] = {
        "",
        " ",
        "[1,]",
        "[1 2]",
        "{\"a\" 1}",
        "{\"a\": 1,}",
        "{a: 1}",
        "[01]",
        "[1.]",
        "[.5]",
        "[1e]",
        "[-]",
        "[+1]",
        "[NaN]",
        "[Infinity]",
        "tru",
        "nul",
        "[1]]",
        "[1] x",
        "\"unterminated",
        "\"raw \x01 control\"",
        "\"bad \\x escape\"",
        "\"\\ud800 alone\"",
        "\"\\udc00\"",
        "\"\xC0\xAF overlong\"",
        "\"\xED\xA0\x80 surrogate\"",
        "\"\xFF\"",
        "{\"a\": [1, 2}",
        "[\"a\" : 1]",
        "[1e400]",
        "[-1e400]",
    };
    for (const char *text : texts)
        expect_like_nlohmann(text);
    EXPECT_TRUE(parse_json_text(std::string(kMaxJsonDepth + 1, '[')).is_discarded());
}

TEST(ReadJsonText, SaysWhereReadingStoppedWithoutQuotingTheText) {
    const std::string nul(1, '\0');
    const std::pair<std::string, std::string> cases[] = {
        {R"({"a": 1})" + nul + "junk", "invalid JSON at byte offset 8"},
        {"[1] [2]", "invalid JSON at byte offset 4"},
        {"\xFF\xFE{", "invalid JSON at byte offset 0"},
        {"[\"Gr\xFC\xDF\"]", "invalid JSON at byte offset 4"},
        {std::string(kMaxJsonDepth + 1, '['),
         "JSON nested deeper than 512 levels at byte offset 512"},
    };
    for (const auto &[text, message] : cases) {
        try {
            (void)read_json_text(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const JsonTextError &error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
        EXPECT_TRUE(parse_json_text(text).is_discarded());
    }
    EXPECT_EQ(read_json_text(" {\"a\": [1]}\n"), json::parse(R"({"a": [1]})"));
}

TEST(ParseJsonText, RandomNumericBodiesMatch) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> coordinate(-1e3, 1e3);
    std::string text = "{\"vertices\":[";
    for (int i = 0; i < 2000; ++i) {
        text += i ? ",[" : "[";
        for (int k = 0; k < 3; ++k) {
            if (k)
                text += ',';
            const double x = coordinate(rng);
            // Mix of shortest, long, float32-like and exponent forms.
            char buf[64];
            std::snprintf(buf, sizeof buf, i % 3 == 0 ? "%.17g" : (i % 3 == 1 ? "%.9g" : "%.6e"),
                          x);
            text += buf;
        }
        text += ']';
    }
    text += "]}";
    expect_like_nlohmann(text);
}

} // namespace
} // namespace gw::service

namespace gw::service {
namespace {

using json = nlohmann::ordered_json;

constexpr std::array<std::string_view, 3> kMembers = {"vertices", "faces", "params"};

TEST(ParseJsonBody, KeepsNumberTablesAsideAndRestoresThem) {
    struct Case {
        const char *text;
        std::vector<std::string> kept; // members kept as tables
    };
    const Case cases[] = {
        {R"({"a": 1, "vertices": [[0, 1.5, -2], [3e2, 4, 5]], "faces": [[0, 1, 2]], "z": []})",
         {"vertices", "faces"}},
        // Not tables: ragged, a text inside, a flat list, empty rows, nested deeper.
        {R"({"vertices": [[0, 1, 2], [3, 4]], "faces": [[0, "a", 2]], "params": [1, 2]})", {}},
        {R"({"vertices": [[]], "faces": [[[0, 1, 2]]], "params": []})", {}},
        // A repeated member: the later value counts, at the first place.
        {R"({"faces": [[9, 9, 9]], "b": 0, "faces": [[1, 2, 3]]})", {"faces"}},
        {R"({"faces": [[9, 9, 9]], "faces": "x"})", {}},
        {R"({"faces": "x", "faces": [[1, 2, 3]]})", {"faces"}},
        // Numbers of every kind keep their kind.
        {R"({"params": [[18446744073709551615, -9223372036854775808], [0.5, -0]]})", {"params"}},
        // Not at the top level.
        {R"({"x": {"vertices": [[0, 1, 2]]}})", {}},
        // Spaces and exponents inside a table; a truth value makes it none.
        {R"({"vertices": [ [1E+2, -0.5e-3, 7] , [ 8 , 9 , 10 ] ]})", {"vertices"}},
        {R"({"faces": [[true, 1, 2]]})", {}},
    };
    for (const Case &c : cases) {
        const JsonBody body = parse_json_body(c.text, kMembers);
        const json theirs = json::parse(c.text, nullptr, false);
        ASSERT_EQ(body.tree.is_discarded(), theirs.is_discarded()) << c.text;
        if (theirs.is_discarded())
            continue;
        std::vector<std::string> kept;
        for (const auto &[key, matrix] : body.matrices)
            kept.push_back(key);
        EXPECT_EQ(kept, c.kept) << c.text;
        EXPECT_EQ(body.materialize().dump(), theirs.dump()) << c.text;
        // Written back pretty and compact exactly as nlohmann writes the whole tree.
        for (const int indent : {-1, 2}) {
            JsonText text;
            append_json(text, body, indent);
            EXPECT_EQ(text.take(), theirs.dump(indent)) << c.text;
        }
        EXPECT_EQ(body.member("faces"), theirs.value("faces", json())) << c.text;
    }
    EXPECT_TRUE(parse_json_body(R"({"vertices": [[0, 1, 2]],)", kMembers).tree.is_discarded());
    EXPECT_TRUE(
        parse_json_body(R"({"vertices": [[0, 1, 2], [0, 1, 2x]]})", kMembers).tree.is_discarded());
}

// Tables of a megabyte and more are read on a helper thread and large ones written by two:
// the same answers as the small cases above, including the bodies only a reading in order can
// judge (a ragged table, a repeated member, invalid text after a table, the value bound).
TEST(ParseJsonBody, LargeTablesReadAndWrittenAsInOrder) {
    const auto table = [](std::size_t rows, bool ragged) {
        std::string text = "[";
        for (std::size_t r = 0; r < rows; ++r)
            text += (r ? ",[" : "[") + std::to_string(r) + ",-0.125,3e2" +
                    (ragged && r == rows - 1 ? "]" : ",7]");
        return text + "]";
    };
    const std::string big = table(80'000, false), other = table(70'000, false),
                      ragged = table(80'000, true);
    ASSERT_GT(big.size(), std::size_t{1} << 20);
    struct Case {
        std::string text;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {R"({"vertices": )" + big + R"(, "faces": )" + other + R"(, "z": 1})",
         {"vertices", "faces"}},
        {R"({"faces": )" + other + R"(, "a": [1], "vertices": )" + big + "}",
         {"faces", "vertices"}},
        {R"({"vertices": )" + ragged + R"(, "faces": )" + big + "}", {"faces"}},
        {R"({"faces": )" + big + R"(, "faces": )" + other + "}", {"faces"}},
        {R"({"faces": )" + big + R"(, "faces": "x"})", {}},
    };
    for (const Case &c : cases) {
        const JsonBody body = parse_json_body(c.text, kMembers);
        const json theirs = json::parse(c.text);
        ASSERT_FALSE(body.tree.is_discarded()) << c.text.substr(0, 80);
        std::vector<std::string> kept;
        for (const auto &[key, matrix] : body.matrices)
            kept.push_back(key);
        std::sort(kept.begin(), kept.end());
        std::vector<std::string> expected = c.kept;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(kept, expected) << c.text.substr(0, 80);
        EXPECT_EQ(body.materialize(), theirs) << c.text.substr(0, 80);
        JsonText text;
        append_json(text, body, 2);
        const std::string expected_text = theirs.dump(2);
        EXPECT_EQ(text.take(), expected_text) << c.text.substr(0, 80);
        // Streamed into a file through a small buffer, as the debug dump writes it.
        std::FILE *file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        JsonText streamed = JsonText::to_file(file, 4096);
        append_json(streamed, body, 2);
        ASSERT_TRUE(streamed.finish());
        std::string written(static_cast<std::size_t>(std::ftell(file)), '\0');
        std::rewind(file);
        ASSERT_EQ(std::fread(written.data(), 1, written.size(), file), written.size());
        std::fclose(file);
        EXPECT_EQ(written, expected_text) << c.text.substr(0, 80);
    }
    EXPECT_TRUE(
        parse_json_body(R"({"vertices": )" + big + R"(, "x": })", kMembers).tree.is_discarded());
    // The ragged table is part of the tree, so it counts against the bound.
    const JsonBody over = parse_json_body(R"({"vertices": )" + ragged + "}", kMembers, 1000);
    EXPECT_TRUE(over.too_many_values);
    EXPECT_TRUE(over.matrices.empty());
}

TEST(ParseJsonBody, StopsAtTheValueBound) {
    // The tree holds the object, the list "cuts" and its three numbers: 5 values; the table
    // "vertices" does not count.
    const char *text = R"({"vertices": [[0, 1, 2], [3, 4, 5]], "cuts": [1, 2, 3]})";
    const JsonBody within = parse_json_body(text, kMembers, 5);
    EXPECT_FALSE(within.too_many_values);
    EXPECT_EQ(within.materialize(), json::parse(text));
    const JsonBody over = parse_json_body(text, kMembers, 4);
    EXPECT_TRUE(over.too_many_values);
    EXPECT_TRUE(over.tree.is_discarded());
    EXPECT_TRUE(over.matrices.empty());
    // Invalid text within the bound is invalid, not too large.
    EXPECT_FALSE(parse_json_body(R"({"cuts": [1, 2)", kMembers, 5).too_many_values);
}

} // namespace
} // namespace gw::service
