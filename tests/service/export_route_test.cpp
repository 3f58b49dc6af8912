/*
 * Posts patterns to the service's export route over HTTP and checks the files and JSON that come
 * back. Each test builds its pattern answers in memory, sends them through the fixture's client,
 * and asserts that a response arrived before it looks at status, headers or body. Drawings are
 * checked by measuring the paths read back from the svg text, reports by parsing the JSON. Bodies
 * the export cannot use are sent as well, to pin down which refusal each one gets.
 */
#include "export_fixtures.hpp"
#include "service_fixture.hpp"

#include <nlohmann/json.hpp>

namespace gw::service::testing {

namespace {

using json = nlohmann::ordered_json;

} // namespace

class ExportRouteTest : public ServiceTest {
protected:
    void SetUp() override {
        // The base SetUp has to run first: the timeout is set on the client that it provides.
        ServiceTest::SetUp();
        // A fail-safe against a request that never ends, not a measure.
        client->set_read_timeout(120, 0);
    }
    // Returns the raw result, which is empty when no response came, so callers assert it before
    // they dereference it. The body must be a json value; the test of malformed bodies posts its
    // text directly instead.
    httplib::Result export_pattern(const json &body) {
        return client->Post("/api/export-pattern", body.dump(), "application/json");
    }
};

TEST_F(ExportRouteTest, FilesComeWithTheirTypeAndDownloadName) {
    struct Case {
        const char *format;
        const char *content_type;
        const char *disposition;
        const char *starts_with;
    };
    // The slash in the title "Square/one" becomes a hyphen in the download name. A null
    // disposition marks the report, which must come without a Content-Disposition header.
    const Case cases[] = {
        {"pdf", "application/pdf", "attachment; filename=\"Square-one.pdf\"", "%PDF-"},
        {"svg", "image/svg+xml", "attachment; filename=\"Square-one.svg\"", "<?xml"},
        {"report", "application/json", nullptr, "{"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        const auto res = export_pattern(
            {{"patterns", {square_answer()}}, {"format", c.format}, {"title", "Square/one"}});
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << res->body;
        EXPECT_EQ(res->get_header_value("Content-Type"), c.content_type);
        if (c.disposition) {
            EXPECT_EQ(res->get_header_value("Content-Disposition"), c.disposition);
        } else {
            EXPECT_FALSE(res->has_header("Content-Disposition"));
        }
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        EXPECT_EQ(res->body.rfind(c.starts_with, 0), 0u);
    }
}

TEST_F(ExportRouteTest, SquareSvgCutsTheAllowanceOutsideTheStitchingLine) {
    // 100 × 100 mm with the default 10 mm allowance: a 120 × 120 mm cutting line.
    const auto res = export_pattern({{"patterns", {square_answer()}}, {"format", "svg"}});
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    const std::string &svg = res->body;
    // The box holds the lower x and y at 0 and 1 and the upper x and y at 2 and 3, so [2] - [0] is
    // the width.
    const auto cut = box_of(path_points(svg, "cut"));
    const auto stitch = box_of(path_points(svg, "stitch"));
    EXPECT_NEAR(cut[2] - cut[0], 120.0, 1e-3);
    EXPECT_NEAR(cut[3] - cut[1], 120.0, 1e-3);
    EXPECT_NEAR(stitch[2] - stitch[0], 100.0, 1e-3);
    // The widths alone would also fit a stitching line that sits off centre. With 10 mm on the
    // left, 120 - 100 - 10 leaves 10 mm on the right too.
    EXPECT_NEAR(stitch[0] - cut[0], 10.0, 1e-3);
    EXPECT_TRUE(shape_matches(attribute(svg, svg.find("<svg "), "width"), "+.+mm"));
    EXPECT_TRUE(shape_matches(attribute(svg, svg.find("<svg "), "height"), "+.+mm"));
    EXPECT_NE(svg.find("<g class=\"piece\" id=\"piece-1\">"), std::string::npos);
}

TEST_F(ExportRouteTest, ReportOfASquareCutInTwoHasOneEvenSeam) {
    // The square cut along x = 50 into two answers, laid apart; the cut edge (50, 0, 0)–(50,
    // 100, 0) is a cut edge of both.
    const json left = polygon_answer({{0, 0}, {50, 0}, {50, 100}, {0, 100}},
                                     {{0, 0, 0}, {50, 0, 0}, {50, 100, 0}, {0, 100, 0}}, {1});
    // Edge i runs from corner i to the next, so edge 1 of the left piece and edge 3 of the right
    // one are the same model line, walked in opposite directions. In the flat they lie at x = 50
    // and x = 70, so only the model coordinates show that they belong together.
    const json right = polygon_answer({{70, 0}, {120, 0}, {120, 100}, {70, 100}},
                                      {{50, 0, 0}, {100, 0, 0}, {100, 100, 0}, {50, 100, 0}}, {3});
    const auto res =
        export_pattern({{"patterns", {left, right}}, {"format", "report"}, {"unit", "cm"}});
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    const json report = json::parse(res->body);
    EXPECT_EQ(report["unit"], "cm");
    ASSERT_EQ(report["pieces"].size(), 2u) << report.dump();
    // The unit labels the numbers and does not convert them: 50 × 100 stays 5000 although the
    // report says cm.
    EXPECT_NEAR(report["pieces"][0]["area"].get<double>(), 5000.0, 1e-6);
    ASSERT_EQ(report["seams"].size(), 1u) << report.dump();
    const json &seam = report["seams"][0];
    EXPECT_EQ(seam["seam"], 1);
    EXPECT_EQ(seam["kind"], "seam");
    EXPECT_EQ(seam["pieces"], json::array({1, 2}));
    EXPECT_NEAR(seam["lengths"][0].get<double>(), 100.0, 1e-6);
    EXPECT_NEAR(seam["lengths"][1].get<double>(), 100.0, 1e-6);
    EXPECT_NEAR(seam["mismatchPercent"].get<double>(), 0.0, 1e-6);
    // These answers have no "seams" member, so the model length is left out and not reported as
    // zero.
    EXPECT_FALSE(seam.contains("length3d"));

    // Answers unwrapped with their seams at model length ("seams" measured) give the seam's
    // length on the model too, in the report's unit.
    json measured_left = left;
    json measured_right = right;
    // An empty list is enough: it is the presence of the member that makes length3d appear.
    measured_left["seams"] = measured_right["seams"] = json::array();
    const auto measured = export_pattern(
        {{"patterns", {measured_left, measured_right}}, {"format", "report"}, {"unit", "cm"}});
    ASSERT_TRUE(measured);
    ASSERT_EQ(measured->status, 200) << measured->body;
    EXPECT_NEAR(json::parse(measured->body)["seams"][0]["length3d"].get<double>(), 100.0, 1e-6);
}

TEST_F(ExportRouteTest, WarningsOfTheUnwrapGoWithTheirPiece) {
    // An answer that names its one piece and what the unwrap warned of.
    json answer = polygon_answer({{0, 0}, {100, 0}, {100, 100}, {0, 100}},
                                 {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}}, {});
    // One entry for each of the four edges, all of them rim, so the piece has nothing to be sewn
    // to.
    json kinds = json::array();
    for (int e = 0; e < 4; ++e)
        kinds.push_back({{"edge", e}, {"kind", "rim"}});
    answer["pieces"] = json::array(
        {{{"darts", json::array()},
          {"edgeKinds", kinds},
          {"warnings",
           {{{"kind", "overlap"},
             {"message", "overlaps itself (3.2 % of its area): add a seam through the marked "
                         "part"}}}}}});
    const auto report = export_pattern({{"patterns", {answer}}, {"format", "report"}});
    ASSERT_TRUE(report);
    ASSERT_EQ(report->status, 200) << report->body;
    const json pieces = json::parse(report->body)["pieces"];
    ASSERT_EQ(pieces.size(), 1u);
    // The report keeps only the message of a warning, as a plain string; its kind is dropped.
    EXPECT_EQ(pieces[0]["warnings"],
              json::array({"overlaps itself (3.2 % of its area): add a seam through the marked "
                           "part"}));
    const auto pdf = export_pattern({{"patterns", {answer}}, {"format", "pdf"}});
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->status, 200);
}

