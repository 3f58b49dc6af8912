/*
 * Compares the JSON writer with nlohmann's dump, in compact and indented layout, and checks that
 * written doubles read back to the same value. Whole trees go through append_json, single numbers
 * through append_json_double. Both append to a string the caller owns.
 */
#include "service/json/json_writer.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>

namespace gw::service {
namespace {

using json = nlohmann::ordered_json;

std::string written(const json &value, int indent = -1) {
    std::string out;
    append_json(out, value, indent);
    return out;
}

TEST(JsonWriter, MatchesNlohmannLayout) {
    const json value = json::parse(R"({
        "vertices": [[0, 0.5, -2.25], [1e-7, 123456.789, 1e22]],
        "empty": [], "nothing": {}, "flag": true, "none": null,
        "text": "a \"quoted\" \\ line\nwith\ttabs \u0001 and ünïcode",
        "nested": {"list": [{"a": 1}, [], [[]]], "big": 18446744073709551615, "neg": -42},
        "floats": [1.0, 0.001, 0.0001, 0.00001, 1e15, 1e16, 123456789012345.6, -0.0, 3.0e-310]
    })");
    EXPECT_EQ(written(value), value.dump());
    EXPECT_EQ(written(value, 2), value.dump(2));
    EXPECT_EQ(written(json::array()), "[]");
}

TEST(JsonWriter, DoublesRoundTripAndUseTheSameNotation) {
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    int notation_differs = 0;
    for (int i = 0; i < 20000; ++i) {
        // Scales by a power of two from 2^-90 to 2^90, so both plain and exponent notation come
        // up.
        const double x = std::ldexp(mantissa(rng), exponent(rng) * 3);
        std::string out;
        append_json_double(out, x);
        double back = 0.0;
        std::from_chars(out.data(), out.data() + out.size(), back);
        ASSERT_EQ(back, x) << out;
        const std::string theirs = json(x).dump();
        // Both are exact; only the choice between equally valid shortest digit strings may
        // differ, never the layout (point, exponent form).
        const bool same_form =
            (out.find('e') == std::string::npos) == (theirs.find('e') == std::string::npos);
        EXPECT_TRUE(same_form) << out << " vs " << theirs;
        // Adds 0 or 1 per number; the bound below allows differing digits in fewer than 1% of the
        // 20000 samples.
        notation_differs += out != theirs;
    }
    EXPECT_LT(notation_differs, 200);
    std::string special;
    // JSON has no literal for NaN, so null is written in its place.
    append_json_double(special, std::nan(""));
    EXPECT_EQ(special, "null");
}

} // namespace
} // namespace gw::service
