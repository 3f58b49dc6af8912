/*
 * Drives the cut, unwrap and export routes over HTTP with small meshes whose results can be worked
 * out by hand. Most tests take the flat square from square_region, add lines to it, post it and
 * check the status, the exact error text or the structure of the answer. A cut answer is also sent
 * back as a precut region, which shows that the two routes agree on edges and islands. Plane mode
 * and surface mode are covered, then whole patterns with seams, darts and pieces, and finally a
 * spherical cap whose matched seams are followed into the export report.
 */
#include "json_keys.hpp"
#include "service_fixture.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>
#include <utility>

namespace gw::service::testing {

namespace {

using json = nlohmann::ordered_json;

// A flat 4 × 4 square of unit cells in z = 0, two faces per cell, with its plane points.
json square_region() {
    // Vertices run row by row, so the point (x, y) has index 5y + x, from 0 to 24. Its plane point
    // is the same (x, y), which lets tests compare params with positions directly.
    json vertices = json::array(), faces = json::array(), params = json::array();
    constexpr int kCells = 4;
    for (int i = 0; i <= kCells; ++i)
        for (int j = 0; j <= kCells; ++j) {
            vertices.push_back({j, i, 0});
            params.push_back({j, i});
        }
    for (int i = 0; i < kCells; ++i)
        for (int j = 0; j < kCells; ++j) {
            // For i = 1, j = 2 this gives a = 7, b = 8, d = 12, c = 13, so the faces are (7, 8,
            // 13) and (7, 13, 12), both counterclockwise seen from above. Cell (i, j) owns faces
            // 2(4i + j) and the one after it, 32 faces in total; tests that name a face rely on
            // this order.
            const int a = i * (kCells + 1) + j, b = a + 1, d = a + kCells + 1, c = d + 1;
            faces.push_back({a, b, c});
            faces.push_back({a, c, d});
        }
    return {{"vertices", vertices}, {"faces", faces}, {"params", params}};
}

// A straight cut across the square, off the grid lines so that faces are split; with plane
// points in the frame of the square's params.
const json kCutAcross =
    json::array({{{"points", {{1.5, 0, 0}, {1.5, 4, 0}}}, {"params", {{1.5, 0}, {1.5, 4}}}}});

} // namespace

// Adds JSON posting to the service fixture. The helpers hand back the raw result, so a test must
// check that an answer arrived before it reads the status or body.
class CutRouteTest : public ServiceTest {
protected:
    void SetUp() override {
        // The base goes first because the client is used right after it.
        ServiceTest::SetUp();
        // A fail-safe against a request that never ends, not a measure.
        client->set_read_timeout(120, 0);
    }
    httplib::Result post(const std::string &path, const std::string &body) {
        return client->Post(path, body, "application/json");
    }
    httplib::Result cut(const json &body) { return post("/api/cut-pattern-mesh", body.dump()); }
    /// The unwrap's debug record for a cut answer sent back as a precut region.
    json unwrap_precut(const json &answer) {
        // The answer calls its edges cutEdges while a request calls them cut_edges, so the fields
        // are copied by hand rather than sent back whole. "precut" tells the unwrap that the lines
        // are already cut.
        const json precut = {{"vertices", answer["vertices"]},
                             {"faces", answer["faces"]},
                             {"params", answer["params"]},
                             {"cut_edges", answer["cutEdges"]},
                             {"precut", true}};
        const auto unwrapped = post("/api/unwrap-pattern", precut.dump());
        if (!unwrapped || unwrapped->status != 200) {
            // GoogleTest's ASSERT macros only work in functions that return void, so the failure
            // is recorded here and an empty object is returned.
            ADD_FAILURE() << (unwrapped ? unwrapped->body : "no answer");
            return json::object();
        }
        return json::parse(unwrapped->body)["debug"];
    }
};

TEST_F(CutRouteTest, ErrorAnswers) {
    struct Case {
        // Kept as raw text, so that a body which is not an object can be posted too.
        const char *body;
        int status;
        const char *detail; // exact for a 400
    };
    // The refusals cover shape first: vertices two wide, an empty face list, four params for three
    // vertices. Then come indices just outside 0 to 2, on both sides, and then values of the wrong
    // type, where the message quotes the offending value as JSON.
    const Case cases[] = {
        {R"({"vertices": [[0,0],[1,0],[0,1]], "faces": [[0,1,2]]})", 400,
         "Pattern cut requires vertices as an N x 3 array"},
        {R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": []})", 400,
         "Pattern cut requires faces as an M x 3 array"},
        {R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]],
             "params": [[0,0],[1,0],[0,1],[1,1]]})",
         400, "Pattern cut params must be an N x 2 array matching vertices"},
        {R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,-1]]})", 400,
         "Pattern cut faces reference invalid vertices"},
        {R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,3]]})", 400,
         "Pattern cut faces reference invalid vertices"},
        // Values that are not the numbers they should be: the reader's words, as a refusal.
        {R"({"vertices": [["a",0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]})", 400,
         "vertices must hold only numbers, found \"a\""},
        {R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,"1",2]]})", 400,
         "faces must hold only whole numbers, found \"1\""},
        {R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]],
             "params": [[0,0],[1,"x"],[0,1]]})",
         400, "params must hold only numbers, found \"x\""},
        {R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]],
             "cut_segments": [{"points": [[0,0,0],[1,1,{}]]}]})",
         400, "cut_segments points must hold only numbers, found {}"},
        // Plane points too far apart for the cut's tolerances to be measured.
        {R"({"vertices": [[0,0,0],[10,0,0],[10,10,0],[0,10,0]], "faces": [[0,1,2],[0,2,3]],
             "params": [[0,0],[1,0],[1,1e300],[0,1]], "cut_segments": [[[0,0,0],[5,5,0]]]})",
         400, "Cut subdivision: the points spread too far to be measured"},
        {R"([1, 2, 3])", 422, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        const auto res = post("/api/cut-pattern-mesh", c.body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << res->body;
        if (c.status == 400) {
            EXPECT_EQ(json::parse(res->body)["detail"], c.detail);
        } else if (c.status == 422) {
            // A 422 carries a list of errors instead of a text; the body here is a list where an
            // object is needed.
            EXPECT_EQ(json::parse(res->body)["detail"][0]["type"], "dict_type");
        } else {
            // Reached only if a case with another status is added to the table.
            FAIL() << "no case here is a failure of the service";
        }
    }
}

