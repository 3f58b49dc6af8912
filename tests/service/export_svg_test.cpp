#include "service/export/pattern_svg.hpp"

#include "export_fixtures.hpp"

#include <gtest/gtest.h>

#include <string>

namespace gw::service {
namespace {

using testing::attribute;
using testing::box_of;
using testing::path_points;

// A 40 × 20 rectangle whose cutting line is 5 wider on every side, with one seam along its
// bottom edge and one notch on it. Sheet bounds are the cutting line's: (−5, −5)–(45, 25).
gw::PatternSheet rectangle_sheet() {
    gw::SheetPiece piece;
    piece.number = 1;
    piece.stitch.outer = {{0, 0}, {40, 0}, {40, 20}, {0, 20}};
    piece.cut = {{{{-5, -5}, {45, -5}, {45, 25}, {-5, 25}}, {}}};
    piece.seam_lines = {{{0, 0}, {40, 0}}};
    piece.notches = {{{20, 0}, {20, -4}, 1}};
    piece.grain = {gw::Vec2(5, 10), gw::Vec2(35, 10)};
    piece.label_at = {20, 10};
    piece.area = 800;
    piece.bounds = {-5, -5, 45, 25};
    gw::PatternSheet sheet;
    sheet.pieces = {piece};
    sheet.bounds = piece.bounds;
    return sheet;
}

TEST(PatternSvg, TrueSizeInTheModelUnitWithYUp) {
    const gw::PatternSheet sheet = rectangle_sheet();
    const std::string svg = pattern_svg(sheet, {"Cap", "", LengthUnit::mm});
    const auto root = svg.find("<svg ");
    // 50 × 30 of sheet plus a 5 mm margin on each side.
    EXPECT_EQ(attribute(svg, root, "width"), "60.000mm");
    EXPECT_EQ(attribute(svg, root, "height"), "40.000mm");
    EXPECT_EQ(attribute(svg, root, "viewBox"), "0 0 60.000 40.000");

    const auto cut = box_of(path_points(svg, "cut"));
    EXPECT_DOUBLE_EQ(cut[2] - cut[0], 50.0);
    EXPECT_DOUBLE_EQ(cut[3] - cut[1], 30.0);
    EXPECT_DOUBLE_EQ(cut[0], 5.0);
    EXPECT_DOUBLE_EQ(cut[1], 5.0);
    // The seam is the sheet's bottom edge (y = 0): near the bottom of the drawing in SVG.
    const auto seam = box_of(path_points(svg, "seam"));
    EXPECT_DOUBLE_EQ(seam[1], 30.0);
    EXPECT_DOUBLE_EQ(seam[3], 30.0);

    // The same sheet in cm: the unit is carried, the numbers stay the model's.
    const std::string in_cm = pattern_svg(sheet, {"Cap", "", LengthUnit::cm});
    EXPECT_EQ(attribute(in_cm, in_cm.find("<svg "), "width"), "51.0000cm");
    EXPECT_EQ(in_cm, pattern_svg(sheet, {"Cap", "", LengthUnit::cm})) << "not deterministic";
}

TEST(PatternSvg, PieceGroupHoldsItsClassedParts) {
    gw::PatternSheet sheet = rectangle_sheet();
    sheet.pieces[0].dart_lines = {{{10, 20}, {12, 15}, {14, 20}}};
    const std::string svg = pattern_svg(sheet, {"A & <B>", "cap\"s.stl", LengthUnit::mm});
    const auto group = svg.find("<g class=\"piece\" id=\"piece-1\">");
    ASSERT_NE(group, std::string::npos);
    for (const char *part :
         {"<path class=\"cut\" fill-rule=\"evenodd\"", "<path class=\"stitch\"",
          "<path class=\"seam\"", "<path class=\"dart\"", "<g class=\"notches\">",
          "<line class=\"notch\"", "<line class=\"grain\"", "<text class=\"label\""})
        EXPECT_GT(svg.find(part, group), group) << part;
    EXPECT_NE(svg.find("data-seam=\"1\""), std::string::npos);
    EXPECT_NE(svg.find("marker-end=\"url(#grain-arrow)\""), std::string::npos);
    EXPECT_NE(svg.find(">A &amp; &lt;B&gt; / cap&quot;s.stl</tspan>"), std::string::npos);
    EXPECT_EQ(svg.find("<B>"), std::string::npos);
    // Stroke widths are in the unit: 0.4 mm is 0.04 in a cm sheet.
    const std::string in_cm = pattern_svg(sheet, {"x", "", LengthUnit::cm});
    EXPECT_NE(in_cm.find(".cut{fill:none;stroke:#000;stroke-width:0.0400}"), std::string::npos);
}

} // namespace
} // namespace gw::service
