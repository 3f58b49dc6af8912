/*
 * Sends requests to the unwrap route over HTTP and checks what each one leaves behind: the answer,
 * the input dump whose path the answer names, and the service log. The log grows over the requests
 * of a test, so helpers cut out the lines of the last request by searching backwards for its start
 * line. Values that differ between requests, such as the dump path and timestamps, are removed or
 * replaced before answers or logs are compared. Further cases cover refusals, the point at which
 * bad cut lines fail a request, and the options for flattening and answer form.
 */
#include "json_keys.hpp"
#include "service_fixture.hpp"

#include <nlohmann/json.hpp>

namespace gw::service::testing {

namespace {

using json = nlohmann::ordered_json;

// Matches plain text anywhere in a line and keeps the order of the log, so the n-th hit belongs to
// the n-th request that wrote such a line.
std::vector<std::string> log_lines_with(const std::string &log, const std::string &needle) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find(needle) != std::string::npos)
            lines.push_back(line);
    return lines;
}

// The braces make an object because each outer element is a pair that starts with a string; rows
// of numbers stay arrays. `ordered_json` keeps keys in insertion order, which the key list checks
// need.
const json kTriangle = {{"vertices", {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}}, {"faces", {{0, 1, 2}}}};

} // namespace

class UnwrapRouteTest : public ServiceTest {
protected:
    httplib::Result post(const json &body) { return post_text(body.dump()); }
    // Takes the body as text, so that a case can also send something that is not valid JSON.
    httplib::Result post_text(const std::string &body) {
        return client->Post("/api/unwrap-pattern", body, "application/json");
    }
};

