#include "pattern/pattern_sheet.hpp"

#include "core/tolerance.hpp"

#include <algorithm>
#include <cmath>

namespace gw {

namespace {

// A length that is not a finite non-negative number counts as 0.
double length_or_zero(double value) { return std::isfinite(value) && value > 0.0 ? value : 0.0; }

// More tiles than this along one side is not a print; the count stops here.
constexpr double kMaxTilesPerSide = 1e6;

// The fewest tiles of `content` that cover `length` when neighbours share `overlap`.
int tiles_for(double length, double content, double overlap) {
    const double step = content - overlap;
    if (length <= content + kPageFitSlackMm || !(step > 0.0))
        return 1;
    return 1 + static_cast<int>(std::min(std::ceil((length - content - kPageFitSlackMm) / step),
                                         kMaxTilesPerSide));
}

} // namespace

Vec2 PageTiling::tile_origin_mm(int row, int column) const {
    return {column * (content_width_mm - overlap_mm), row * (content_height_mm - overlap_mm)};
}

PageTiling tile_pages(double sheet_width_mm, double sheet_height_mm, PaperSize paper,
                      double margin_mm, double overlap_mm, double label_band_mm) {
    PageTiling tiling;
    tiling.margin_mm = length_or_zero(margin_mm);
    tiling.overlap_mm = length_or_zero(overlap_mm);
    tiling.content_width_mm = length_or_zero(paper.width_mm - 2.0 * tiling.margin_mm);
    tiling.content_height_mm =
        length_or_zero(paper.height_mm - 2.0 * tiling.margin_mm - length_or_zero(label_band_mm));
    tiling.columns =
        tiles_for(length_or_zero(sheet_width_mm), tiling.content_width_mm, tiling.overlap_mm);
    tiling.rows =
        tiles_for(length_or_zero(sheet_height_mm), tiling.content_height_mm, tiling.overlap_mm);
    return tiling;
}

} // namespace gw