// A line that cannot be read fails the cut where it is first needed: after the weld and the
// primary component, whose record is logged, and before the cut starts.
TEST_F(CutRouteTest, UnreadableLineFailsAfterThePrimaryComponent) {
    // The two triangles share no vertex, so they are two components, and the record looked for
    // below must say so. The second point of the line holds text instead of a number.
    const json body = {
        {"vertices", {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {20, 0, 0}, {21, 0, 0}, {20, 1, 0}}},
        {"faces", {{0, 1, 2}, {3, 4, 5}}},
        {"cut_segments", {{{"points", {{1, 1, 0}, {"a", 2, 0}}}}}}};
    const auto res = cut(body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(json::parse(res->body)["detail"],
              "cut_segments points must hold only numbers, found \"a\"");
    const std::string log = log_text();
    // The search runs from the end to find the latest record, and the check for a cut start then
    // looks only at what was logged after it.
    const std::size_t primary =
        log.rfind("[UNWRAP] surface.primary_component {'inputComponents': 2");
    ASSERT_NE(primary, std::string::npos);
    EXPECT_EQ(log.find("[UNWRAP] overlay_cut.start", primary), std::string::npos);
}

TEST_F(CutRouteTest, WithoutCutsTheWeldedMeshComesBack) {
    // Each corner twice; the face uses copies from both halves.
    const json body = {{"vertices", {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 0}, {10, 0, 0}}},
                       {"faces", {{3, 1, 2}}}};
    const auto res = cut(body);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    const json answer = json::parse(res->body);
    // The lists are compared in order, so these checks also fix the order in which the keys are
    // sent.
    EXPECT_EQ(keys_of(answer),
              (std::vector<std::string>{"vertices", "faces", "params", "cutEdges", "debug"}));
    // Vertices 3 and 4 repeat 0 and 1, so five become three in order of first appearance, and the
    // face's corner 3 becomes 0.
    EXPECT_EQ(answer["vertices"].dump(), "[[0.0,0.0,0.0],[10.0,0.0,0.0],[0.0,10.0,0.0]]");
    EXPECT_EQ(answer["faces"].size(), 1u);
    // No params were sent, yet the answer has one plane point for each welded vertex.
    EXPECT_EQ(answer["params"].size(), 3u);
    EXPECT_EQ(answer["cutEdges"], json::array());
    const json &debug = answer["debug"];
    EXPECT_EQ(keys_of(debug),
              (std::vector<std::string>{"rawVertexCount", "rawFaceCount", "vertexCount",
                                        "faceCount", "displayVertexCount", "displayFaceCount",
                                        "cutEdgeCount", "cutSegmentCount", "meshCut"}));
    // The raw count is taken before the weld, the other one after it.
    EXPECT_EQ(debug["rawVertexCount"], 5);
    EXPECT_EQ(debug["vertexCount"], 3);
    EXPECT_EQ(debug["cutSegmentCount"], 0);
    EXPECT_EQ(keys_of(debug["meshCut"]),
              (std::vector<std::string>{"inputVertices", "inputFaces", "outputVertices",
                                        "outputFaces", "splitFaces", "cutEdges",
                                        "cutMeshDuplicatedVertices", "componentCleanup"}));
}