TEST_F(UnwrapRouteTest, OneTriangleAnswerAndDump) {
    json body = kTriangle;
    body["note"] = "kept in the dump";
    const auto res = post(body);
    // The result is false when no response arrived at all, and it must not be dereferenced then.
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    const json answer = json::parse(res->body);
    EXPECT_EQ(keys_of(answer), (std::vector<std::string>{
                                   "triangles", "edges", "cutEdges", "outlines", "outline",
                                   "scalePxPerUnit", "units", "algorithm", "vertexMap", "debug"}));
    EXPECT_EQ(answer["triangles"].size(), 1u);
    EXPECT_EQ(answer["edges"].size(), 3u);
    EXPECT_EQ(answer["cutEdges"], json::array());
    EXPECT_EQ(answer["outlines"], json::array());
    EXPECT_EQ(answer["outline"], json::array());
    EXPECT_EQ(answer["scalePxPerUnit"].get<double>(), 3.937007874015748);
    EXPECT_EQ(answer["units"], "model");
    EXPECT_EQ(answer["algorithm"], "libigl-lscm");
    ASSERT_EQ(answer["vertexMap"].size(), 3u);
    EXPECT_EQ(answer["vertexMap"][1]["source"], json({10.0, 0.0, 0.0}));
    EXPECT_EQ(keys_of(answer["vertexMap"][0]), (std::vector<std::string>{"source", "flat"}));
    EXPECT_EQ(keys_of(answer["edges"][0]), (std::vector<std::string>{"from", "to"}));
    // Edges and the vertex map must give the same flat point for the same vertex, here the first
    // one.
    EXPECT_EQ(answer["edges"][0]["from"], answer["vertexMap"][0]["flat"]);
    EXPECT_EQ(keys_of(answer["triangles"][0][0]), (std::vector<std::string>{"x", "y"}));

    const json &debug = answer["debug"];
    EXPECT_EQ(keys_of(debug),
              (std::vector<std::string>{"solver", "rawVertexCount", "vertexCount", "faceCount",
                                        "cutSegmentCount", "cutEdgeCount", "islandCount", "meshCut",
                                        "dartOpening", "inputDumpPath"}));
    EXPECT_EQ(debug["islandCount"], 1);
    const json no_cut = json::parse(R"({"inputVertices": 3, "inputFaces": 1,
        "outputVertices": 3, "outputFaces": 1, "splitFaces": 0, "cutEdges": 0,
        "cutMeshDuplicatedVertices": 0, "dartSeamRepair": {"duplicatedVertices": 0},
        "componentCleanup": {"inputComponents": 1, "keptFaces": 1, "droppedFaces": 0,
        "droppedComponents": 0, "orientationComponents": 1}})");
    // Comparing the printed text also tells 0 from 0.0, which the equality of json values does
    // not.
    EXPECT_EQ(debug["meshCut"].dump(), no_cut.dump());
    EXPECT_EQ(debug["dartOpening"].dump(),
              R"({"pairedEdgeCount":0,"minGap":0.0,"meanGap":0.0,"maxGap":0.0})");

    // The dump file: summary, then the payload exactly as received, indented by two.
    const fs::path dump = debug["inputDumpPath"].get<std::string>();
    // The path in the answer must lead to the file itself, directly inside the debug folder.
    EXPECT_EQ(dump.parent_path(), paths().debug_dir);
    EXPECT_EQ(dump.filename().string().rfind("unwrap-", 0), 0u);
    const std::string text = read_file(dump);
    const json file = json::parse(text);
    // Parsing the file and printing it again with an indent of two must give the same bytes, which
    // fixes the layout as well as the content.
    EXPECT_EQ(text, file.dump(2));
    EXPECT_EQ(keys_of(file), (std::vector<std::string>{"summary", "payload"}));
    // The comparison includes the extra `note` field, so a payload rebuilt from known fields alone
    // would fail.
    EXPECT_EQ(file["payload"], body);
    const json &summary = file["summary"];
    EXPECT_EQ(keys_of(summary), (std::vector<std::string>{
                                    "algorithm", "rawVertexCount", "rawFaceCount", "hasParams",
                                    "rawCutSegmentCount", "rawBounds", "rawParamBounds",
                                    "vertexSample", "faceSample", "paramSample", "cutSegments"}));
    // The extent is the maximum minus the minimum on each axis: 10 - 0, 10 - 0 and 0 - 0.
    EXPECT_EQ(summary["rawBounds"].dump(),
              R"({"min":[0.0,0.0,0.0],"max":[10.0,10.0,0.0],"extent":[10.0,10.0,0.0]})");

    const std::string log = log_text();
    ASSERT_EQ(log_lines_with(log, "[UNWRAP] debug_dump.wrote").size(), 1u);
    EXPECT_NE(log.find("[UNWRAP] debug_dump.wrote {'path': '" + dump.string() + "'}"),
              std::string::npos);
    // Stages come in pipeline order.
    std::vector<std::size_t> positions;
    // Each search takes the first hit in the log, which is enough because this test posts one
    // request. The bracket and brace around some names keep them from matching inside other lines.
    for (const char *stage :
         {"] [UNWRAP] start {", "debug_dump.wrote", "surface.input_summary", "] [UNWRAP] welded {",
          "cuts.input", "mesh.subdivided_for_cuts", "cuts.detected", "component.start",
          "] [UNWRAP] output {", "dart.opening"})
        positions.push_back(log.find(stage));
    // Has to come before the order check: a missing stage gives npos, the largest position, and if
    // it were the last one the list would still count as sorted.
    for (std::size_t i = 0; i < positions.size(); ++i)
        ASSERT_NE(positions[i], std::string::npos) << i;
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    // Values in the log are written as Python literals, with single quotes and a capital in False.
    EXPECT_NE(log.find("[UNWRAP] start {'algorithm': 'libigl-lscm', 'precut': False, "
                       "'raw_vertices': 3, 'raw_faces': 1, 'has_params': False, "
                       "'raw_cut_segments': 0}"),
              std::string::npos);
}

