/*
 * Exercises the heat map and dart suggestion routes over HTTP against a running service, checking
 * the shape of the answers, the exact refusal texts and the agreement with the engine called
 * directly. Regions are built as JSON from meshes made in the fixtures or read from an STL file,
 * posted through the test class's helpers, and the replies are parsed back into JSON. The refusal
 * tests start from a usable region and spoil one part of it per case, so the expected message also
 * shows which check comes first. The last test sends requests from several threads and reads the
 * backend log to see how often the region was flattened.
 */
#include "json_keys.hpp"
#include "service_fixture.hpp"

#include "../engine/analysis_fixtures.hpp"
#include "analysis/dart_suggestion.hpp"
#include "analysis/pattern_risk.hpp"
#include "io/stl.hpp"
#include "mesh/components.hpp"
#include "planar/primitives.hpp"
#include "service/unwrap/region_request.hpp"

#include <nlohmann/json.hpp>

#include <numbers>
#include <thread>

namespace gw::service::testing {

namespace {

using json = nlohmann::ordered_json;
using Keys = std::vector<std::string>;

gw::Mesh dome() { return gw::test::spherical_cap(100.0, 10, 24, std::numbers::pi / 2.0); }

// One face over three vertices, the base that many refusal cases copy. With so few vertices,
// erasing one or writing index 3 is enough to break it.
const json kTriangle = {{"vertices", {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}}, {"faces", {{0, 1, 2}}}};

// One request that must be turned down. The name only labels failure messages; status and detail
// are what the reply is held against.
struct Refusal {
    const char *name;
    json body;
    int status;
    std::string detail;
};

} // namespace

class AnalysisRouteTest : public ServiceTest {
protected:
    // The result converts to false when no reply arrived at all, so callers test it before they
    // read status or body.
    httplib::Result post(const char *path, const json &body) {
        return client->Post(path, body.dump(), "application/json");
    }
    // Meant for requests that should succeed. With no reply it hands back a null value. A status
    // other than 200 is recorded as a failure, but the body is still parsed and returned, so the
    // caller's checks go on with whatever came back.
    json answer(const char *path, const json &body) {
        const auto res = post(path, body);
        // The fatal ASSERT macros of GoogleTest need a function that returns void, so the missing
        // reply is recorded here and the early return is written out by hand.
        EXPECT_TRUE(res);
        if (!res)
            return {};
        EXPECT_EQ(res->status, 200) << res->body;
        return json::parse(res->body);
    }
    // Posts the cases in order. A failed ASSERT leaves only this helper: the remaining cases are
    // skipped, while the calling test carries on after the call.
    void expect_refusals(const char *path, const std::vector<Refusal> &cases) {
        for (const auto &c : cases) {
            const auto res = post(path, c.body);
            ASSERT_TRUE(res) << c.name;
            EXPECT_EQ(res->status, c.status) << c.name << ": " << res->body;
            // The last argument turns exceptions off: a body that is not JSON gives a discarded
            // value, which fails the object check below with the case's name instead of throwing
            // out of the loop.
            const json reply = json::parse(res->body, nullptr, false);
            ASSERT_TRUE(reply.is_object()) << c.name;
            // A reply without a detail gives an empty string here, which then fails the comparison
            // with the expected text.
            const std::string detail = reply.value("detail", "");
            // For status 500 the expected text need only be the start of the detail, because rfind
            // with position 0 can match nowhere but at the front. Other statuses must match in
            // full.
            if (c.status == 500)
                EXPECT_EQ(detail.rfind(c.detail, 0), 0u) << c.name << ": " << detail;
            else
                EXPECT_EQ(detail, c.detail) << c.name;
        }
    }
};

TEST_F(AnalysisRouteTest, HeatMapAnswersOneValuePerRequestVertex) {
    const gw::Mesh mesh = dome();
    json body = region_json(mesh);
    // Taken before the extra vertex is appended, so n is both the index that vertex gets and the
    // number of distinct vertices the analysis should be left with.
    const auto n = static_cast<std::size_t>(mesh.vertices.rows());
    // one more request vertex at the position of vertex 30, used by one face in its place
    body["vertices"].push_back(body["vertices"][30]);
    // Only a face that lists vertex 30 as its first corner is changed, and the break stops after
    // one, so the other faces keep their corners.
    for (auto &face : body["faces"])
        if (face[0] == 30) {
            face[0] = n;
            break;
        }
    const json risk = answer("/api/pattern-risk", body);

    EXPECT_EQ(keys_of(risk), (Keys{"algorithm", "weights", "values", "debug"}));
    EXPECT_EQ(risk["algorithm"], "balanced-lscm-curvature");
    // The ordered JSON type keeps members as they were sent, so comparing the dumped text checks
    // the order of the weights as well as their values.
    EXPECT_EQ(risk["weights"].dump(), R"({"strain":0.55,"curvature":0.45})");
    // The answer follows the request's numbering, not that of the merged mesh: the copy gets a
    // value of its own at index n, equal to that of vertex 30.
    ASSERT_EQ(risk["values"].size(), n + 1);
    EXPECT_EQ(risk["values"][n], risk["values"][30]);
    for (const auto &v : risk["values"]) {
        EXPECT_GE(v.get<double>(), 0.0);
        EXPECT_LE(v.get<double>(), 1.0);
    }
    const json &debug = risk["debug"];
    EXPECT_EQ(keys_of(debug), (Keys{"displayVertexCount", "analysisVertexCount", "faceCount",
                                    "orientationComponents", "maximumStrain", "maximumCurvature",
                                    "rawBalancedRange", "displayRange"}));
    // The two counts differ by one because the appended copy is merged with vertex 30 for the
    // analysis, yet still counted for display.
    EXPECT_EQ(debug["displayVertexCount"], n + 1);
    EXPECT_EQ(debug["analysisVertexCount"], n);
    EXPECT_EQ(debug["faceCount"], mesh.faces.rows());
    EXPECT_EQ(debug["orientationComponents"], 1);
    EXPECT_EQ(debug["displayRange"], json({0.0, 1.0}));
    EXPECT_LE(debug["rawBalancedRange"][0].get<double>(),
              debug["rawBalancedRange"][1].get<double>());
    // the flattening logs its stages to the backend log
    EXPECT_NE(log_text().find("[UNWRAP] component.lscm_ok"), std::string::npos);

    // "params" that are not N × 2 are replaced by the projection, like absent ones
    json plain = region_json(mesh);
    // Sent without "params", so these values come from the projection and are what both misshapen
    // variants must reproduce exactly.
    const json reference = answer("/api/pattern-risk", plain);
    json wide = plain, short_rows = plain;
    // The right number of rows, but three columns instead of two.
    wide["params"] = plain["vertices"];
    short_rows["params"] = json::array();
    // Stops one row early: with n = 4 it would push rows 0, 1 and 2. The columns are right here
    // and only the row count is wrong.
    for (std::size_t v = 0; v + 1 < n; ++v)
        short_rows["params"].push_back({0.5, 0.25});
    EXPECT_EQ(answer("/api/pattern-risk", wide)["values"], reference["values"]);
    EXPECT_EQ(answer("/api/pattern-risk", short_rows)["values"], reference["values"]);
}

TEST_F(AnalysisRouteTest, HeatMapRefusals) {
    json two_vertices = kTriangle, no_faces = kTriangle, wide_faces = kTriangle,
         index_n = kTriangle, negative = kTriangle, collapsed = kTriangle, text = kTriangle,
         ragged = kTriangle, ragged_params = kTriangle;
    // The face still names index 2, which no longer exists, so the expected message also shows
    // that the vertex array is checked before the face indices.
    two_vertices["vertices"].erase(2);
    no_faces.erase("faces");
    wide_faces["faces"] = {{0, 1, 2, 0}};
    // Index 3 equals the vertex count and is therefore the first one out of range.
    index_n["faces"] = {{0, 1, 3}};
    negative["faces"] = {{0, -1, 2}};
    // Shape and indices are fine here; the three corners coincide, so the refusal comes only once
    // the mesh is prepared.
    collapsed["vertices"] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    text["vertices"][1] = {"a", 0, 0};
    ragged["vertices"][1] = {10, 0};
    // The first row sets the expected width of 2 and the second has 1 entry. Unlike a regular
    // array of the wrong size, which is replaced by the projection, uneven rows are refused.
    ragged_params["params"] = {{0, 0}, {1}, {0, 1}};
    expect_refusals(
        "/api/pattern-risk",
        {
            {"two vertices", two_vertices, 400, "Pattern risk requires vertices as an N x 3 array"},
            {"no vertices", json::object({{"faces", {{0, 1, 2}}}}), 400,
             "Pattern risk requires vertices as an N x 3 array"},
            {"no faces", no_faces, 400, "Pattern risk requires triangular faces as an M x 3 array"},
            {"four corners", wide_faces, 400,
             "Pattern risk requires triangular faces as an M x 3 array"},
            {"index N", index_n, 400, "Pattern risk faces reference invalid vertices"},
            {"negative index", negative, 400, "Pattern risk faces reference invalid vertices"},
            {"collapsed", collapsed, 400,
             "Pattern mesh collapsed while preparing surface analysis"},
            // values that are not numbers are the client's to mend
            {"text coordinate", text, 400, "vertices must hold only numbers, found \"a\""},
            {"ragged vertices", ragged, 400,
             "vertices is not a rectangular array: a row has 2 entries where 3 were expected"},
            {"ragged params", ragged_params, 400,
             "params is not a rectangular array: a row has 1 entries where 2 were expected"},
        });
    // bodies that are not a JSON object are refused before any reading, on both routes
    for (const char *path : {"/api/pattern-risk", "/api/suggest-dart"})
        for (const char *raw : {"[1, 2]", "{\"vertices\": [", "  "}) {
            // Posted as raw text, since the helper takes a JSON value and could not send a body
            // that is cut off or blank.
            const auto refused = client->Post(path, raw, "application/json");
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->status, 422) << path << " " << raw;
        }
}