TEST_F(CutRouteTest, CutMeshGoesBackIntoAPrecutUnwrap) {
    json body = square_region();
    body["cut_segments"] = kCutAcross;
    const auto res = cut(body);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    const json answer = json::parse(res->body);
    // The line at x = 1.5 runs through the middle of one column of cells, so faces there are split
    // and both counts rise above the square's 25 vertices and 32 faces.
    EXPECT_GT(answer["vertices"].size(), body["vertices"].size());
    EXPECT_GT(answer["faces"].size(), body["faces"].size());
    EXPECT_EQ(answer["params"].size(), answer["vertices"].size());
    EXPECT_EQ(answer["debug"]["cutSegmentCount"], 1);

    // Cut edges ascend by (a, b), a < b, and each is an edge of some face.
    std::set<std::pair<int, int>> face_edges;
    for (const auto &f : answer["faces"])
        for (int k = 0; k < 3; ++k) {
            // The modulo closes the triangle: for k = 2 the edge runs from the third corner back
            // to the first. Storing the smaller index first makes the edge of two neighbouring
            // faces, which run along it in opposite directions, a single entry.
            const int a = f[k], b = f[(k + 1) % 3];
            face_edges.insert({std::min(a, b), std::max(a, b)});
        }
    std::vector<std::pair<int, int>> cut_edges;
    for (const auto &e : answer["cutEdges"])
        cut_edges.emplace_back(e[0].get<int>(), e[1].get<int>());
    // With an empty list the order and membership checks below would pass without testing a thing.
    ASSERT_FALSE(cut_edges.empty());
    EXPECT_EQ(answer["debug"]["cutEdgeCount"], cut_edges.size());
    EXPECT_TRUE(std::is_sorted(cut_edges.begin(), cut_edges.end()));
    for (const auto &[a, b] : cut_edges) {
        EXPECT_LT(a, b);
        EXPECT_TRUE(face_edges.count({a, b})) << a << "-" << b;
    }

    const json debug = unwrap_precut(answer);
    // The unwrap must count the same edges as the cut did, and since the line runs from rim to rim
    // the square falls into two islands.
    EXPECT_EQ(debug["cutEdgeCount"], answer["debug"]["cutEdgeCount"]);
    EXPECT_EQ(debug["islandCount"], 2);
}

TEST_F(CutRouteTest, HostileRegionsAndPolylinesGetSaneAnswers) {
    // Without params, polylines and vertices share the best-fit plane.
    json region = square_region();
    region.erase("params");
    struct Case {
        const char *name;
        std::string body;
    };
    // Returns text rather than a JSON value, because some cases are edited further as text.
    const auto with = [&](const char *key, const json &value) {
        json body = region;
        body[key] = value;
        return body.dump();
    };
    // JSON has no infinity: a number beyond the doubles is the nearest a client gets.
    const auto beyond_doubles = [](std::string body, const std::string &at) {
        // Replaces one character, the first of the match: with "0,0,0]" the first vertex [0,0,0]
        // becomes [1e400,0,0]. The searched text has to be present, since replace throws when find
        // returns npos.
        body.replace(body.find(at), 1, "1e400");
        return body;
    };
    json huge = region;
    // Vertex 6 is the inner point (1, 1). Unlike 1e400, 1e300 still fits a double, so it gets past
    // the JSON parser and reaches the geometry.
    huge["vertices"][6] = {1e300, 1, 0};
    huge["cut_segments"] = kCutAcross;
    huge.erase("params");
    const Case cases[] = {
        {"a coordinate beyond the doubles",
         beyond_doubles(with("cut_segments", kCutAcross), "0,0,0]")},
        {"a polyline point beyond the doubles",
         beyond_doubles(with("cut_segments", kCutAcross), "4,0]],")},
        {"a coordinate too large to key", huge.dump()},
        {"a polyline far off the surface",
         with("cut_segments", json::array({json::array({{100, 100, 50}, {200, 120, 50}})}))},
        {"a polyline crossing itself",
         with("cut_segments", json::array({json::array(
                                  {{0.5, 0.5, 0}, {3.5, 3.5, 0}, {3.5, 0.5, 0}, {0.5, 3.5, 0}})}))},
        {"a dart longer than the region",
         with("cut_segments", json::array({json::array({{1.5, -10, 0}, {1.5, 20, 0}})}))},
        {"a cut along the border",
         with("cut_segments", json::array({json::array({{0, 0, 0}, {4, 0, 0}})}))},
    };
    // Seven bodies, two routes and two modes make 28 requests.
    for (const char *path : {"/api/unwrap-pattern", "/api/cut-pattern-mesh"}) {
        for (const Case &plane_case : cases) {
            for (const bool surface : {false, true}) {
                Case c = plane_case;
                // The mode is spliced into the text because nlohmann's parser rejects 1e400 as out
                // of range, so the body cannot be parsed, changed and dumped again. substr(1)
                // drops the opening brace that the new prefix already has.
                if (surface) // the same body in surface mode, "cutMode" put first
                    c.body = "{\"cutMode\":\"surface\"," + c.body.substr(1);
                SCOPED_TRACE(std::string(path) + ": " + c.name + (surface ? " (surface)" : ""));
                const auto res = post(path, c.body);
                ASSERT_TRUE(res);
                // The exact outcome is left open: a success must be well-formed JSON, and a
                // refusal must be a 4xx or 5xx with a detail.
                if (res->status == 200) {
                    EXPECT_TRUE(json::accept(res->body));
                } else if (res->status == 500 && std::string(path) == "/api/cut-pattern-mesh") {
                    // A 500 from the cut route is not parsed as JSON; it only has to say
                    // something.
                    EXPECT_FALSE(res->body.empty());
                } else {
                    EXPECT_TRUE(res->status >= 400 && res->status < 600) << res->status;
                    EXPECT_TRUE(json::parse(res->body).contains("detail")) << res->body;
                }
                // Asking after each request ties a crash or a hang to the case that caused it.
                const auto health = client->Get("/api/health");
                ASSERT_TRUE(health);
                EXPECT_EQ(health->status, 200);
            }
        }
    }
}