TEST_F(UnwrapRouteTest, DumpSummaryOfSamplesAndCutPolylines) {
    const json body = json::parse(R"({
        "vertices": [[0,0,0],[10,0,0],[0,10,0],[10,10,0],[5,5,1]],
        "faces": [[0,1,4],[1,3,4]],
        "cut_segments": [{"points": [[0,0,0],[1,0,0],[2,0,0],[3,0,0],[4,0,0]],
                          "params": [[0,0],[1,0]]},
                         [[0,0,0],[0,1,0]], "x"]})");
    const auto res = post(body);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    const json answer = json::parse(res->body);
    // Counts the pieces between neighbouring points: five points give 4, two points give 1 and "x"
    // gives none, so 4 + 1 + 0 = 5. The raw count in the summary is 3 instead, since it counts the
    // entries of the list, "x" included.
    EXPECT_EQ(answer["debug"]["cutSegmentCount"], 5);
    const json summary =
        json::parse(read_file(answer["debug"]["inputDumpPath"].get<std::string>()))["summary"];
    EXPECT_EQ(summary["vertexSample"].size(), 5u);
    EXPECT_EQ(summary["faceSample"].size(), 2u);
    EXPECT_EQ(summary["paramSample"], json::array());
    // Without params the bounds are null while the sample is an empty list.
    EXPECT_TRUE(summary["rawParamBounds"].is_null());
    EXPECT_EQ(summary["hasParams"], false);
    EXPECT_EQ(summary["rawCutSegmentCount"], 3);
    // `pointCount` is the full number of points, but `firstPoints` stops after four. `paramCount`
    // is reported as sent, although two plane points do not match five points. The entry "x" keeps
    // its index with zero counts, so indices still agree with the request.
    const json expected_cuts = json::parse(R"([
        {"index": 0, "pointCount": 5, "paramCount": 2,
         "firstPoints": [[0,0,0],[1,0,0],[2,0,0],[3,0,0]]},
        {"index": 1, "pointCount": 2, "paramCount": 0, "firstPoints": [[0,0,0],[0,1,0]]},
        {"index": 2, "pointCount": 0, "paramCount": 0, "firstPoints": []}])");
    EXPECT_EQ(summary["cutSegments"].dump(), expected_cuts.dump());

    const auto lines = log_lines_with(log_text(), "[UNWRAP] surface.input_summary");
    ASSERT_EQ(lines.size(), 1u);
    // The log line shows three of the five vertices, where the dump holds all five. Vertices are
    // printed as doubles, while the points of the cut lines keep the integer form in which they
    // were sent.
    EXPECT_NE(lines[0].find("'vertex_sample': [[0.0, 0.0, 0.0], [10.0, 0.0, 0.0], "
                            "[0.0, 10.0, 0.0]], 'face_sample': [[0, 1, 4], [1, 3, 4]], "
                            "'cut_segments': [{'index': 0, 'pointCount': 5, 'paramCount': 2, "
                            "'firstPoints': [[0, 0, 0], [1, 0, 0], [2, 0, 0], [3, 0, 0]]}, "),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("'param_bounds': None"), std::string::npos);
}

TEST_F(UnwrapRouteTest, ErrorAnswers) {
    const std::string prefix = "Could not unwrap pattern with libigl: ";
    struct Case {
        const char *body;
        int status;
        std::string detail; // exact, the prefix of a 500, or the type of a 422
    };
    // The rows also fix the order of the checks: two vertices with empty faces are refused for the
    // vertices. In the welding case corners 0 and 1 lie on the same spot, so the only triangle
    // loses its area. In the overflow case each number is finite, but 1e308 - (-1e308) exceeds the
    // largest double of about 1.8e308.
    const Case cases[] = {
        {R"({"faces": [[0, 1, 2]]})", 400, "Pattern unwrap requires vertices as an N x 3 array"},
        {R"({"vertices": [[0,0,0],[1,0,0]], "faces": []})", 400,
         "Pattern unwrap requires vertices as an N x 3 array"},
        {R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": false})", 400,
         "Pattern unwrap requires triangular faces as an M x 3 array"},
        {R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0, 1, 3]]})", 400,
         "Pattern unwrap faces reference invalid vertices"},
        {R"({"vertices": [[0,0,0],[0,0,0],[0,1,0]], "faces": [[0, 1, 2]]})", 400,
         "Pattern unwrap mesh collapsed while welding overlay vertices"},
        // Values that are not the numbers they should be: the reader's words, as a refusal.
        {R"({"vertices": [[0,0,0],[1,0],[0,1,0]], "faces": [[0, 1, 2]]})", 400,
         "vertices is not a rectangular array: a row has 2 entries where 3 were expected"},
        {R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0, "a", 2]]})", 400,
         "faces must hold only whole numbers, found \"a\""},
        {R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0, 1, 2]],
             "params": [[0, 0], [1]]})",
         400, "params is not a rectangular array: a row has 1 entries where 2 were expected"},
        {R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0, 1, 2]], "precut": true,
             "cut_edges": [[0, "b"]]})",
         400, "cut_edges must hold only whole numbers, found \"b\""},
        {R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0, 1, 2]],
             "cut_segments": [[[0, 0, 0], {"x": 1}]]})",
         400, "cut_segments points must hold only numbers, found {\"x\":1}"},
        // Plane coordinates near the largest doubles overflow in the flattening: refused, not
        // answered with nulls for numbers.
        {R"({"vertices": [[0,0,0],[10,0,0],[0,10,0],[10,10,0]], "faces": [[0,1,2],[1,3,2]],
             "params": [[1e308,0],[-1e308,0],[0,1e308],[1e308,1e308]]})",
         400,
         "Pattern unwrap gave coordinates that are not finite numbers: the region's values are "
         "too large"},
        {R"([1, 2, 3])", 422, "dict_type"},
        {R"({"vertices": [[0,0,0]],)", 422, "json_invalid"},
        {"  ", 422, "missing"},
    };
    for (const Case &c : cases) {
        const auto res = post_text(c.body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << c.body << "\n" << res->body;
        // A 422 carries a list of error entries, of which the type is compared. The other answers
        // carry plain text in `detail`, so the conversion to a string further down would throw for
        // a 422.
        if (c.status == 422) {
            EXPECT_EQ(json::parse(res->body)["detail"][0]["type"], c.detail) << c.body;
            continue;
        }
        const std::string detail = json::parse(res->body)["detail"];
        if (c.status == 500) {
            EXPECT_EQ(detail.rfind(c.detail, 0), 0u) << detail;
            EXPECT_GT(detail.size(), c.detail.size()) << detail;
        } else {
            EXPECT_EQ(detail, c.detail) << c.body;
        }
    }
    // A forced method is logged before unreadable arrays fail the request, and before the
    // checks refuse it; nothing of the pipeline follows.
    const auto res = post_text(R"({"algorithm": "x", "vertices": [[0, 0, 0], [1]], "faces": []})");
    EXPECT_EQ(res->status, 400);
    const auto refused = post_text(R"({"algorithm": "y", "vertices": [[0, 0, 0]], "faces": []})");
    EXPECT_EQ(refused->status, 400);
    const std::string log = log_text();
    // A failed search returns npos, which is larger than any size, so this comparison fails if the
    // line is missing.
    EXPECT_LT(log.rfind("[UNWRAP] algorithm.forced {'requested': 'x'"), log.size());
    const auto forced_y = log.rfind("[UNWRAP] algorithm.forced {'requested': 'y'");
    // Stops the test here, because a search that starts at npos finds nothing and the check for a
    // start line would pass without meaning.
    ASSERT_LT(forced_y, log.size());
    EXPECT_EQ(log.find("[UNWRAP] start {", forced_y), std::string::npos);
    // No error crashed a request, and the service still answers.
    EXPECT_EQ(log.find("REQUEST crashed"), std::string::npos);
    EXPECT_EQ(post(kTriangle)->status, 200);
}