TEST_F(AnalysisRouteTest, DartSuggestionRunsFromRimToApex) {
    json body = region_json(dome());
    // Spaces and capitals in the name must not matter; the answer gives it back as "curvature".
    body["strategy"] = "  Curvature ";
    const json dart = answer("/api/suggest-dart", body);
    EXPECT_EQ(keys_of(dart), (Keys{"strategy", "points", "score", "debug"}));
    EXPECT_EQ(dart["strategy"], "curvature");
    const json &points = dart["points"];
    ASSERT_GE(points.size(), 2u);
    ASSERT_LE(points.size(), 7u);
    EXPECT_EQ(keys_of(points[0]), (Keys{"point", "normal"}));
    EXPECT_NEAR(points[0]["point"][2].get<double>(), 0.0, 1e-9); // on the rim
    EXPECT_GT(points.back()["point"][2].get<double>(), 1.0);
    const json &debug = dart["debug"];
    EXPECT_EQ(keys_of(debug), (Keys{"apexVertex", "pathVertexCount", "geodesicLength",
                                    "curvatureScore", "strainScore", "meshCleanup"}));
    // The path has one point per vertex, and its last point is the apex. The apex index must refer
    // to the request's own vertices, which is why the coordinates looked up with it are compared
    // without a tolerance.
    EXPECT_EQ(debug["pathVertexCount"], points.size());
    EXPECT_EQ(points.back()["point"], body["vertices"][debug["apexVertex"].get<std::size_t>()]);
    EXPECT_EQ(keys_of(debug["meshCleanup"]), (Keys{"inputComponents", "keptFaces", "droppedFaces",
                                                   "droppedComponents", "orientationComponents"}));

    // falsy strategies mean "balanced"
    for (const json &falsy : {json(nullptr), json(false), json(0), json(""), json::array()}) {
        json b = region_json(dome());
        b["strategy"] = falsy;
        EXPECT_EQ(answer("/api/suggest-dart", b)["strategy"], "balanced") << falsy.dump();
    }
    // Leaving the key out altogether has the same effect as the falsy values above.
    EXPECT_EQ(answer("/api/suggest-dart", region_json(dome()))["strategy"], "balanced");
}

