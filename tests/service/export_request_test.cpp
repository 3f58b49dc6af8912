/*
 * Checks how the JSON body of a pattern export becomes a PatternExportRequest, and how label lines
 * and download names are made, all without a server. Two helpers start from an accepted body and
 * set one key, so a refusal points at the field a case changed. Accepted bodies come first, with
 * defaults and unit scaling, then refused ones, then the clean-up of texts. Error messages are
 * compared in full, so rewording one in the reader means changing it here too.
 */
#include "service/export/pattern_request.hpp"

#include "core/errors.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace gw::service {
namespace {

using json = nlohmann::ordered_json;

// One triangle, its three outline edges and its vertex map, as the unwrap route answers.
json triangle_answer() {
    // Flat and source corners have the same numbers, (10, 0) and (10, 0, 0) for b, so the
    // flattening neither stretches nor turns the triangle.
    const json a = {{"x", 0}, {"y", 0}}, b = {{"x", 10}, {"y", 0}}, c = {{"x", 0}, {"y", 10}};
    // In the library's brace syntax, a list made up of pairs that start with a string becomes an
    // object and other lists become arrays. The extra braces around a, b, c therefore matter: they
    // make a list holding one triangle, not a list of three points.
    return {
        {"triangles", {{a, b, c}}},
        {"edges", {{{"from", a}, {"to", b}}, {{"from", b}, {"to", c}}, {{"from", c}, {"to", a}}}},
        {"cutEdges", json::array()},
        {"vertexMap",
         {{{"source", {0, 0, 0}}, {"flat", a}},
          {{"source", {10, 0, 0}}, {"flat", b}},
          {{"source", {0, 10, 0}}, {"flat", c}}}},
        {"debug", {{"cutSegmentCount", 0}}}};
}

// Sets the key beside "patterns", adding it or replacing what is there; a single call changes one
// key, so cases that need two set the second themselves.
json body_with(const char *key, const json &value) {
    json body = {{"patterns", {triangle_answer()}}};
    body[key] = value;
    return body;
}

// Does the same one level down, inside the only pattern, where the key usually replaces a valid
// part of the triangle answer.
json pattern_with(const char *key, const json &value) {
    json pattern = triangle_answer();
    pattern[key] = value;
    return {{"patterns", {pattern}}};
}

TEST(PatternExportRequest, DefaultsAndUnitConversion) {
    // A null title is not refused as "not text"; it gives the default title "pattern".
    const PatternExportRequest mm = read_pattern_export_request(body_with("title", nullptr));
    EXPECT_EQ(mm.format, ExportFormat::pdf);
    EXPECT_FALSE(mm.letter_paper);
    EXPECT_EQ(mm.labels.unit, LengthUnit::mm);
    EXPECT_EQ(mm.labels.title, "pattern");
    EXPECT_DOUBLE_EQ(mm.sheet.seam_allowance, 10.0);
    EXPECT_DOUBLE_EQ(mm.sheet.notch_length, 4.0);
    // The gap follows the allowance: 30 here with an allowance of 10, and 10 further down with
    // none, which fits 10 + 2 × allowance.
    EXPECT_DOUBLE_EQ(mm.sheet.piece_gap, 30.0);
    ASSERT_EQ(mm.answers.size(), 1u);
    EXPECT_EQ(mm.answers[0].triangles.size(), 1u);
    EXPECT_EQ(mm.answers[0].edges.size(), 3u);
    EXPECT_EQ(mm.answers[0].vertex_sources.size(), 3u);
    EXPECT_FALSE(mm.answers[0].dart_answer);
    EXPECT_FALSE(mm.answers[0].grain_direction);

    json body = body_with("unit", "in");
    body["paper"] = "letter";
    body["format"] = "svg";
    // A cut segment count above zero is what turns dart_answer on; the first body had 0 and gave
    // false.
    body["patterns"][0]["debug"]["cutSegmentCount"] = 2;
    body["patterns"][0]["grainDirection"] = {0, 3};
    const PatternExportRequest in = read_pattern_export_request(body);
    EXPECT_EQ(in.format, ExportFormat::svg);
    EXPECT_TRUE(in.letter_paper);
    // The paper stays in millimetres whatever the unit, while the sheet lengths below are divided
    // by 25.4, so 10 mm becomes about 0.394 in.
    EXPECT_DOUBLE_EQ(in.paper.width_mm, gw::kPaperLetter.width_mm);
    EXPECT_NEAR(in.sheet.seam_allowance, 10.0 / 25.4, 1e-12);
    EXPECT_NEAR(in.sheet.notch_length, 4.0 / 25.4, 1e-12);
    EXPECT_NEAR(in.sheet.piece_gap, 30.0 / 25.4, 1e-12);
    EXPECT_TRUE(in.answers[0].dart_answer);
    ASSERT_TRUE(in.answers[0].grain_direction);
    // The direction is normalised: [0, 3] has length 3 and comes back as (0, 1).
    EXPECT_NEAR((*in.answers[0].grain_direction - gw::Vec2(0, 1)).norm(), 0.0, 1e-12);

    // Papercraft: no allowance, and the gap between pieces stays.
    const PatternExportRequest paper = read_pattern_export_request(body_with("seamAllowance", 0));
    // Zero is a valid allowance and must not be taken for a missing one, which would bring back
    // the default of 10.
    EXPECT_EQ(paper.sheet.seam_allowance, 0.0);
    EXPECT_DOUBLE_EQ(paper.sheet.piece_gap, 10.0);
}

TEST(PatternExportRequest, BadFieldsAreRefusedWithTheirOwnMessage) {
    // Messages count patterns from 1, so the pattern at index 0 is reported as pattern 1.
    const std::string bad_triangles =
        "Pattern export pattern 1 triangles must be a list of three points {\"x\", \"y\"} each";
    const std::string bad_vertex_map = "Pattern export pattern 1 vertexMap must be a list of "
                                       "{\"source\": [x, y, z], \"flat\": {\"x\", \"y\"}}";
    struct Case {
        const char *name;
        json body;
        std::string detail;
    };
    const Case cases[] = {
        {"no patterns", json::object(), "Pattern export requires patterns as a non-empty list"},
        {"empty patterns",
         {{"patterns", json::array()}},
         "Pattern export requires patterns as a non-empty list"},
        {"patterns an object",
         {{"patterns", triangle_answer()}},
         "Pattern export requires patterns as a non-empty list"},
        {"a pattern that is a number",
         {{"patterns", {1}}},
         "Pattern export pattern 1 must be an unwrap answer (an object)"},
        {"format", body_with("format", "png"),
         "Pattern export format must be \"pdf\", \"svg\" or \"report\""},
        {"format in capitals", body_with("format", "PDF"),
         "Pattern export format must be \"pdf\", \"svg\" or \"report\""},
        {"paper", body_with("paper", "a3"), "Pattern export paper must be \"a4\" or \"letter\""},
        {"unit", body_with("unit", 25.4), "Pattern export unit must be \"mm\", \"cm\" or \"in\""},
        {"negative allowance", body_with("seamAllowance", -1),
         "Pattern export seamAllowance must be a number from 0 to 100 (mm)"},
        {"allowance as text", body_with("seamAllowance", "10"),
         "Pattern export seamAllowance must be a number from 0 to 100 (mm)"},
        {"allowance too wide in cm",
         [] {
             // The limit is stated in the request's unit: 100 mm is 10 cm, so 10.5 is refused here
             // although 10.5 mm would pass.
             json body = body_with("seamAllowance", 10.5);
             body["unit"] = "cm";
             return body;
         }(),
         "Pattern export seamAllowance must be a number from 0 to 10 (cm)"},
        {"title", body_with("title", json::array()), "Pattern export title must be text"},
        {"model name", body_with("modelName", 3), "Pattern export modelName must be text"},
        {"triangles an object", pattern_with("triangles", {{"x", 1}}), bad_triangles},
        {"a triangle of two points",
         pattern_with("triangles", {{{{"x", 0}, {"y", 0}}, {{"x", 1}, {"y", 0}}}}), bad_triangles},
        {"a point without y",
         pattern_with("triangles", {{{{"x", 0}}, {{"x", 1}, {"y", 0}}, {{"x", 0}, {"y", 1}}}}),
         bad_triangles},
        {"a coordinate as text",
         pattern_with("triangles",
                      {{{{"x", "0"}, {"y", 0}}, {{"x", 1}, {"y", 0}}, {{"x", 0}, {"y", 1}}}}),
         bad_triangles},
        {"an edge without to", pattern_with("edges", {{{"from", {{"x", 0}, {"y", 0}}}}}),
         "Pattern export pattern 1 edges must be a list of {\"from\", \"to\"} points"},
        {"a cut edge as a pair", pattern_with("cutEdges", {{0, 1}}),
         "Pattern export pattern 1 cutEdges must be a list of {\"from\", \"to\"} points"},
        {"a 2-D source",
         pattern_with("vertexMap", {{{"source", {0, 0}}, {"flat", {{"x", 0}, {"y", 0}}}}}),
         bad_vertex_map},
        {"a zero grain", pattern_with("grainDirection", {{"x", 0}, {"y", 0}}),
         "Pattern export pattern 1 grainDirection must be a non-zero {\"x\", \"y\"} or [x, y]"},
        {"a grain of three numbers", pattern_with("grainDirection", {1, 0, 0}),
         "Pattern export pattern 1 grainDirection must be a non-zero {\"x\", \"y\"} or [x, y]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A plain try block is used because the message has to be compared as well as the type;
        // another exception type would leave the loop and fail the test.
        try {
            (void)read_pattern_export_request(c.body);
            ADD_FAILURE() << "accepted";
        } catch (const gw::InputError &error) {
            EXPECT_EQ(error.what(), c.detail);
        }
    }
}

TEST(PatternExportRequest, TextsAreCutOnACharacterAndMadeValid) {
    // The two-byte character starts on the last allowed byte and ends past the limit. Cutting at
    // the limit would leave half of it, so the whole character goes and the title ends one byte
    // short.
    json body = body_with("title", std::string(kMaxLabelBytes - 1, 'a') + "\xc3\xa9" + "tail");
    // The byte 0xFF cannot occur in UTF-8; it is replaced by U+FFFD, the three bytes EF BF BD.
    body["modelName"] = "cap\xff";
    const PatternExportRequest request = read_pattern_export_request(body);
    EXPECT_EQ(request.labels.title, std::string(kMaxLabelBytes - 1, 'a'));
    EXPECT_EQ(request.labels.model_name, "cap\xef\xbf\xbd");
}

TEST(PatternExportLabels, DownloadStems) {
    // Separators become dashes one for one, and those at the ends are dropped: the space and "("
    // give "--", the closing ")" nothing. Letters outside ASCII stay, and a title with nothing
    // left falls back to "pattern".
    const std::pair<const char *, const char *> cases[] = {
        {"Dome (v2)", "Dome--v2"},
        {"../../etc/passwd", "etc-passwd"},
        {"K\xc3\xa4ppi", "K\xc3\xa4ppi"},
        {"\"quoted\"", "quoted"},
        {"...", "pattern"},
        {"", "pattern"},
        {"bad\xff", "bad"},
    };
    for (const auto &[title, stem] : cases)
        EXPECT_EQ(export_file_stem(title), stem) << title;
}

TEST(PatternExportLabels, PieceLabelLines) {
    gw::SheetPiece piece;
    piece.number = 2;
    piece.area = 12.5;
    ExportLabels labels{"Dome", "cap.stl", LengthUnit::cm};
    // With no stretch set the last line shows a dash instead of a number. The area is printed with
    // three decimals as it stands, without conversion to the label's unit.
    EXPECT_EQ(piece_label_lines(piece, labels),
              (std::vector<std::string>{"Piece 2", "Dome / cap.stl", "unit: cm",
                                        "area: 12.500 cm\u00b2", "largest stretch: \u2013"}));
    piece.largest_stretch = 1.04321;
    EXPECT_EQ(piece_label_lines(piece, labels).back(), "largest stretch: 1.043");
}

} // namespace
} // namespace gw::service