// The stages the unwrap logged after its last "start" line, the dump's own lines left out.
std::vector<std::string> stages_since_start(const std::string &log) {
    // The log must hold a start line, otherwise substr throws. The match begins in the middle of
    // that line, so the first getline takes just its remainder.
    std::istringstream in(log.substr(log.rfind("] [UNWRAP] start {")));
    std::vector<std::string> stages;
    std::string line;
    std::getline(in, line); // the start line itself
    for (; std::getline(in, line);) {
        const std::size_t at = line.find("] [UNWRAP] ");
        if (at == std::string::npos)
            continue;
        // The marker "] [UNWRAP] " is 11 characters long. The name runs from behind it to the next
        // space, so "] [UNWRAP] welded {" gives "welded".
        const std::string stage = line.substr(at + 11, line.find(' ', at + 11) - at - 11);
        if (stage.rfind("debug_dump.", 0) != 0 && stage != "surface.input_summary")
            stages.push_back(stage);
    }
    return stages;
}

// The whole body is read first, yet a cut line that cannot be read fails the request only
// where the unwrap first needs it, after the log lines of the steps before.
TEST_F(UnwrapRouteTest, UnreadableCutLinesFailWhereTheyAreFirstNeeded) {
    const json square = {{"vertices", {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}},
                         {"faces", {{0, 1, 2}, {0, 2, 3}}}};
    json two_pieces = square;
    // Three vertices away from the square, with indices 4 to 6. Their triangle shares no vertex
    // with the square and so forms a second piece.
    two_pieces["vertices"].push_back({20, 0, 0});
    two_pieces["vertices"].push_back({21, 0, 0});
    two_pieces["vertices"].push_back({20, 1, 0});
    two_pieces["faces"].push_back({4, 5, 6});
    // A list with one object whose second point holds text. That point has three entries, so the
    // braces do not turn it into a key with a value.
    const json bad_line = {{{"points", {{1, 1, 0}, {"a", 2, 0}}}}};
    const json good_line = {{{1, 1, 0}, {2, 2, 0}}};
    const std::string bad_point = "cut_segments points must hold only numbers, found \"a\"";
    const std::string bad_pair = "cut_edges must hold only whole numbers, found \"b\"";
    struct Case {
        const char *name;
        json body;
        std::string detail;
        std::vector<std::string> stages;
    };
    json plane = square, stray = two_pieces, precut_point = square, precut_pair = square,
         both = square, collapsed = square;
    plane["cut_segments"] = bad_line;
    stray["cut_segments"] = bad_line;
    precut_point["precut"] = precut_pair["precut"] = both["precut"] = true;
    precut_point["cut_segments"] = both["cut_segments"] = bad_line;
    // The line has to be readable here, otherwise the request would fail on it before reaching the
    // bad pair.
    precut_pair["cut_segments"] = good_line;
    precut_pair["cut_edges"] = both["cut_edges"] = {{0, 2}, {0, "b"}};
    // All four corners lie on one spot, so welding fails before the bad line is needed, and the
    // detail must name the collapse.
    collapsed["vertices"] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    collapsed["cut_segments"] = bad_line;
    // The stages listed are those logged before the failure. A plain request needs its cut lines
    // after welding and, with a stray piece, after the main piece is chosen. A precut request
    // needs them right after `mesh.precut_input`, and its pairs after `cuts.input`, so with both
    // bad the point is reported.
    const Case cases[] = {
        {"a point", plane, bad_point, {"welded"}},
        {"a point beside a stray piece", stray, bad_point, {"welded", "surface.primary_component"}},
        {"a point of a precut request", precut_point, bad_point, {"mesh.precut_input"}},
        {"a precut pair", precut_pair, bad_pair, {"mesh.precut_input", "cuts.input"}},
        {"a point before a pair", both, bad_point, {"mesh.precut_input"}},
        {"a region that collapses first",
         collapsed,
         "Pattern unwrap mesh collapsed while welding overlay vertices",
         {}},
    };
    for (const Case &c : cases) {
        const auto res = post(c.body);
        ASSERT_TRUE(res) << c.name;
        EXPECT_EQ(res->status, 400) << c.name;
        EXPECT_EQ(json::parse(res->body)["detail"], c.detail) << c.name;
        // Equality of the whole list also shows that no further stage ran after the failure. The
        // log is read again for each case, so the last start line belongs to the request just
        // sent.
        EXPECT_EQ(stages_since_start(log_text()), c.stages) << c.name;
    }
}