TEST_F(AnalysisRouteTest, DrawnLinesInBothFormsExcludeTheSameVertices) {
    const json base = region_json(dome());
    const json first = answer("/api/suggest-dart", base);
    const json apex = first["points"].back()["point"];
    const double x = apex[0].get<double>(), y = apex[1].get<double>(), z = apex[2].get<double>();
    // Runs 30 units to either side of the first answer's apex along x, at the same height, so it
    // passes straight through that point: an apex at x = 0 gives a line from -30 to 30.
    const json line = {{x - 30, y, z}, {x + 30, y, z}};

    json as_object = base, as_array = base, ignored = base;
    as_object["cut_segments"] = {{{"points", line}}};
    as_array["cut_segments"] = {line};
    // a single point, 2-D points, an empty object and a number are all passed over
    ignored["cut_segments"] = {{{"points", {{x, y, z}}}}, {{x, y}, {x + 1, y}}, json::object(), 7};
    const json by_object = answer("/api/suggest-dart", as_object);
    const json by_array = answer("/api/suggest-dart", as_array);
    // Shows that the line had an effect. Without this check the next one would also pass if both
    // forms were simply ignored.
    EXPECT_NE(by_object["debug"]["apexVertex"], first["debug"]["apexVertex"]);
    EXPECT_EQ(by_object, by_array);
    EXPECT_EQ(answer("/api/suggest-dart", ignored), first);
}