TEST_F(ExportRouteTest, BadRequestsAreAnsweredWithTheirDetail) {
    struct Case {
        std::string body;
        int status;
        const char *detail; // for a 400
    };
    // A collapsed answer: every corner at one point.
    const json collapsed =
        polygon_answer({{5, 5}, {5, 5}, {5, 5}}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    // The corners reach 1e102, which a double holds, and so does the area of 1e204. A product of
    // four such lengths would be 1e408, beyond the largest double of about 1.8e308.
    const double e = 1e100;
    const json huge =
        polygon_answer({{0, 0}, {100 * e, 0}, {100 * e, 100 * e}, {0, 100 * e}},
                       {{0, 0, 0}, {100 * e, 0, 0}, {100 * e, 100 * e, 0}, {0, 100 * e, 0}});
    // There are two stages of refusal. A body that is not one JSON object, such as a list or a
    // text that breaks off, gets 422; an object that can be read but not exported gets 400 with
    // one exact sentence. Paper names are compared with their case, so "A4" is refused where "a4"
    // is accepted.
    const Case cases[] = {
        {R"({"format": "svg"})", 400, "Pattern export requires patterns as a non-empty list"},
        {json{{"patterns", {square_answer()}}, {"paper", "A4"}}.dump(), 400,
         "Pattern export paper must be \"a4\" or \"letter\""},
        {json{{"patterns", {collapsed}}}.dump(), 400,
         "Pattern export found no pattern pieces (no triangles with area)"},
        // Its measures overflow (they were drawn as "nan" and reported as null).
        {json{{"patterns", {huge}}, {"format", "svg"}}.dump(), 400,
         "Pattern export gave measures that are not finite numbers: the pattern's coordinates "
         "are too large"},
        {json{{"patterns", {huge}}, {"format", "report"}}.dump(), 400,
         "Pattern export gave measures that are not finite numbers: the pattern's coordinates "
         "are too large"},
        {"[1, 2]", 422, nullptr},
        {"{\"patterns\": ", 422, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        const auto res = client->Post("/api/export-pattern", c.body, "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << res->body;
        if (c.detail) {
            EXPECT_EQ(json::parse(res->body)["detail"], c.detail);
        }
    }
}

} // namespace gw::service::testing