TEST_F(UnwrapRouteTest, StartLineAndDumpDescribeTheRequestAsRead) {
    // Params of another shape than N x 2 are left out without a word; the answer is the one
    // without params.
    json short_params = kTriangle;
    // Two rows for three vertices, so these params cannot belong to the vertices. The method named
    // next is the one that runs anyway and must not be logged as forced.
    short_params["params"] = {{0, 0}, {10, 0}};
    short_params["algorithm"] = "libigl-lscm";
    json plain = json::parse(post(kTriangle)->body);
    json left_out = json::parse(post(short_params)->body);
    // Well-formed params reach the dump; another method than LSCM is logged as forced.
    json with_params = kTriangle;
    with_params["params"] = {{0, 0}, {10, 0}, {0, 10}};
    with_params["algorithm"] = "arap";
    const json answer = json::parse(post(with_params)->body);

    const std::string log = log_text();
    // Three requests were sent, and just the one with "arap" may leave such a line.
    EXPECT_EQ(log_lines_with(log, "[UNWRAP] algorithm.forced").size(), 1u);
    EXPECT_NE(log.find("[UNWRAP] algorithm.forced {'requested': 'arap', 'selected': "
                       "'libigl-lscm'}"),
              std::string::npos);
    const auto starts = log_lines_with(log, "] [UNWRAP] start {");
    // The start lines follow the order of the posts: without params, with params of the wrong
    // shape, and with well-formed params.
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_NE(starts[1].find("'has_params': False"), std::string::npos) << starts[1];
    EXPECT_NE(starts[2].find("'has_params': True"), std::string::npos) << starts[2];
    // Each request writes its own dump, so the path is the one part of the two answers that has to
    // differ.
    for (json *a : {&plain, &left_out})
        a->at("debug").erase("inputDumpPath");
    EXPECT_EQ(plain.dump(), left_out.dump());

    const json summary =
        json::parse(read_file(answer["debug"]["inputDumpPath"].get<std::string>()))["summary"];
    EXPECT_EQ(summary["hasParams"], true);
    EXPECT_EQ(summary["rawVertexCount"], 3);
    EXPECT_EQ(summary["paramSample"], with_params["params"]);
}

TEST_F(UnwrapRouteTest, WeldedDuplicatesGiveTheSameAnswer) {
    // Vertices 3 to 5 repeat 0 to 2, and the face mixes both sets. Welding maps 3 to 0, keeps 1
    // and maps 5 to 2, which gives the face of the plain triangle.
    const json doubled = {
        {"vertices", {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 0}, {10, 0, 0}, {0, 10, 0}}},
        {"faces", {{3, 1, 5}}}};
    json a = json::parse(post(kTriangle)->body);
    json b = json::parse(post(doubled)->body);
    // The raw count is taken before welding, so it still shows all six vertices and is removed
    // before the comparison.
    EXPECT_EQ(b["debug"]["rawVertexCount"], 6);
    for (json *answer : {&a, &b}) {
        (*answer)["debug"].erase("rawVertexCount");
        (*answer)["debug"].erase("inputDumpPath");
    }
    // The vertex map is part of this comparison, so duplicates must not add entries to it.
    EXPECT_EQ(a.dump(), b.dump());
}

