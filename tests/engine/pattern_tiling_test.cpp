// Cutting a pattern sheet into printed pages.

#include "pattern/pattern_sheet.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace gw {
namespace {

TEST(PageTiling, FewestPagesThatCoverTheSheet) {
    // A4 with 10 mm margins and an 8 mm label band prints 190 × 269 mm per page; neighbours
    // share 10 mm, so each further page adds 180 × 259 mm. Letter prints 195.9 × 251.4 mm.
    struct Case {
        double width, height;
        PaperSize paper;
        int columns, rows;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {100, 100, kPaperA4, 1, 1},     {190, 269, kPaperA4, 1, 1},
        {190.5, 269, kPaperA4, 2, 1},   {370, 528, kPaperA4, 2, 2},
        {370.5, 528.5, kPaperA4, 3, 3}, {0, 0, kPaperA4, 1, 1},
        {nan, -5, kPaperA4, 1, 1},      {195.9, 251.4, kPaperLetter, 1, 1},
        {196, 252, kPaperLetter, 2, 2}, {1000, 1000, kPaperA4, 6, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " × " << c.height);
        const PageTiling t = tile_pages(c.width, c.height, c.paper);
        EXPECT_EQ(t.columns, c.columns);
        EXPECT_EQ(t.rows, c.rows);
        EXPECT_NEAR(t.content_width_mm, c.paper.width_mm - 20.0, 1e-12);
        EXPECT_NEAR(t.content_height_mm, c.paper.height_mm - 28.0, 1e-12);
    }
}

TEST(PageTiling, TileOriginsStepByThePrintedSizeLessTheOverlap) {
    const PageTiling t = tile_pages(500, 500, kPaperA4, 12.0, 6.0, 0.0);
    EXPECT_DOUBLE_EQ(t.content_width_mm, 186.0);
    EXPECT_DOUBLE_EQ(t.content_height_mm, 273.0);
    EXPECT_EQ(t.tile_origin_mm(0, 0), Vec2(0, 0));
    EXPECT_EQ(t.tile_origin_mm(1, 2), Vec2(2 * 180.0, 267.0));
    // The last tile reaches the sheet's far edge.
    EXPECT_GE(t.tile_origin_mm(t.rows - 1, t.columns - 1).x() + t.content_width_mm, 500.0);
    EXPECT_GE(t.tile_origin_mm(t.rows - 1, t.columns - 1).y() + t.content_height_mm, 500.0);
    // A printed width no larger than the overlap gives one column rather than endless ones.
    const PageTiling cramped = tile_pages(500, 500, kPaperA4, 100.0, 10.0, 8.0);
    EXPECT_DOUBLE_EQ(cramped.content_width_mm, 10.0);
    EXPECT_EQ(cramped.columns, 1);
    EXPECT_EQ(cramped.rows, 7);
}

} // namespace
} // namespace gw
