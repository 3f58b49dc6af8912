/*
 * Pins down how region requests are read and refused. Bodies go through the parser and
 * read_region, and the outcome is flattened to one string, so a table can show which of several
 * faults in a body is reported first. Further tests cover when params are read and when they are
 * left out, how the request wrapper maps exceptions to HTTP errors, and the exact limits on cut
 * lines and their points.
 */
#include "service/unwrap/region_request.hpp"

#include "core/errors.hpp"
#include "core/stop_request.hpp"
#include "service/json/json_arrays.hpp"

#include <gtest/gtest.h>

#include <string>

namespace gw::service {
namespace {

// The three texts differ so that the message alone tells which check refused the body.
constexpr RegionMessages kMessages{"bad vertices", "bad faces", "bad index"};

JsonBody body_of(const char *text) { return parse_json_body(text, kRegionMatrixMembers); }

// What reading `text` gives: "ok", the 400 message, or "unreadable: " and the reason.
std::string outcome(const char *text, ParamsReading reading = ParamsReading::with_mesh) {
    // Parsing happens inside the try as well, so an array error is reported alike whether the
    // parser or read_region throws it. Other exception types escape and fail the test.
    try {
        (void)read_region(body_of(text), kMessages, reading);
        return "ok";
    } catch (const gw::InputError &e) {
        return e.what();
    } catch (const JsonArrayError &e) {
        // The prefix keeps arrays that cannot be read apart from arrays that were read but failed
        // a check.
        return std::string("unreadable: ") + e.what();
    }
}

TEST(ReadRegion, ChecksInOrder) {
    struct Case {
        const char *name;
        const char *body;
        std::string expected;
    };
    const std::string unreadable = "unreadable: ";
    // Order matters where a body has two faults: empty vertices win over bad faces, but an
    // unreadable table wins over both shape checks. Three vertices allow indices 0 to 2, so 3 and
    // -1 are refused. The index 9223372036854775808 is one above the largest signed 64-bit number,
    // while 2e0 is whole and passes.
    const Case cases[] = {
        {"empty vertices, bad faces too", R"({"vertices": [], "faces": 0})", "bad vertices"},
        {"absent vertices", R"({"faces": [[0, 1, 2]]})", "bad vertices"},
        {"two vertices", R"({"vertices": [[0,0,0],[1,0,0]], "faces": [[0,1,2]]})", "bad vertices"},
        {"two columns", R"({"vertices": [[0,0],[1,0],[0,1]], "faces": [[0,1,2]]})", "bad vertices"},
        {"three dimensions", R"({"vertices": [[[0,0,0]],[[1,0,0]],[[0,1,0]]], "faces": [[0,1,2]]})",
         "bad vertices"},
        {"no faces", R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": false})", "bad faces"},
        {"flat face list", R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [0,1,2]})",
         "bad faces"},
        {"quads", R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2,0]]})", "bad faces"},
        {"index N", R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,3]]})", "bad index"},
        {"negative index", R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,-1,2]]})",
         "bad index"},
        {"ragged vertices before the checks", R"({"vertices": [[0,0,0],[1,0]], "faces": []})",
         unreadable + "vertices is not a rectangular array: a row has 2 entries where 3 were "
                      "expected"},
        {"text in faces", R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,"a",2]]})",
         unreadable + "faces must hold only whole numbers, found \"a\""},
        // Face tables are checked number by number before any shape check, as a value tree is.
        {"fraction in faces, vertices too narrow", R"({"vertices": [[0,0],[1,0],[0,1]],
          "faces": [[0,1,2.5]]})",
         unreadable + "faces must hold whole numbers, found 2.5"},
        {"index beyond 64 bits", R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]],
          "faces": [[0,1,9223372036854775808]]})",
         unreadable + "faces holds an index beyond the 64-bit range: 9223372036854775808"},
        {"whole floats as indices", R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]],
          "faces": [[0.0,1.0,2e0]]})",
         "ok"},
        {"good", R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]})", "ok"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(outcome(c.body), c.expected) << c.name;
}

TEST(ReadRegion, UnreadableParamsFailBeforeOrAfterTheChecks) {
    // Two faults at once: one vertex is too few, and the second params row has one entry where the
    // first has two. The reading mode decides which is reported.
    const char *bad_vertices = R"({"vertices": [[0,0,0]], "faces": [[0,1,2]],
                                   "params": [[0, 0], [1]]})";
    // With a start of 0, rfind can match only at the front, so this tests the prefix and leaves
    // the rest of the message open.
    EXPECT_EQ(outcome(bad_vertices, ParamsReading::with_mesh).rfind("unreadable: params", 0), 0u);
    EXPECT_EQ(outcome(bad_vertices, ParamsReading::after_checks), "bad vertices");
    // With a mesh that passes, after_checks still reads params and reports the ragged row: reading
    // is delayed, not skipped.
    const char *good_mesh = R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]],
                                "params": [[0, 0], [1]]})";
    EXPECT_EQ(outcome(good_mesh, ParamsReading::after_checks).rfind("unreadable: params", 0), 0u);
}

