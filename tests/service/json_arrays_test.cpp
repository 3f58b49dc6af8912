/*
 * Checks how parsed JSON becomes a flat list of numbers plus a shape, for doubles and for
 * whole-number indices. Literal text goes through json::parse, or through parse_json_body where
 * the reader should receive an already extracted number table, and then into read_double_array or
 * read_index_array. Refusals are expected as JsonArrayError. The truthiness cases cover the falsy
 * values that the double reader maps to shape {0}.
 */
#include "service/json/json_arrays.hpp"

#include <gtest/gtest.h>

#include <array>

namespace gw::service {
namespace {

using json = nlohmann::ordered_json;
using Shape = std::vector<std::size_t>;

TEST(ReadDoubleArray, ShapesOfReadableValues) {
    struct Case {
        const char *text;
        // Extents from the outermost list inwards; their product equals the number of values, so a
        // bare 7 has an empty shape and one value.
        Shape shape;
        std::vector<double> values;
    };
    const Case cases[] = {
        {"[[0, 1.5, 2], [3, 4, 5]]", {2, 3}, {0, 1.5, 2, 3, 4, 5}},
        {"[1, 2, 3]", {3}, {1, 2, 3}},
        {"[[[1, 2, 3]]]", {1, 1, 3}, {1, 2, 3}},
        {"[[]]", {1, 0}, {}},
        {"7", {}, {7}},
        {"[[true, false, 1]]", {1, 3}, {1, 0, 1}},
        // Falsy values read as the empty array.
        {"null", {0}, {}},
        {"false", {0}, {}},
        {"0", {0}, {}},
        {"\"\"", {0}, {}},
        {"[]", {0}, {}},
        {"{}", {0}, {}},
    };
    for (const Case &c : cases) {
        const DoubleArray a = read_double_array(json::parse(c.text), "vertices");
        EXPECT_EQ(a.shape, c.shape) << c.text;
        EXPECT_EQ(a.values, c.values) << c.text;
    }
}

TEST(ReadDoubleArray, RaggedOrNonNumericThrows) {
    // The first row fixes the width, and being falsy helps only at the top level: null or {} in a
    // number's place is refused.
    for (const char *text :
         {"[[0, 1, 2], [3, 4]]", "[[0, 1, 2], 3]", "[[0, [1], 2]]", "[[0, \"a\", 2]]",
          "[[0, null, 2]]", "\"abc\"", "{\"a\": 1}", "[[0, 1, 2], [{}, 1, 2]]"}) {
        EXPECT_THROW(read_double_array(json::parse(text), "vertices"), JsonArrayError) << text;
    }
    try {
        // The loop above already requires this text to throw; this call looks at the message,
        // which must name the field passed in.
        read_double_array(json::parse("[[0, 1, 2], [3, 4]]"), "vertices");
    } catch (const JsonArrayError &e) {
        EXPECT_NE(std::string(e.what()).find("vertices"), std::string::npos) << e.what();
    }
}

TEST(ReadIndexArray, WholeNumbersOnly) {
    const IndexArray a = read_index_array(json::parse("[[0, 1.0, 2], [3, 4e0, 5]]"), "faces");
    EXPECT_EQ(a.shape, (Shape{2, 3}));
    EXPECT_EQ(a.values, (std::vector<gw::Index>{0, 1, 2, 3, 4, 5}));
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so a detour through double would
    // return a neighbouring number.
    EXPECT_EQ(read_index_array(json::parse("[[-1, 9007199254740993, 2]]"), "faces").values[1],
              9007199254740993);
    for (const char *text :
         {"[[0, 1.5, 2]]", "[[0, \"1\", 2]]", "[[0, 1e300, 2]]", "[[0, 18446744073709551615, 2]]"})
        EXPECT_THROW(read_index_array(json::parse(text), "faces"), JsonArrayError) << text;
}

TEST(ReadIndexArray, NumberTablesFollowTheSameRules) {
    constexpr std::array<std::string_view, 1> kFaces = {"faces"};
    const auto table = [&](const char *text) {
        const JsonBody body = parse_json_body(text, kFaces);
        EXPECT_NE(body.matrix("faces"), nullptr) << text;
        // Returned by value, because body ends with the lambda.
        return *body.matrix("faces");
    };
    EXPECT_EQ(read_index_array(table(R"({"faces": [[0, 1.0, -2]]})"), "faces").values,
              (std::vector<gw::Index>{0, 1, -2}));
    EXPECT_EQ(read_double_array(table(R"({"faces": [[0, 1.5, -2]]})")).values,
              (std::vector<double>{0, 1.5, -2}));
    for (const char *text : {R"({"faces": [[0, 1.5, 2]]})", R"({"faces": [[0, 1e300, 2]]})",
                             R"({"faces": [[0, 18446744073709551615, 2]]})"})
        EXPECT_THROW(read_index_array(table(text), "faces"), JsonArrayError) << text;
}

TEST(JsonTruthy, FollowsTheRequestConvention) {
    for (const char *text : {"null", "false", "0", "0.0", "\"\"", "[]", "{}"})
        EXPECT_FALSE(json_truthy(json::parse(text))) << text;
    // Containers count by size, not content, so [0] and {"a": null} are true.
    for (const char *text : {"true", "1", "-0.5", "\"x\"", "[0]", "{\"a\": null}"})
        EXPECT_TRUE(json_truthy(json::parse(text))) << text;
}

} // namespace
} // namespace gw::service