TEST_F(AnalysisRouteTest, DartSuggestionRefusals) {
    const json open = region_json(dome());
    json unknown = open, blank = open, truthy = open, bad_vertices = kTriangle,
         no_faces = kTriangle, index_n = kTriangle, collapsed = kTriangle,
         closed = region_json(gw::test::octahedron()), narrow = region_json(gw::test::flat_grid(1)),
         covered = region_json(gw::test::flat_grid(10)), text_points = open, text_vertices = open;
    unknown["strategy"] = "stretch";
    // Three spaces are not an empty string, so this does not fall back to "balanced" as "" does;
    // it is refused as an unknown name.
    blank["strategy"] = "   ";
    truthy["strategy"] = true;
    // Two vertices remain. The strategy is set to a valid name, so the vertices are the only thing
    // left to complain about.
    bad_vertices["vertices"].erase(0);
    bad_vertices["strategy"] = "Strain";
    no_faces["faces"] = json::array();
    index_n["faces"] = {{0, 1, 3}};
    collapsed["vertices"] = {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}};
    // a closed surface is refused for its boundary before the unreadable lines are read
    closed["cut_segments"] = {{{"points", {{"a", 0, 0}, {1, 1, 1}}}}};
    covered["cut_segments"] = json::array();
    // Draws six lines, at y = 0, 2, 4, 6, 8 and 10, each from x = 0 to x = 10. Together they leave
    // no vertex of the grid fit to be an apex.
    for (int y = 0; y <= 10; y += 2)
        covered["cut_segments"].push_back({{0, y, 0}, {10, y, 0}});
    text_points["cut_segments"] = {{{"points", {{"a", 0, 0}, {1, 1, 1}}}}};
    text_vertices["vertices"][3] = {0, "b", 0};
    json many_lines = open, many_points = open;
    many_lines["cut_segments"] = json::array();
    // The loop includes the limit itself, so it adds one line too many: 1001 for the limit of 1000
    // named in the message. The lines are empty, which keeps the point limit out of play.
    for (std::size_t i = 0; i <= kMaxCutLines; ++i)
        many_lines["cut_segments"].push_back(json::array());
    many_points["cut_segments"] = {
        json::array({json::array({0, 0, 0})}) /* one point too many with the line below */};
    many_points["cut_segments"].push_back(json::array());
    // This second line alone holds exactly the permitted number of points. The single point of the
    // first line takes the total to 100001, so the limit has to be counted over all lines
    // together, including a line too short to be used as a cut.
    for (std::size_t i = 0; i < kMaxCutLinePoints; ++i)
        many_points["cut_segments"][1].push_back({0.001 * static_cast<double>(i), 0, 0});
    expect_refusals(
        "/api/suggest-dart",
        {
            {"unknown strategy", unknown, 400, "Unknown automatic dart strategy"},
            {"blank strategy", blank, 400, "Unknown automatic dart strategy"},
            {"true strategy", truthy, 400, "Unknown automatic dart strategy"},
            {"two vertices", bad_vertices, 400,
             "Dart suggestion requires vertices as an N x 3 array"},
            {"no faces", no_faces, 400,
             "Dart suggestion requires triangular faces as an M x 3 array"},
            {"index N", index_n, 400, "Dart suggestion faces reference invalid vertices"},
            {"collapsed", collapsed, 400,
             "Pattern mesh collapsed while preparing surface analysis"},
            {"closed", closed, 400, "Automatic darts require an open pattern boundary"},
            {"narrow", narrow, 400, "Pattern is too narrow for an automatic dart"},
            {"covered", covered, 400, "No suitable automatic dart location was found"},
            {"text in a line", text_points, 400,
             "cut_segments points must hold only numbers, found \"a\""},
            {"text in vertices", text_vertices, 400,
             "vertices must hold only numbers, found \"b\""},
            {"too many lines", many_lines, 400, "Too many cut lines: at most 1000 are accepted"},
            {"too many points", many_points, 400,
             "Cut lines hold too many points: at most 100000 in all are accepted"},
        });
}