TEST_F(CutRouteTest, SurfaceModeCutsAlongTheDrawnLineAndSendsItsPath) {
    json body = square_region();
    body["cutMode"] = "surface";
    // Faces 2 and 27 hold the two ends; the same line without faces is placed by distance.
    for (const json &line :
         {json{{"points", {{1.5, 0, 0}, {1.5, 2.2, 0}, {1.5, 4, 0}}}, {"faces", {2, nullptr, 27}}},
          json::array({{1.5, 0, 0}, {1.5, 2.2, 0}, {1.5, 4, 0}})}) {
        SCOPED_TRACE(line.dump());
        // The face numbers follow from square_region: face 2 is the lower half of cell (0, 1),
        // whose bottom edge holds (1.5, 0), and face 27 is the upper half of cell (3, 1), whose
        // top edge holds (1.5, 4). The middle point has null for its face, so it is placed by
        // distance in both forms.
        body["cut_segments"] = json::array({line});
        const auto res = cut(body);
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << res->body;
        const json answer = json::parse(res->body);
        EXPECT_EQ(keys_of(answer), (std::vector<std::string>{"vertices", "faces", "params",
                                                             "cutEdges", "debug", "tracedPaths"}));
        EXPECT_EQ(answer["debug"]["meshCut"]["mode"], "surface");
        // Three points make two segments, and the count is of segments, not of lines.
        EXPECT_EQ(answer["debug"]["cutSegmentCount"], 2);
        ASSERT_EQ(answer["tracedPaths"].size(), 1u);
        const json &path = answer["tracedPaths"][0];
        ASSERT_GE(path.size(), 5u); // one point per grid line crossed at least
        // The ends are compared exactly, so tracing must not move them, not even by a rounding
        // error.
        EXPECT_EQ(path.front(), json({1.5, 0.0, 0.0}));
        EXPECT_EQ(path.back(), json({1.5, 4.0, 0.0}));
        // The line is straight at x = 1.5, so a path that strays sideways along mesh edges shows
        // here.
        for (const json &p : path)
            EXPECT_DOUBLE_EQ(p[0].get<double>(), 1.5);
        EXPECT_EQ(answer["params"].size(), answer["vertices"].size());
        // New vertices have plane points where they lie (the square's params are its x, y).
        for (std::size_t v = 0; v < answer["vertices"].size(); ++v) {
            EXPECT_NEAR(answer["params"][v][0].get<double>(), answer["vertices"][v][0], 1e-12);
            EXPECT_NEAR(answer["params"][v][1].get<double>(), answer["vertices"][v][1], 1e-12);
        }

        EXPECT_EQ(unwrap_precut(answer)["islandCount"], 2);
    }
}

