/*
 * Checks previews at two levels: direct calls to the functions that build names, read requested
 * counts and factors, pick a target and scale a mesh, then HTTP requests that run the same steps
 * end to end. The direct tests are tables of input and expected answer, with refusals compared by
 * their exact message. The route tests upload a mesh, ask for a preview by model id, and look at
 * the JSON record, the stored files and the order in which errors are found. The last test holds
 * the whole work budget to show that both kinds of preview wait for it.
 */
#include "json_keys.hpp"
#include "service_fixture.hpp"

#include "io/stl.hpp"
#include "mesh/mesh_queries.hpp"
#include "service/http/error_answers.hpp"
#include "service/models/model_store.hpp"
#include "service/previews/previews.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <future>
#include <numbers>

namespace gw::service::testing {

namespace {

using json = nlohmann::ordered_json;

// A flat disk of `n` triangles fanned around its centre, radius 10 in the z = 0 plane.
gw::Mesh fan(int n) {
    gw::Mesh mesh;
    mesh.vertices.resize(n + 1, 3);
    mesh.vertices.row(0) << 0, 0, 0;
    for (int i = 0; i < n; ++i) {
        const double angle = 2 * std::numbers::pi * i / n;
        mesh.vertices.row(i + 1) << 10 * std::cos(angle), 10 * std::sin(angle), 0;
    }
    mesh.faces.resize(n, 3);
    for (int i = 0; i < n; ++i) {
        // The modulo closes the disk: for n = 4 the last face (i = 3) is 0, 4, 1, going back to
        // the first rim vertex. Without it the face would name vertex 5, one past the end.
        mesh.faces.row(i) << 0, i + 1, (i + 1) % n + 1;
    }
    return mesh;
}

// Runs `call` and returns the text of the PreviewError it throws, checking on the way that the
// error maps to status 400. An empty result means nothing was thrown, so comparing it with an
// expected message fails. Exceptions of other types pass through and fail the test.
std::string message_of(const std::function<void()> &call) {
    try {
        call();
    } catch (const PreviewError &error) {
        EXPECT_EQ(known_error_answer(error)->status, 400);
        return error.what();
    }
    return "";
}

TEST(PreviewName, StripsRepeatedSuffixesOfItsOwnKindOnly) {
    // The suffix is removed as often as it repeats and then added once, so chained previews of one
    // kind keep a stable name. A suffix of the other kind counts as part of the name. Directories
    // are dropped, an upper-case extension is recognised too, and the name ".stl" is taken as a
    // stem without extension.
    const std::vector<std::tuple<std::string, std::string_view, std::string>> cases = {
        {"part.stl", kReducedPreviewSuffix, "part-reduced-preview.stl"},
        {"part-reduced-preview.stl", kReducedPreviewSuffix, "part-reduced-preview.stl"},
        {"p-reduced-preview-reduced-preview.STL", kReducedPreviewSuffix, "p-reduced-preview.stl"},
        {"part-reduced-preview.stl", kScaledPreviewSuffix,
         "part-reduced-preview-scaled-preview.stl"},
        {"dir/a.b.stl", kScaledPreviewSuffix, "a.b-scaled-preview.stl"},
        {".stl", kReducedPreviewSuffix, ".stl-reduced-preview.stl"},
    };
    for (const auto &[source, suffix, expected] : cases) {
        EXPECT_EQ(preview_name(source, suffix), expected) << source;
    }
}

TEST(RequestedFaceCount, ConvertsNumbersBooleansAndWholeNumberTexts) {
    // Fractions are cut toward zero (-3.7 gives -3), and leading zeros in a text do not change its
    // base. Values beyond the 64-bit range are capped instead of wrapping: 1e300 becomes 9.2e18,
    // while oversized integers, as number or text, become the largest int64.
    const std::vector<std::pair<json, std::int64_t>> accepted = {
        {12.9, 12},
        {-3.7, -3},
        {true, 1},
        {false, 0},
        {" +42 ", 42},
        {"-7", -7},
        {"0012", 12},
        {1e300, 9200000000000000000},
        {json::parse("18446744073709551615"), std::numeric_limits<std::int64_t>::max()},
        {"99999999999999999999999", std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto &[value, expected] : accepted) {
        EXPECT_EQ(requested_face_count(value), expected) << value;
    }
    // The text "12.5" is refused although the number 12.9 is accepted: a text has to be a whole
    // number.
    for (const json &value : {json("12.5"), json("abc"), json(""), json("1 2"), json("+"),
                              json::array({5}), json::object({{"n", 5}})}) {
        EXPECT_EQ(message_of([&] { requested_face_count(value); }),
                  "Target triangle count must be a number.")
            << value;
    }
}

TEST(ReduceTarget, ClampsBetweenTheMinimumAndTheFaceCount) {
    struct Case {
        std::int64_t faces;
        std::optional<std::int64_t> requested;
        std::int64_t target; // 0: refused
    };
    // The figures fit a minimum of a tenth of the faces, rounded up, but at least 4: 41 faces give
    // 5, 39 give 4. Without a request the target is half, rounded down (39 gives 19), then raised
    // to the minimum (5 gives 2, so 4). A target that is not below the face count is refused, not
    // lowered, which is why 4 faces can't be reduced at all.
    const std::vector<Case> cases = {
        {100, std::nullopt, 50},
        {100, 5, 10},
        {100, -3, 10},
        {100, 99, 99},
        {100, 100, 0},
        {100, 250, 0},
        {4, std::nullopt, 0},
        {4, 1, 0},
        {41, 1, 5},
        {39, 1, 4},
        {39, std::nullopt, 19},
        {5, std::nullopt, 4},
        {1000, std::nullopt, 500},
    };
    for (const auto &c : cases) {
        if (c.target == 0) {
            EXPECT_EQ(message_of([&] { reduce_target(c.faces, c.requested); }),
                      "Choose a lower triangle count before reducing.")
                << c.faces;
        } else {
            EXPECT_EQ(reduce_target(c.faces, c.requested), c.target) << c.faces;
        }
    }
}

TEST(ScaleFactors, ConvertsThenChecksShapeSignAndLimit) {
    // Texts, with blanks or an exponent, and booleans convert like numbers. The next case shows
    // that 1000 itself is still within the limit.
    const std::array<double, 3> parsed = scale_factors(json::array({"2", 3, " 4e0 "}));
    EXPECT_EQ(parsed, (std::array<double, 3>{2, 3, 4}));
    EXPECT_EQ(scale_factors(json::array({1000, true, 0.5})), (std::array<double, 3>{1000, 1, 0.5}));

    // The message tells which stage failed. Values that can't be converted, or ragged nesting such
    // as [[1, 2], [3]], are "not numeric". Input that converts but has the wrong length or shape,
    // or holds a null, an infinity or a value not above zero, is "not positive". The nextafter
    // case is the smallest double above 1000, so it pins the limit exactly.
    const std::vector<std::pair<json, std::string>> refused = {
        {json::array({"abc", 1, 1}), "Scale must include numeric x, y, and z values"},
        {json::object({{"x", 1}}), "Scale must include numeric x, y, and z values"},
        {json::parse("[[1, 2], [3]]"), "Scale must include numeric x, y, and z values"},
        {json::array({"0x10", 1, 1}), "Scale must include numeric x, y, and z values"},
        {json::array({0, 1, 1}), "Scale values must be positive numbers"},
        {json::array({1, 1}), "Scale values must be positive numbers"},
        {json::array({-1, 1, 1}), "Scale values must be positive numbers"},
        {json::array({nullptr, 1, 1}), "Scale values must be positive numbers"},
        {json::array({"inf", 1, 1}), "Scale values must be positive numbers"},
        {json::parse("[[1, 2, 3]]"), "Scale values must be positive numbers"},
        {json(nullptr), "Scale values must be positive numbers"},
        {json(2), "Scale values must be positive numbers"},
        {json::array({std::nextafter(1000.0, 2000.0), 1, 1}),
         "Scale values must be 1000 or smaller"},
    };
    for (const auto &[value, expected] : refused) {
        const json &factors = value; // clang 14 cannot capture a structured binding
        EXPECT_EQ(message_of([&] { scale_factors(factors); }), expected) << value;
    }
}

TEST(ScaledAboutCentre, ScalesAboutTheMiddleOfTheBounds) {
    gw::Mesh box;
    box.vertices.resize(4, 3);
    box.vertices << 0, 0, 0, 10, 0, 0, 0, 4, 0, 10, 4, 2;
    box.faces.resize(2, 3);
    box.faces << 0, 1, 2, 1, 3, 2;
    // The x range 0 to 10 has its middle at 5, so a factor of 2 gives 5 - 10 = -5 and 5 + 10 = 15.
    // The factors of 1 must leave y and z where they were. Exact comparison works because these
    // values are small whole numbers.
    const gw::MeshBounds bounds = gw::used_vertex_bounds(scaled_about_centre(box, {2, 1, 1}));
    EXPECT_EQ(bounds.min, gw::Vec3(-5, 0, 0));
    EXPECT_EQ(bounds.max, gw::Vec3(15, 4, 2));
}

class PreviewRoutesTest : public ServiceTest {
protected:
    json upload(const std::string &name, const std::string &bytes) {
        const auto res = client->Post(
            "/api/upload-stl", httplib::MultipartFormDataItems{{"file", bytes, name, "model/stl"}});
        EXPECT_TRUE(res && res->status == 200);
        return json::parse(res->body);
    }
    httplib::Result post(const std::string &id, const std::string &kind, const std::string &body) {
        return client->Post("/api/models/" + id + "/" + kind, body, "application/json");
    }
    // Compared before and after a run of requests to show that refused previews leave no file
    // behind.
    std::size_t upload_count() { return files_in(paths().upload_dir).size(); }
};

TEST_F(PreviewRoutesTest, ReducedPreviewOfARealMeshIsANewLoadableModel) {
    const std::string bytes = read_file(fs::path(GOREWRIGHT_TEST_MESHES) / "spot.stl");
    const json source = upload("spot.stl", bytes);
    const std::string id = source["model_id"];

    // Sent without a body, so the default target applies: half of 5856 faces, or 2928.
    const auto res = client->Post("/api/models/" + id + "/reduce-preview");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    const json preview = json::parse(res->body);
    EXPECT_EQ(keys_of(preview), (std::vector<std::string>{
                                    "model_id", "filename", "face_count", "is_watertight", "bounds",
                                    "source_model_id", "original_face_count", "reduction_ratio"}));
    EXPECT_NE(preview["model_id"], id);
    EXPECT_EQ(preview["filename"], "spot-reduced-preview.stl");
    EXPECT_EQ(preview["source_model_id"], id);
    EXPECT_EQ(preview["original_face_count"], 5856);
    const std::int64_t reached = preview["face_count"];
    // The reduction may miss its target slightly on a real mesh, so 5 percent (about 146 faces) is
    // allowed. The ratio below is then checked against the count actually reached, not the target.
    EXPECT_NEAR(static_cast<double>(reached), 2928.0, 2928 * 0.05);
    // The ratio is rounded to four decimals, which can move it by at most half of the last one,
    // 5e-5.
    EXPECT_NEAR(preview["reduction_ratio"].get<double>(),
                1.0 - static_cast<double>(reached) / 5856.0, 5e-5);
    EXPECT_EQ(preview["is_watertight"], true);

    // The new model's file downloads and reads back as the mesh the record describes.
    const auto file =
        client->Get("/api/models/" + preview["model_id"].get<std::string>() + "/file");
    ASSERT_TRUE(file);
    ASSERT_EQ(file->status, 200);
    const gw::Mesh mesh = gw::read_stl_bytes(file->body);
    EXPECT_EQ(mesh.faces.rows(), reached);
    EXPECT_EQ(gw::is_watertight(mesh.faces), preview["is_watertight"].get<bool>());

    // The source is untouched.
    EXPECT_EQ(read_file(paths().upload_dir / (id + ".stl")), bytes);
    EXPECT_EQ(client_record(*find_model(*context, id)).dump(), source.dump());
}

TEST_F(PreviewRoutesTest, ReductionRatioIsRoundedToFourDecimals) {
    const std::string id = upload("fan.stl", gw::stl_binary_bytes(fan(30)))["model_id"];
    const auto res = post(id, "reduce-preview", R"({"target_face_count": "20"})");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    const json preview = json::parse(res->body);
    ASSERT_EQ(preview["face_count"], 20); // a flat fan reaches its target exactly
    // 1 - 20/30 is 0.33333..., and comparing the dumped text shows that the rounded value itself
    // is sent.
    EXPECT_EQ(preview["reduction_ratio"].dump(), "0.3333");
}

TEST_F(PreviewRoutesTest, ScaledPreviewAndTheNameChain) {
    const std::string id = upload("part.stl", gw::stl_binary_bytes(fan(100)))["model_id"];
    const json reduced = json::parse(client->Post("/api/models/" + id + "/reduce-preview")->body);
    ASSERT_EQ(reduced["filename"], "part-reduced-preview.stl");
    const std::string reduced_id = reduced["model_id"];
    // Reducing the reduced model again must not add a second suffix.
    EXPECT_EQ(json::parse(
                  client->Post("/api/models/" + reduced_id + "/reduce-preview")->body)["filename"],
              "part-reduced-preview.stl");

    const auto res = post(reduced_id, "scale-preview", R"({"scale": ["2", 3, 1000]})");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    const json scaled = json::parse(res->body);
    EXPECT_EQ(scaled["filename"], "part-reduced-preview-scaled-preview.stl");
    EXPECT_EQ(scaled["source_model_id"], reduced_id);
    // The factors come back as the converted doubles, so the text "2" and the integer 3 are both
    // answered as floats.
    EXPECT_EQ(scaled["scale"].dump(), "[2.0,3.0,1000.0]");
    EXPECT_EQ(scaled["face_count"], reduced["face_count"]);
    // Only x and y are compared: the fan lies in the z = 0 plane, so its z extent stays zero
    // whatever the factor.
    for (int axis = 0; axis < 2; ++axis) {
        const double factor = axis == 0 ? 2.0 : 3.0;
        EXPECT_NEAR(scaled["bounds"]["extents"][axis].get<double>(),
                    factor * reduced["bounds"]["extents"][axis].get<double>(), 1e-9);
    }
}

TEST_F(PreviewRoutesTest, AnswersInTheirOrderAndNothingRegisteredOnFailure) {
    const std::string id = upload("fan.stl", gw::stl_binary_bytes(fan(100)))["model_id"];
    const std::string small = upload("tiny.stl", gw::stl_binary_bytes(fan(4)))["model_id"];
    const std::string broken = upload("broken.stl", gw::stl_binary_bytes(fan(10)))["model_id"];
    // Overwritten after the upload, so the model is still registered but its file no longer
    // parses.
    write_file(paths().upload_dir / (broken + ".stl"), "solid x\nfacet normal 0 0 1\n");
    const std::string gone = upload("gone.stl", gw::stl_binary_bytes(fan(10)))["model_id"];
    fs::remove(paths().upload_dir / (gone + ".stl"));
    // Counted after the file above is removed, or the final comparison would be off by one.
    const std::size_t files_before = upload_count();

    struct Case {
        std::string id, kind, body;
        int status;
        std::string detail; // prefix when it ends in ": "
    };
    // Requests with two faults pin the order of the checks. Reducing reads the file before it
    // looks at the target, so the broken file wins over "x". Scaling checks the factors first, so
    // a zero factor wins over the broken file. A "null" body counts as no target when reducing,
    // but is a 422 when scaling.
    const std::vector<Case> cases = {
        {"nope", "reduce-preview", "", 404, "Model not found"},
        {gone, "reduce-preview", "", 404, "Model file missing"},
        {gone, "scale-preview", R"({"scale": [1, 1, 1]})", 404, "Model file missing"},
        {broken, "reduce-preview", R"({"target_face_count": "x"})", 400, "Could not read STL: "},
        {broken, "scale-preview", R"({"scale": [0, 1, 1]})", 400,
         "Scale values must be positive numbers"},
        {broken, "scale-preview", R"({"scale": [1, 1, 1]})", 400, "Could not read STL: "},
        {id, "reduce-preview", R"({"target_face_count": "x"})", 400,
         "Target triangle count must be a number."},
        {id, "reduce-preview", R"({"target_face_count": 100})", 400,
         "Choose a lower triangle count before reducing."},
        {small, "reduce-preview", "null", 400, "Choose a lower triangle count before reducing."},
        {id, "scale-preview", R"({"scale": [1001, 1, 1]})", 400,
         "Scale values must be 1000 or smaller"},
        {id, "scale-preview", R"({})", 400, "Scale values must be positive numbers"},
        {id, "reduce-preview", "[1]", 422, ""},
        {id, "scale-preview", "null", 422, ""},
    };
    for (const auto &c : cases) {
        const auto res = post(c.id, c.kind, c.body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << c.kind << " " << c.body << ": " << res->body;
        if (c.status == 422) {
            continue;
        }
        const std::string detail = json::parse(res->body)["detail"];
        if (c.detail.ends_with(": ")) {
            EXPECT_EQ(detail.rfind(c.detail, 0), 0u) << detail;
        } else {
            EXPECT_EQ(detail, c.detail);
        }
    }
    EXPECT_EQ(upload_count(), files_before);
}

} // namespace

// A preview's work follows from the model file: it waits for its share of the work budget like
// any other computing request, so previews of large models cannot pile up beside the others.
TEST_F(PreviewRoutesTest, PreviewsWaitForTheirShareOfTheWorkBudget) {
    const std::string id = upload("fan.stl", gw::stl_binary_bytes(fan(100)))["model_id"];
    for (const auto &[kind, body] : {std::pair<std::string, std::string>{"reduce-preview", ""},
                                     {"scale-preview", R"({"scale": [2, 2, 2]})"}}) {
        SCOPED_TRACE(kind);
        // Taking the total leaves nothing for the request, so it has to wait however small its
        // share is.
        auto held = context->work_budget.reserve(context->work_budget.total());
        auto answer = std::async(std::launch::async, [&, kind = kind, body = body] {
            const auto res = post(id, kind, body);
            return res ? res->status : 0;
        });
        // Still unanswered after 300 ms means the request is waiting. The 200 below then shows
        // that the budget was what held it. The release has to come before `get`, which would
        // otherwise block on a request that can't proceed.
        EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
        held = {}; // the budget is free again
        EXPECT_EQ(answer.get(), 200);
    }
}

} // namespace gw::service::testing