// Our client asks for its three suggestions of a region in one request ("strategies"): each
// entry is what that strategy's own request answers, or that request's refusal with its status.
TEST_F(AnalysisRouteTest, OneRequestForSeveralStrategiesAnswersAsTheirOwnRequests) {
    const json open = region_json(dome());
    json several = open;
    // The padded, capitalised name must be accepted inside the list just as it is in "strategy".
    several["strategies"] = {"strain", " Balanced", "curvature"};
    const json suggestions = answer("/api/suggest-dart", several)["suggestions"];
    ASSERT_EQ(suggestions.size(), 3u);
    // Each entry is compared whole with the answer to a separate request that uses the same
    // spelling, so the entries must also keep the order of the list.
    for (std::size_t i = 0; i < 3; ++i) {
        json single = open;
        single["strategy"] = several["strategies"][i];
        EXPECT_EQ(suggestions[i], answer("/api/suggest-dart", single)) << i;
    }

    json covered = region_json(gw::test::flat_grid(10));
    covered["cut_segments"] = json::array();
    for (int y = 0; y <= 10; y += 2)
        covered["cut_segments"].push_back({{0, y, 0}, {10, y, 0}});
    // The request as a whole still answers 200, which the helper checks; the refusals sit inside
    // the entries, each with its own status, in the order asked for.
    covered["strategies"] = {"curvature", "strain"};
    EXPECT_EQ(answer("/api/suggest-dart", covered),
              (json{{"suggestions",
                     {{{"strategy", "curvature"},
                       {"status", 400},
                       {"detail", "No suitable automatic dart location was found"}},
                      {{"strategy", "strain"},
                       {"status", 400},
                       {"detail", "No suitable automatic dart location was found"}}}}}));

    // What a falsy list leaves to "strategy", and refusals of the whole request.
    json falsy = open;
    // An empty list counts as not given. The strategy is set to "strain" rather than the default
    // "balanced", so the answer shows that the single name was really read.
    falsy["strategies"] = json::array();
    falsy["strategy"] = "strain";
    EXPECT_EQ(answer("/api/suggest-dart", falsy)["strategy"], "strain");
    json unknown = open, too_many = open, not_a_list = open,
         closed = region_json(gw::test::octahedron());
    // One unknown name refuses the whole list, even though the other name is valid.
    unknown["strategies"] = {"strain", "stretch"};
    // Four entries, one over the limit of three; the names themselves are all valid.
    too_many["strategies"] = {"strain", "strain", "strain", "strain"};
    not_a_list["strategies"] = "strain";
    closed["strategies"] = {"strain"};
    // a line that cannot be read refuses the whole request, not each suggestion
    json text_line = open;
    text_line["strategies"] = {"strain", "curvature"};
    text_line["cut_segments"] = {{{"points", {{"a", 0, 0}, {1, 1, 1}}}}};
    const std::string list = "Automatic dart strategies must be a list of one to three names";
    expect_refusals("/api/suggest-dart",
                    {
                        {"unknown", unknown, 400, "Unknown automatic dart strategy"},
                        {"too many", too_many, 400, list},
                        {"not a list", not_a_list, 400, list},
                        {"closed", closed, 400, "Automatic darts require an open pattern boundary"},
                        {"text in a line", text_line, 400,
                         "cut_segments points must hold only numbers, found \"a\""},
                    });
}