TEST_F(CutRouteTest, CutModePlaneIsTheAnswerWithoutIt) {
    json body = square_region();
    body["cut_segments"] = kCutAcross;
    // The same body is sent three times and only the mode changes, so a difference can come from
    // nothing else.
    const auto without = cut(body);
    body["cutMode"] = "plane";
    const auto plane = cut(body);
    body["cutMode"] = nullptr;
    const auto null_mode = cut(body);
    // An empty result has no response to read, so the three are checked together before the first
    // one is used.
    ASSERT_TRUE(without && plane && null_mode);
    EXPECT_EQ(without->status, 200);
    // Whole bodies are compared as text, which covers key order and number format as well as
    // values.
    EXPECT_EQ(plane->body, without->body);
    EXPECT_EQ(null_mode->body, without->body);
}

TEST_F(CutRouteTest, SurfaceModeErrorAnswers) {
    const json region = square_region();
    // Starts from a fresh copy each time, so no case carries over lines or a mode from another.
    const auto with = [&](const json &mode, const json &lines) {
        json body = region;
        body["cutMode"] = mode;
        body["cut_segments"] = lines;
        return body;
    };
    // This is a list with one line in it, so fine[0] below is the line itself, a list of two
    // points.
    const json fine = json::array({{{1.5, 0, 0}, {1.5, 4, 0}}});
    // Lines and points are counted from 0 in the messages. The point with z = 3 hangs above the
    // flat square, and faces run from 0 to 31, so 99 and -1 name none. 18446744073709551615 is the
    // largest unsigned 64-bit number; read as signed it would turn into -1, so the message must
    // show it as it was sent. The last two cases have one face for two points, and a face that is
    // not whole.
    const std::pair<json, const char *> cases[] = {
        {with("curved", fine), "cutMode must be \"plane\" or \"surface\""},
        {with(1, fine), "cutMode must be \"plane\" or \"surface\""},
        {with("surface", json::array({{{1.5, 0, 0}, {1.5, 4, 3}}})),
         "Cut line 0 point 1 lies too far from the region's surface to be cut there"},
        {with("surface", json::array({fine[0], {{1, 0, 0}, {1, 4, "x"}}})),
         "Cut line 1 point 1 must be 3 numbers"},
        {with("surface", json::array({{{"points", fine[0]}, {"faces", {0, 99}}}})),
         "Cut line 0 point 1 names face 99, which the region does not have"},
        {with("surface", json::array({{{"points", fine[0]}, {"faces", {-1, 0}}}})),
         "Cut line 0 point 0 names face -1, which the region does not have"},
        {with("surface",
              json::array({{{"points", fine[0]}, {"faces", {0, 18446744073709551615u}}}})),
         "Cut line 0 point 1 names face 18446744073709551615, which the region does not have"},
        {with("surface", json::array({{{"points", fine[0]}, {"faces", {0}}}})),
         "Cut line 0 faces must be a list with one entry per point"},
        {with("surface", json::array({{{"points", fine[0]}, {"faces", {0, 1.5}}}})),
         "Cut line 0 point 1 face must be a whole number or null"},
    };
    for (const auto &[body, detail] : cases) {
        SCOPED_TRACE(body["cut_segments"].dump());
        const auto res = cut(body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400) << res->body;
        EXPECT_EQ(json::parse(res->body)["detail"], detail);
    }
}