TEST(ReadRegion, ParamsOfAnotherShapeAreLeftOut) {
    const Region exact =
        read_region(body_of(R"({"vertices": [[0,0,0],[10,0,0],[0,10,0]], "faces": [[0,1,2]],
                    "params": [[0,0],[10,0],[0,10]]})"),
                    kMessages, ParamsReading::with_mesh);
    // Stops here if params are missing, because the next line dereferences them.
    ASSERT_TRUE(exact.params.has_value());
    EXPECT_EQ(exact.params->row(1), gw::Vec2(10, 0).transpose());
    EXPECT_EQ(exact.vertices.row(1), gw::Vec3(10, 0, 0).transpose());
    // For three vertices, params must be three rows of two. These are a row short, a column too
    // wide, a bare number and null; none of them is an error.
    for (const char *params : {"[[0,0],[10,0]]", "[[0,0,0],[10,0,0],[0,10,0]]", "7", "null"}) {
        const std::string text =
            std::string(R"({"vertices": [[0,0,0],[10,0,0],[0,10,0]], "faces": [[0,1,2]], )") +
            R"("params": )" + params + "}";
        const Region region =
            read_region(body_of(text.c_str()), kMessages, ParamsReading::with_mesh);
        EXPECT_FALSE(region.params.has_value()) << params;
        // Separates params that were sent but do not fit from none at all: 7 counts as sent, null
        // does not.
        EXPECT_EQ(region.params_sent, std::string(params) != "null") << params;
    }
}

// How the wrapper of the region routes answers each kind of failure of its handler.
TEST(AnswerRegionRequest, FailuresBecomeTheirAnswers) {
    HttpRequest request;
    // This only has to parse so that the handler is reached. The handler ignores the body, so the
    // empty vertices play no part in the results.
    request.body = R"({"vertices": []})";
    const auto status_of = [&](const std::function<void()> &fail) -> std::string {
        try {
            (void)answer_region_request(request, "Failed: ", [&](const JsonBody &) {
                fail();
                return HttpResponse{};
            });
            return "answered";
        } catch (const HttpError &e) {
            return std::to_string(e.status) + " " + e.what();
        } catch (const gw::WorkStopped &) {
            // Reached only if the wrapper lets WorkStopped through unchanged; turned into an
            // HttpError, it would be caught above and show a status.
            return "stopped";
        }
    };
    // An unreadable array is answered with 400 and its bare message, while the runtime_error below
    // gets 500 and the "Failed: " prefix passed to the wrapper.
    EXPECT_EQ(status_of([] { throw JsonArrayError("faces must hold only whole numbers"); }),
              "400 faces must hold only whole numbers");
    EXPECT_EQ(status_of([] { throw std::runtime_error("solver broke"); }),
              "500 Failed: solver broke");
    // Work called off is passed on as it is, for the frame to answer.
    EXPECT_EQ(status_of([] { throw gw::WorkStopped(gw::StopReason::abandoned); }), "stopped");
}

TEST(CutLineBounds, RefusedBeyondTheirLimits) {
    using nlohmann::ordered_json;
    const auto outcome_of = [](const ordered_json &cut_segments) -> std::string {
        try {
            check_cut_line_bounds(cut_segments);
            return "ok";
        } catch (const gw::InputError &e) {
            return e.what();
        }
    };
    // Exactly the permitted number of lines, each empty, so the limit itself is accepted and no
    // points are involved.
    ordered_json lines = ordered_json::array();
    for (std::size_t i = 0; i < kMaxCutLines; ++i)
        lines.push_back(ordered_json::array());
    EXPECT_EQ(outcome_of(lines), "ok");
    // Entry 1001 is a string, and the refusal is still about the number of lines: entries count
    // whatever their kind.
    lines.push_back("not a line, still an entry");
    EXPECT_EQ(outcome_of(lines), "Too many cut lines: at most 1000 are accepted");

    // Points count over all lines, in both forms of a line.
    const ordered_json point = ordered_json::array({0, 0, 0});
    ordered_json half = ordered_json::array();
    for (std::size_t i = 0; i < kMaxCutLinePoints / 2; ++i)
        half.push_back(point);
    // One line is a plain array and the other an object with points. Each holds 50000, so together
    // they land exactly on the limit of 100000.
    ordered_json points = {half, {{"points", half}}};
    EXPECT_EQ(outcome_of(points), "ok");
    // One more point makes 100001 over just three lines, so it is the total that is refused, not a
    // single long line.
    points.push_back({{"points", {point}}});
    EXPECT_EQ(outcome_of(points),
              "Cut lines hold too many points: at most 100000 in all are accepted");
    // A null value and an empty object hold no lines to count, so both pass.
    EXPECT_EQ(outcome_of(ordered_json()), "ok");
    EXPECT_EQ(outcome_of(ordered_json::object()), "ok");
}

} // namespace
} // namespace gw::service