TEST_F(AnalysisRouteTest, RealOpenMeshSuggestionStartsOnItsOutline) {
    // The macro stands for a string literal, which the compiler joins with the file name that
    // follows it.
    const gw::Mesh mesh = gw::read_stl_file(GOREWRIGHT_TEST_MESHES "/fedora.stl");
    const json dart = answer("/api/suggest-dart", region_json(mesh));
    const json &points = dart["points"];
    ASSERT_GE(points.size(), 2u);
    std::vector<json> outline;
    // Only the first end of each boundary edge is collected. Where the edges follow one another
    // round a loop, that covers every vertex of the loop.
    for (const auto &[a, b] : gw::boundary_edges(mesh.faces))
        outline.push_back(json({mesh.vertices(a, 0), mesh.vertices(a, 1), mesh.vertices(a, 2)}));
    // The coordinates are compared exactly. That works because the JSON library writes doubles
    // with enough digits to read back the same value.
    auto on_outline = [&](const json &p) {
        return std::find(outline.begin(), outline.end(), p) != outline.end();
    };
    EXPECT_TRUE(on_outline(points.front()["point"]));
    EXPECT_FALSE(on_outline(points.back()["point"]));
    EXPECT_GT(dart["debug"]["geodesicLength"].get<double>(), 0.0);
}

TEST_F(AnalysisRouteTest, SuggestionsAndHeatMapOfOneRegionFlattenItOnce) {
    // The client asks for the three strategies at once, and for the heat map of the region.
    const json body = region_json(dome());
    // Sized before any thread starts: each thread assigns only its own element and the vector
    // never grows, so no lock is needed.
    std::vector<json> suggestions(3);
    std::vector<std::thread> threads;
    const char *strategies[] = {"strain", "balanced", "curvature"};
    for (std::size_t i = 0; i < 3; ++i)
        threads.emplace_back([&, i] {
            // Each thread has its own client, so the three requests can be under way at the same
            // time.
            httplib::Client own("127.0.0.1", server->port());
            json request = body;
            request["strategy"] = strategies[i];
            const auto res = own.Post("/api/suggest-dart", request.dump(), "application/json");
            // A failed request leaves a null value instead of asserting inside the thread; the
            // main thread checks for it further down.
            suggestions[i] = res && res->status == 200 ? json::parse(res->body) : json();
        });
    // All three answers must be in before the results are read and before the heat map is
    // requested, which should then find the flattening already done.
    for (std::thread &t : threads)
        t.join();
    const json heat = answer("/api/pattern-risk", body);

    // Four requests have been answered by now, three suggestions and one heat map, and the log may
    // hold only one line for a finished flattening.
    std::size_t flattenings = 0;
    const std::string log = log_text();
    for (std::size_t at = 0; (at = log.find("[UNWRAP] component.lscm_ok", at)) != std::string::npos;
         ++at)
        ++flattenings;
    EXPECT_EQ(flattenings, 1u) << log;

    // The same answers as the engine gives without the kept signals.
    const gw::Mesh mesh = dome();
    // The request carried no "params", so the service works from the projection; the direct calls
    // need the same plane points to be comparable.
    const Points2 projected = local_projection(mesh.vertices).projected;
    const gw::LogSink quiet = [](std::string_view, const gw::Fields &) {};
    const PatternRisk risk = pattern_risk(mesh.vertices, mesh.faces, projected, quiet);
    ASSERT_EQ(heat["values"].size(), risk.values.size());
    // Equality without a tolerance: reusing kept signals must not change a single bit of the
    // result.
    for (std::size_t v = 0; v < risk.values.size(); ++v)
        EXPECT_EQ(heat["values"][v].get<double>(), risk.values[v]) << v;
    for (std::size_t i = 0; i < 3; ++i) {
        // The order must match the list of names the threads used: 0 is strain, 1 balanced and 2
        // curvature.
        const DartStrategy strategy = i == 0   ? DartStrategy::strain
                                      : i == 1 ? DartStrategy::balanced
                                               : DartStrategy::curvature;
        const DartSuggestion dart =
            suggest_dart(mesh.vertices, mesh.faces, projected, strategy, {}, quiet);
        ASSERT_FALSE(suggestions[i].is_null()) << strategies[i];
        EXPECT_EQ(suggestions[i]["score"].get<double>(), dart.score) << strategies[i];
        EXPECT_EQ(suggestions[i]["debug"]["apexVertex"], dart.apex_vertex) << strategies[i];
    }
}

} // namespace gw::service::testing
