#pragma once
/// A pattern sheet as a PDF of printable pages: a cover, then the sheet at true size tiled
/// onto A4 or US Letter pages.

#include "pattern/pattern_sheet.hpp"
#include "service/export/pattern_labels.hpp"

#include <string>

namespace gw::service {

/// How the sheet is printed.
struct PdfPageOptions {
    gw::PaperSize paper = gw::kPaperA4;
    bool letter = false; ///< US Letter: the test square is 4 in instead of 10 cm
};

/// Most pages a sheet may be tiled onto (a wrong unit would otherwise ask for thousands).
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// Fuzzing: under the sanitizers every page costs milliseconds, and inputs drift towards sheets
// of a few hundred pages; a low ceiling keeps them cheap and reaches the refusal sooner.
inline constexpr int kMaxTilePages = 24;
#else
inline constexpr int kMaxTilePages = 400;
#endif

/// Side of the test square on every page, in millimetres: 100 on A4, 101.6 (4 in) on Letter.
double test_square_mm(const PdfPageOptions &options);

/// The PDF bytes of `sheet` (coordinates in `labels.unit`, 1 mm = 72/25.4 pt). Page 1 is the
/// cover: title, unit, piece count, an assembly map (the sheet scaled down with the page grid
/// and each page's label) and the seam report table (seam, kind, pieces, both lengths,
/// mismatch), continued on further cover pages when long. The tiles follow row by row, laid
/// out by `gw::tile_pages` (10 mm margins and overlap, an 8 mm label band): each carries its
/// label (row letter, column number: "B3"), its neighbours' labels at the matching edges, the
/// content frame and dashed overlap marks where a neighbour's content starts or ends, and the
/// pieces: cutting line solid, stitching line dashed, seams red, darts green, notches, grain
/// line with arrow heads and labels. Every page has the test square in blue with its caption
/// and "Print at 100% / Actual size": on the cover at the bottom left, on a tile in the first
/// corner of bottom left, bottom right, top left, top right that no piece covers (bottom left
/// when every corner is covered).
/// Throws gw::InputError when the sheet needs more than `kMaxTilePages` tiles; a sheet without
/// pieces gives the cover and one empty tile.
std::string pattern_pdf(const gw::PatternSheet &sheet, const ExportLabels &labels,
                        const PdfPageOptions &options);

/// A page's label: the row as letters (0 → "A", 25 → "Z", 26 → "AA") and the column from 1.
std::string page_label(int row, int column);

} // namespace gw::service