TEST_F(UnwrapRouteTest, DumpFailureIsLoggedAndAnswerCarriesNull) {
    // Without its folder the dump cannot be written. The request must still succeed, with null as
    // the path in the answer and None in the log.
    fs::remove_all(paths().debug_dir);
    const auto res = post(kTriangle);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    EXPECT_TRUE(json::parse(res->body)["debug"]["inputDumpPath"].is_null());
    const std::string log = log_text();
    EXPECT_EQ(log_lines_with(log, "[UNWRAP] debug_dump.failed {'error': '").size(), 1u);
    EXPECT_TRUE(log_lines_with(log, "debug_dump.wrote").empty());
    const auto summary = log_lines_with(log, "[UNWRAP] surface.input_summary {'dump': None, ");
    EXPECT_EQ(summary.size(), 1u);
}

TEST_F(UnwrapRouteTest, EveryRequestGetsItsOwnDump) {
    const auto first = json::parse(post(kTriangle)->body)["debug"]["inputDumpPath"];
    const auto second = json::parse(post(kTriangle)->body)["debug"]["inputDumpPath"];
    EXPECT_NE(first, second);
    // Counting the files shows that the second dump did not replace the first.
    EXPECT_EQ(files_in(paths().debug_dir).size(), 2u);
}

// A paraboloid patch of 5 × 5 vertices over [0, 4]²: it cannot lie flat, so keeping lengths
// gives another pattern than keeping angles.
json bowl() {
    // Vertex (j, i) has the index i * 5 + j. Heights grow from 0 at the centre (2, 2) to 0.3 * (4
    // + 4) = 2.4 at the corners.
    json body = {{"vertices", json::array()}, {"faces", json::array()}};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            body["vertices"].push_back({j, i, 0.3 * ((j - 2) * (j - 2) + (i - 2) * (i - 2))});
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // The corner of the cell with the lowest index. Each cell is split along the diagonal
            // from a to a + 6, so the first one gives the faces 0, 1, 6 and 0, 6, 5, both wound
            // the same way.
            const int a = i * 5 + j;
            body["faces"].push_back({a, a + 1, a + 6});
            body["faces"].push_back({a, a + 6, a + 5});
        }
    return body;
}

// The unwrap log of the last request: its "[UNWRAP]" lines from its "start" on, timestamps cut
// off and its dump path replaced by a placeholder.
std::string last_request_log(const std::string &log, const std::string &dump_path) {
    const std::size_t start = log.rfind("] [UNWRAP] start {");
    // Goes back to the beginning of the start line. If that is the first line of the log, rfind
    // gives npos and adding 1 wraps to 0, the beginning of the text.
    std::istringstream in(log.substr(log.rfind('\n', start) + 1));
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (line.find("] [UNWRAP] ") == std::string::npos)
            continue; // the request line carries a duration
        line = line.substr(line.find("] ") + 2);
        // Replaces each occurrence in the line. The path must not be empty, since an empty text
        // would be found again without end.
        for (std::size_t at; (at = line.find(dump_path)) != std::string::npos;)
            line.replace(at, dump_path.size(), "{dump}");
        out += line + "\n";
    }
    return out;
}