TEST_F(CutRouteTest, SurfaceModeUnwrapsSeamsAndDarts) {
    json body = square_region();
    body["cutMode"] = "surface";
    // The middle point leaves x = 1.5, so the seam bends, but it still runs from rim to rim and
    // must give two islands.
    body["cut_segments"] = json::array({{{1.5, 0, 0}, {1.3, 2, 0}, {1.5, 4, 0}}});
    const auto seam = post("/api/unwrap-pattern", body.dump());
    ASSERT_TRUE(seam);
    ASSERT_EQ(seam->status, 200) << seam->body;
    const json debug = json::parse(seam->body)["debug"];
    EXPECT_EQ(debug["islandCount"], 2);
    EXPECT_GT(debug["cutEdgeCount"].get<int>(), 0);
    // The log names the mode the cut was made in; a plane-mode request's line stays as it was.
    const std::string log = log_text();
    // The newest cuts.input record belongs to the request just made, as the log gathers the lines
    // of earlier ones too.
    const std::size_t input_line = log.rfind("cuts.input");
    ASSERT_NE(input_line, std::string::npos);
    // The text is cut at the end of the line, so the word "surface" in a later record cannot
    // satisfy the check.
    EXPECT_NE(log.substr(input_line, log.find('\n', input_line) - input_line).find("surface"),
              std::string::npos);

    // A dart from the rim to the middle: one piece, opened along the two banks the walk made.
    body["cut_segments"] = json::array({{{1.5, 0, 0}, {1.5, 2, 0}}});
    const auto dart = post("/api/unwrap-pattern", body.dump());
    ASSERT_TRUE(dart);
    ASSERT_EQ(dart->status, 200) << dart->body;
    const json dart_debug = json::parse(dart->body)["debug"];
    // The dart ends at (1.5, 2) inside the square, so the material stays joined around its tip.
    EXPECT_EQ(dart_debug["islandCount"], 1);
    EXPECT_GT(dart_debug["dartOpening"]["pairedEdgeCount"].get<int>(), 0);
    // Asked for, the one-dart answer names its pieces too: its dart's legs, the rest rims.
    body["pieces"] = true;
    const auto named = post("/api/unwrap-pattern", body.dump());
    ASSERT_TRUE(named);
    const json pieces = json::parse(named->body)["pieces"];
    ASSERT_EQ(pieces.size(), 1u);
    ASSERT_EQ(pieces[0]["darts"].size(), 1u);
    // A dart has two legs, one for each bank of its cut, and both must name edges.
    EXPECT_FALSE(pieces[0]["darts"][0]["legs"][0].empty());
    EXPECT_FALSE(pieces[0]["darts"][0]["legs"][1].empty());
    // There is one kind for each edge of the whole answer, which works as a direct comparison
    // because the answer has a single piece.
    EXPECT_EQ(pieces[0]["edgeKinds"].size(), json::parse(named->body)["edges"].size());
    body.erase("pieces");

    // A near miss of a valid name is refused, in the same words as on the cut route.
    body["cutMode"] = "planar";
    const auto unknown = post("/api/unwrap-pattern", body.dump());
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 400);
    EXPECT_EQ(json::parse(unknown->body)["detail"], "cutMode must be \"plane\" or \"surface\"");
}

} // namespace gw::service::testing

