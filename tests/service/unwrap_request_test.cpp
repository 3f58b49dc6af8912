/*
 * Checks how the cut lines and precut edges of a JSON request become a CutInput, and how a value
 * that cannot be read is recorded beside the result instead of being thrown. Most cases are rows
 * of JSON text that `read_of` wraps into a body and reads; `shapes` then reduces the polylines to
 * short strings that compare easily.
 */
#include "service/unwrap/unwrap_request.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gw::service {
namespace {

using json = nlohmann::ordered_json;

// The polylines read from `cut_segments` as point counts, with "p" for those with plane points.
std::vector<std::string> shapes(const gw::CutInput &cuts) {
    std::vector<std::string> out;
    for (const auto &line : cuts.polylines)
        out.push_back(std::to_string(line.points.size()) + (line.plane_points ? "p" : ""));
    return out;
}

ReadCutInput read_of(const char *cut_segments, bool precut = false,
                     const char *cut_edges = "null") {
    // The fields are pasted in as raw JSON text, so a case can hold values of any type. `precut`
    // goes in as an argument and is not part of the body.
    return read_cut_input(json::parse(std::string(R"({"cut_segments": )") + cut_segments +
                                      R"(, "cut_edges": )" + cut_edges + "}"),
                          precut);
}

using Shapes = std::vector<std::string>;

TEST(ReadCutInput, PolylinesSplitAtMalformedPoints) {
    struct Case {
        const char *name;
        const char *cut_segments;
        Shapes shapes;
    };
    // In the split case, point 2 has two coordinates and ends the first line after points 0 and 1,
    // giving "2p". Points 3 to 5 form the second line, but plane point 4 is malformed, so that
    // line loses its plane points and gives "3". A piece with a single point is dropped.
    const Case cases[] = {
        {"plain array", "[[[0,0,0],[1,0,0],[2,0,0]]]", {"3"}},
        {"object with params",
         R"([{"points": [[0,0,0],[1,0,0]], "params": [[0,0],[1,0]]}])",
         {"2p"}},
        {"params one short", R"([{"points": [[0,0,0],[1,0,0]], "params": [[0,0]]}])", {"2"}},
        {"a 2-D point splits the line",
         R"([{"points": [[0,0,0],[1,0,0],[1,1],[2,0,0],[3,0,0],[4,0,0]],
              "params": [[0,0],[1,0],[1,1],[2,0],[3],[4,0]]}])",
         {"2p", "3"}},
        {"single points and non-lists",
         R"([[[0,0,0]], 7, {"points": 3}, [[0,0,0],[1,1,1]]])",
         {"2"}},
        {"falsy", "0", {}},
    };
    for (const Case &c : cases) {
        const ReadCutInput read = read_of(c.cut_segments);
        EXPECT_EQ(shapes(read.cuts), c.shapes) << c.name;
        EXPECT_FALSE(read.unreadable_polylines) << c.name;
    }
    const gw::CutInput cuts =
        read_of(R"([{"points": [[0,0,0],[1,2,3]], "params": [[0,0],[5,6]]}])").cuts;
    EXPECT_EQ(cuts.polylines[0].points[1], gw::Vec3(1, 2, 3));
    EXPECT_EQ((*cuts.polylines[0].plane_points)[1], gw::Vec2(5, 6));
}

// Only a value that cut preparation would read fails; the first such one is kept.
TEST(ReadCutInput, KeepsTheFirstUnreadableValueThatIsNeeded) {
    struct Case {
        const char *name;
        const char *cut_segments;
        const char *reason; // "" when nothing is unreadable
    };
    // The lone point and the plane point beside a malformed point give no error, because no line
    // of two points is left that would use them.
    const Case cases[] = {
        {"text in a point", R"([[[0,0,0],["a",0,0]]])",
         "cut_segments points must hold only numbers, found \"a\""},
        {"text in a lone point", R"([[["a",0,0]]])", ""},
        {"text in a plane point", R"([{"points": [[0,0,0],[1,0,0]], "params": [[0,0],["b",0]]}])",
         "cut_segments params must hold only numbers, found \"b\""},
        {"plane point beside a malformed point",
         R"([{"points": [[0,0,0],[1,0]], "params": [[0,0],["b",0]]}])", ""},
        {"the earlier of two", R"([[[0,0,0],[1,0,0],["c"]], [[0,0,0],["d",0,0]]])",
         "cut_segments points must hold only numbers, found \"c\""},
    };
    for (const Case &c : cases) {
        const ReadCutInput read = read_of(c.cut_segments);
        // Comparing with a std::string compares the text and not the pointers.
        EXPECT_EQ(read.unreadable_polylines ? read.unreadable_polylines->what() : "",
                  std::string(c.reason))
            << c.name;
    }
}

TEST(ReadCutInput, PrecutEdgesAreReadOnlyForPrecutRequests) {
    // Pairs with equal ends stay and 8.0 counts as the whole number 8, while entries that are not
    // pairs, here [7] and "x", are skipped without an error.
    const ReadCutInput precut = read_of("null", true, R"([[5, 2], [3, 3], [7], "x", [0, 8.0]])");
    EXPECT_EQ(precut.cuts.precut_edges,
              (std::vector<std::array<gw::Index, 2>>{{5, 2}, {3, 3}, {0, 8}}));
    EXPECT_FALSE(precut.unreadable_precut_edges);
    // Reading ends at the first unreadable pair: [0, 1] is kept and [2, 3] is no longer taken.
    const ReadCutInput unreadable = read_of("null", true, R"([[0, 1], [0, "b"], [2, 3]])");
    ASSERT_TRUE(unreadable.unreadable_precut_edges);
    EXPECT_STREQ(unreadable.unreadable_precut_edges->what(),
                 "cut_edges must hold only whole numbers, found \"b\"");
    EXPECT_EQ(unreadable.cuts.precut_edges, (std::vector<std::array<gw::Index, 2>>{{0, 1}}));
    const ReadCutInput not_precut = read_of("null", false, R"([[0, "b"]])");
    EXPECT_TRUE(not_precut.cuts.precut_edges.empty());
    EXPECT_FALSE(not_precut.unreadable_precut_edges);
}

TEST(RequestedMethod, TextOrPrintedForm) {
    EXPECT_EQ(requested_method(json("arap")), "arap");
    // A boolean is printed with a capital, as Python does; null gives an empty text like "".
    EXPECT_EQ(requested_method(json(true)), "True");
    EXPECT_EQ(requested_method(json(2)), "2");
    EXPECT_EQ(requested_method(json(nullptr)), "");
    EXPECT_EQ(requested_method(json("")), "");
}

} // namespace
} // namespace gw::service