TEST_F(UnwrapRouteTest, FlatteningOption) {
    // Without the field, or with "lscm" or null: the same answer, log and dump summary, byte
    // for byte (apart from the dump's name).
    struct Run {
        std::string answer;
        std::string log;
        std::string summary;
    };
    // Reads the log directly after the answer, while this request is still the last one in it.
    // Just the summary of the dump is kept, because the payload repeats the request and would
    // differ by the `flattening` field itself.
    const auto run = [&](const json &body) {
        const auto res = post(body);
        EXPECT_EQ(res->status, 200) << res->body;
        const std::string path = json::parse(res->body)["debug"]["inputDumpPath"];
        std::string answer = res->body;
        answer.replace(answer.find(path), path.size(), "{dump}");
        return Run{answer, last_request_log(log_text(), path),
                   json::parse(read_file(path))["summary"].dump()};
    };
    const Run plain = run(bowl());
    for (const json &value : {json("lscm"), json(nullptr)}) {
        json body = bowl();
        body["flattening"] = value;
        const Run same = run(body);
        EXPECT_EQ(same.answer, plain.answer) << value;
        EXPECT_EQ(same.log, plain.log) << value;
        EXPECT_EQ(same.summary, plain.summary) << value;
    }
    // A request without the option must not mention the refinement anywhere in its log.
    EXPECT_EQ(plain.log.find("arap"), std::string::npos);

    // "arap" names what ran in the answer, the dump and the log, and logs the refinement.
    json body = bowl();
    body["flattening"] = "arap";
    const Run arap = run(body);
    const json answer = json::parse(arap.answer);
    EXPECT_EQ(answer["algorithm"], "libigl-lscm+arap");
    EXPECT_EQ(answer["debug"]["solver"], "libigl-lscm+arap");
    EXPECT_EQ(json::parse(arap.summary)["algorithm"], "libigl-lscm+arap");
    EXPECT_NE(arap.log.find("[UNWRAP] start {'algorithm': 'libigl-lscm+arap', "),
              std::string::npos);
    EXPECT_NE(arap.log.find("[UNWRAP] component.arap {'iterations': "), std::string::npos)
        << arap.log;
    // The bowl is curved, so the refinement has to move points; equal triangles would mean that it
    // had no effect.
    EXPECT_NE(answer["triangles"], json::parse(plain.answer)["triangles"]);

    // A region no island of which the refinement can take (a face with no area) keeps its
    // conformal map, and the answer's label says so; the log still shows what was asked.
    const json flat = {{"vertices", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
                       {"faces", {{0, 1, 2}}},
                       {"flattening", "arap"}};
    const auto collapsed = post(flat);
    ASSERT_EQ(collapsed->status, 200) << collapsed->body;
    EXPECT_EQ(json::parse(collapsed->body)["algorithm"], "libigl-lscm");

    // Anything else is refused before the pipeline runs.
    for (const json &value : {json("ARAP"), json(""), json(1), json(true), json::array()}) {
        body["flattening"] = value;
        const auto res = post(body);
        EXPECT_EQ(res->status, 400) << value;
        EXPECT_EQ(json::parse(res->body)["detail"],
                  "Pattern unwrap flattening must be \"lscm\" or \"arap\"")
            << value;
    }
}

namespace {

// The full answer rebuilt from a compact one by the rules of its form, independently of the
// service's writer.
json expand_compact(const json &compact, const json &request_vertices) {
    // The point table is one flat list x0, y0, x1, y1 and so on, so index 3 reads entries 6 and 7.
    const json &table = compact["points"];
    const auto point = [&](const json &index) {
        const std::size_t i = index.get<std::size_t>();
        return json{{"x", table[2 * i]}, {"y", table[2 * i + 1]}};
    };
    // Two point indices in a row make one edge, and for triangles below three make one face.
    const auto edges = [&](const json &pairs) {
        json out = json::array();
        for (std::size_t e = 0; e + 1 < pairs.size(); e += 2)
            out.push_back({{"from", point(pairs[e])}, {"to", point(pairs[e + 1])}});
        return out;
    };
    // Fields are added in the key order of the full answer, because the caller compares the
    // printed texts.
    json out = json::object();
    out["triangles"] = json::array();
    const json &corners = compact["triangles"];
    for (std::size_t t = 0; t + 2 < corners.size(); t += 3)
        out["triangles"].push_back(
            {point(corners[t]), point(corners[t + 1]), point(corners[t + 2])});
    out["edges"] = edges(compact["edges"]);
    out["cutEdges"] = edges(compact["cutEdges"]);
    for (const char *key : {"outlines", "outline", "scalePxPerUnit", "units", "algorithm"})
        out[key] = compact[key];
    const json &map = compact["vertexMap"];
    // Runs are pairs of a first value and a length: [0, 3, 7, 2] stands for 0, 1, 2, 7, 8.
    const auto from_runs = [](const json &runs) {
        std::vector<std::size_t> values;
        for (std::size_t r = 0; r + 1 < runs.size(); r += 2)
            for (std::size_t i = 0; i < runs[r + 1].get<std::size_t>(); ++i)
                values.push_back(runs[r].get<std::size_t>() + i);
        return values;
    };
    const std::vector<std::size_t> sources = from_runs(map["sourceRuns"]);
    const std::vector<std::size_t> flat = from_runs(map["flatRuns"]);
    const json &added = map["addedSources"];
    out["vertexMap"] = json::array();
    // Both lists describe the same entries, so position k in one belongs to position k in the
    // other.
    for (std::size_t k = 0; k < sources.size(); ++k) {
        const std::size_t s = sources[k];
        // Sources from the request's vertex count on index into `addedSources`, three numbers
        // each. With 25 vertices sent, source 26 gives j = 1 and entries 3 to 5. For smaller
        // sources the subtraction wraps, but j is not used then.
        const std::size_t j = s - request_vertices.size();
        // Request coordinates may be written as integers; the answer's are doubles.
        const json &row = s < request_vertices.size() ? request_vertices[s] : json();
        const json source =
            s < request_vertices.size()
                ? json{row[0].get<double>(), row[1].get<double>(), row[2].get<double>()}
                : json{added[3 * j], added[3 * j + 1], added[3 * j + 2]};
        out["vertexMap"].push_back({{"source", source}, {"flat", point(flat[k])}});
    }
    out["debug"] = compact["debug"];
    return out;
}

} // namespace

TEST_F(UnwrapRouteTest, AnswerForm) {
    // The answer with its dump path taken out (every request has its own dump).
    const auto answer_of = [&](const json &body) {
        const auto res = post(body);
        EXPECT_EQ(res->status, 200) << res->body;
        std::string text = res->body;
        const std::string path = json::parse(text)["debug"]["inputDumpPath"];
        text.replace(text.find(path), path.size(), "{dump}");
        return text;
    };
    json dart = bowl();
    // The line enters from the side x = 0 and ends inside the patch, near its centre.
    dart["cut_segments"] =
        json::parse(R"([[[0, 2.5, 1.275], [1.1, 2.3, 0.453], [2.2, 2.1, 0.015]]])");
    json precut = bowl();
    precut["precut"] = true;
    // Follows mesh edges from the middle of the side y = 0, vertex 2, through vertex 7 to the
    // centre, vertex 12.
    precut["cut_edges"] = json::parse("[[2, 7], [7, 12]]");
    // Cut before the unwrap in surface mode: its sources still name the vertices as sent.
    json surface_dart = bowl();
    // These points lie on the bowl's flat triangles and not on the smooth curve. At (0.5, 2.3) the
    // corner heights 1.2, 0.3 and 0.6 give 1.2 - 0.5 * 0.9 + 0.3 * 0.3 = 0.84.
    surface_dart["cut_segments"] =
        json::parse(R"([[[0, 2.3, 1.29], [0.5, 2.3, 0.84], [1.6, 2.3, 0.21]]])");
    surface_dart["cutMode"] = "surface";
    for (const json &plain : {bowl(), dart, precut, surface_dart}) {
        // Absent, null and "full" answer alike, byte for byte.
        const std::string full = answer_of(plain);
        for (const json &value : {json(nullptr), json("full")}) {
            json body = plain;
            body["answerForm"] = value;
            EXPECT_EQ(answer_of(body), full) << value;
        }
        // "compact" holds the same answer: expanded, it is the full one to the last bit.
        json body = plain;
        body["answerForm"] = "compact";
        const json compact = json::parse(answer_of(body));
        EXPECT_EQ(keys_of(compact),
                  (std::vector<std::string>{"answerForm", "points", "triangles", "edges",
                                            "cutEdges", "outlines", "outline", "scalePxPerUnit",
                                            "units", "algorithm", "vertexMap", "debug"}));
        EXPECT_EQ(keys_of(compact["vertexMap"]),
                  (std::vector<std::string>{"sourceRuns", "flatRuns", "addedSources"}));
        // The compact form names sent vertices by index alone, so expanding it needs the request's
        // vertices. The full answer is parsed and printed again so that both texts come from the
        // same writer.
        EXPECT_EQ(expand_compact(compact, plain["vertices"]).dump(), json::parse(full).dump())
            << plain.dump();
    }
    // The dart's cut made vertices the request did not have.
    dart["answerForm"] = "compact";
    // Makes sure that the comparison above also covered added vertices and not just those taken
    // from the request.
    EXPECT_FALSE(json::parse(answer_of(dart))["vertexMap"]["addedSources"].empty());

    // As with the flattening option, spelling and type must match exactly, and an empty text is
    // not treated as absent.
    for (const json &value : {json("Compact"), json(""), json(1), json(true), json::array()}) {
        json body = bowl();
        body["answerForm"] = value;
        const auto res = post(body);
        EXPECT_EQ(res->status, 400) << value;
        EXPECT_EQ(json::parse(res->body)["detail"],
                  "Pattern unwrap answerForm must be \"full\" or \"compact\"")
            << value;
    }
}

} // namespace gw::service::testing