namespace gw::service::testing {

TEST_F(CutRouteTest, AWholePatternAnswersItsPieces) {
    json body = square_region();
    // A seam across the square and a dart on each half, from the seam inwards.
    body["seams"] = json::array({{{"points", {{2, 0, 0}, {2, 4, 0}}}}});
    // Both mouths lie on the seam at x = 2 and the tips at x = 0.8 and x = 3.3, so the darts point
    // into opposite halves.
    body["darts"] = json::array(
        {{{"points", {{2, 2, 0}, {0.8, 2.1, 0}}}}, {{"points", {{2, 1.5, 0}, {3.3, 1.4, 0}}}}});
    body["pieces"] = true;
    const auto answer = post("/api/unwrap-pattern", body.dump());
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
    const json result = json::parse(answer->body);
    EXPECT_EQ(keys_of(result).back(), "pieces");
    ASSERT_EQ(result["pieces"].size(), 2u);
    // Gathers the dart numbers over both pieces; the comparison after the loop shows that neither
    // dart was dropped.
    std::set<int> darts;
    for (const json &piece : result["pieces"]) {
        EXPECT_EQ(keys_of(piece), (std::vector<std::string>{"darts", "edgeKinds", "figures",
                                                            "flattening", "warnings"}));
        for (const json &dart : piece["darts"]) {
            darts.insert(dart["dart"].get<int>());
            // The legs are the two banks of one cut, so their lengths on the model must agree
            // apart from rounding.
            EXPECT_NEAR(dart["legLengths"][0].get<double>(), dart["legLengths"][1].get<double>(),
                        1e-6);
            EXPECT_EQ(dart["legs"].size(), 2u);
        }
        std::set<std::string> kinds;
        for (const json &edge : piece["edgeKinds"]) {
            kinds.insert(edge["kind"].get<std::string>());
            // Only a seam edge says where it comes from; rim and dart edges must not have the key.
            EXPECT_EQ(edge.contains("sources"), edge["kind"] == "seam");
            // The number is an index into the edges of the whole answer, not of the piece.
            EXPECT_LT(edge["edge"].get<std::size_t>(), result["edges"].size());
        }
        // Each half has part of the square's border, its side of the seam and one dart, so the
        // three kinds must turn up in both.
        EXPECT_EQ(kinds, (std::set<std::string>{"rim", "seam", "dart"}));
    }
    EXPECT_EQ(darts, (std::set<int>{0, 1}));

    // With "matchSeams" the seams follow, each side measured against the model.
    EXPECT_FALSE(result.contains("seams"));
    body["matchSeams"] = true;
    body["flattening"] = "arap";
    const auto matched = post("/api/unwrap-pattern", body.dump());
    ASSERT_TRUE(matched);
    ASSERT_EQ(matched->status, 200) << matched->body;
    const json with_seams = json::parse(matched->body);
    EXPECT_EQ(keys_of(with_seams).back(), "seams");
    ASSERT_FALSE(with_seams["seams"].empty());
    double seam_length = 0.0;
    for (const json &seam : with_seams["seams"]) {
        EXPECT_EQ(keys_of(seam), (std::vector<std::string>{"pieces", "lengths", "length3d"}));
        // The single seam lies between the two halves, so each entry joins piece 0 to piece 1.
        EXPECT_EQ(seam["pieces"], json::array({0, 1}));
        // Each flattened side may differ from its length on the model by half a per cent, for
        // example 0.02 on a seam of 4.
        for (const json &side : seam["lengths"])
            EXPECT_NEAR(side.get<double>(), seam["length3d"].get<double>(),
                        5e-3 * seam["length3d"].get<double>());
        // The seam may come back in several entries, so the lengths are added up before they are
        // compared with the drawn line, which runs 4 units from (2, 0) to (2, 4).
        seam_length += seam["length3d"].get<double>();
    }
    EXPECT_LE(seam_length, 4.0 + 1e-9); // the seam, less where notches take its edges
    // Takes the body back to the plain pattern, so that the last request differs from the first
    // only by "pieces".
    body.erase("matchSeams");
    body.erase("flattening");

    // Without "pieces" the same pattern answers without them.
    body.erase("pieces");
    const auto plain = post("/api/unwrap-pattern", body.dump());
    ASSERT_TRUE(plain);
    EXPECT_FALSE(json::parse(plain->body).contains("pieces"));
}

TEST_F(CutRouteTest, AWholePatternRefusesWhatItCannotCut) {
    // A null seams or darts is sent as null, while a null cut_segments is left out of the body.
    struct Case {
        json seams, darts, cut_segments;
        std::string detail;
    };
    const json line = {{"points", {{1, 0, 0}, {1, 4, 0}}}};
    // The first dart has its mouth and tip at the same place. In the second case a valid line
    // comes first, so the message must name dart 1, whose tip lies 9 above the square. Then come
    // seams that are not a list, old and new line fields together, and a point with two numbers.
    const std::vector<Case> cases = {
        {nullptr, json::array({{{"points", {{2, 0, 0}, {2, 0, 0}}}}}), nullptr,
         "Dart 0 needs two different points: its mouth and its tip"},
        {nullptr, json::array({line, {{"points", {{2, 0, 0}, {2, 2, 9}}}}}), nullptr,
         "Dart 1 point 1 lies too far from the region's surface to be cut there"},
        {"seam", nullptr, nullptr, "seams must be a list of lines"},
        {json::array({line}), nullptr, json::array({{{0, 0, 0}, {1, 1, 0}}}),
         "cut_segments cannot be sent with seams or darts: send each dart in darts and each "
         "seam in seams"},
        {json::array({{{"points", {{1, 0, 0}, {1, 4}}}}}), nullptr, nullptr,
         "Seam 0 point 1 must be 3 numbers"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.detail);
        json body = square_region();
        body["seams"] = c.seams;
        body["darts"] = c.darts;
        if (!c.cut_segments.is_null())
            body["cut_segments"] = c.cut_segments;
        const auto answer = post("/api/unwrap-pattern", body.dump());
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 400);
        EXPECT_EQ(json::parse(answer->body)["detail"], c.detail);
    }
    for (const auto &[key, value, detail] : std::vector<std::tuple<std::string, json, std::string>>{
             {"stretchLimit", "a little",
              "stretchLimit must be a number of per cent from 0 to 1000"},
             {"matchSeams", "yes", "matchSeams must be true or false"}}) {
        // No line is sent here, so the refusal can only concern the option, even though there is
        // nothing to cut or match.
        json body = square_region();
        body["pieces"] = true;
        body[key] = value;
        const auto answer = post("/api/unwrap-pattern", body.dump());
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 400);
        EXPECT_EQ(json::parse(answer->body)["detail"], detail);
    }
}

TEST_F(CutRouteTest, MatchedSeamsRefuseAPairOfVerticesTheMeshHasNot) {
    json body = square_region();
    body["precut"] = true;
    // Vertices run from 0 to 24. The pair (0, 1) is a real edge on the border, so the message has
    // to name pair 1, counted from 0.
    body["cut_edges"] = json::array({{0, 1}, {1, 99}});
    body["matchSeams"] = true;
    const auto refused = post("/api/unwrap-pattern", body.dump());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_EQ(json::parse(refused->body)["detail"],
              "cut_edges pair 1 names vertex 99, which the mesh does not have");
    // Without "matchSeams" such a pair is passed over, as it always was.
    body.erase("matchSeams");
    const auto plain = post("/api/unwrap-pattern", body.dump());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 200) << plain->body;
}

TEST_F(CutRouteTest, MatchedGoresComeBackEvenInTheSeamReport) {
    // A cap to 60° from the pole, cut into four gores by two seams crossing at the pole.
    constexpr int kRings = 10, kSegments = 32;
    constexpr double kRadius = 100, kCap = 1.0471975511965976;
    // Turns an angle from the pole and an angle around the axis into a point on the sphere: kCap
    // and 0 give about (86.6, 0, 50).
    const auto on_cap = [&](double polar, double azimuth) {
        return json::array({kRadius * std::sin(polar) * std::cos(azimuth),
                            kRadius * std::sin(polar) * std::sin(azimuth),
                            kRadius * std::cos(polar)});
    };
    // The pole is vertex 0 and the rings follow from the top down, 32 points each, which makes 321
    // vertices.
    json vertices = json::array({{0, 0, kRadius}}), faces = json::array();
    for (int r = 1; r <= kRings; ++r)
        for (int k = 0; k < kSegments; ++k)
            vertices.push_back(on_cap(kCap * r / kRings, 2 * M_PI * k / kSegments));
    // Index of point k on ring r: at(2, 3) is 1 + 32 + 3 = 36. The modulo closes the ring, so
    // at(1, 32) is vertex 1 again, and ring 0 is the pole for every k.
    const auto at = [&](int r, int k) {
        return r == 0 ? 0 : 1 + (r - 1) * kSegments + k % kSegments;
    };
    // Around the pole the cells shrink to triangles, so the first ring is a fan of 32 faces.
    for (int k = 0; k < kSegments; ++k)
        faces.push_back({at(0, 0), at(1, k), at(1, k + 1)});
    for (int r = 1; r < kRings; ++r)
        for (int k = 0; k < kSegments; ++k) {
            // Each cell between two rings is split along the diagonal from (r, k) to (r + 1, k +
            // 1); both faces must use the same diagonal, or they would overlap and leave a gap.
            faces.push_back({at(r, k), at(r + 1, k), at(r + 1, k + 1)});
            faces.push_back({at(r, k), at(r + 1, k + 1), at(r, k + 1)});
        }
    json body = {{"vertices", vertices}, {"faces", faces},       {"cutMode", "surface"},
                 {"pieces", true},       {"flattening", "arap"}, {"matchSeams", true}};
    body["seams"] = json::array();
    // Each seam comes up from the rim, turns at the pole and goes down a quarter turn further on:
    // from 0° to 90°, and from 180° to 270°. Together they make four arms. A quarter turn is 8 of
    // the 32 segments, so the arms follow lines of the mesh.
    for (const double a : {0.0, M_PI})
        body["seams"].push_back(
            {{"points",
              {on_cap(kCap, a), json::array({0, 0, kRadius}), on_cap(kCap, a + M_PI / 2)}}});
    const auto unwrapped = post("/api/unwrap-pattern", body.dump());
    ASSERT_TRUE(unwrapped);
    ASSERT_EQ(unwrapped->status, 200) << unwrapped->body;
    const json answer = json::parse(unwrapped->body);
    ASSERT_EQ(answer["pieces"].size(), 4u);
    // One seam for each arm, since each arm is shared by two neighbouring gores.
    ASSERT_EQ(answer["seams"].size(), 4u);

    // The unwrap's answer goes into the export unchanged, as the only pattern, so the report works
    // from the same outlines and seams.
    const auto exported =
        post("/api/export-pattern", json{{"patterns", {answer}}, {"format", "report"}}.dump());
    ASSERT_TRUE(exported);
    ASSERT_EQ(exported->status, 200) << exported->body;
    const json report = json::parse(exported->body);
    // Counts the rows that are checked; without it a report with no seam rows would pass the loop.
    std::size_t seam_rows = 0;
    for (const json &row : report["seams"]) {
        if (row["kind"] != "seam")
            continue;
        ++seam_rows;
        // The two sides must fit each other within 0.3 per cent, and below each must also be
        // within half a per cent of the model. An arm is about 104.7 long on the sphere, so that
        // allows a deviation of about 0.5.
        EXPECT_LE(row["mismatchPercent"].get<double>(), 0.3) << row.dump();
        for (const json &side : row["lengths"])
            EXPECT_NEAR(side.get<double>(), row["length3d"].get<double>(),
                        5e-3 * row["length3d"].get<double>());
    }
    EXPECT_EQ(seam_rows, 4u) << report.dump();
}

} // namespace gw::service::testing
