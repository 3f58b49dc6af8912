// The only unit that speaks cairo. Every page is drawn in millimetres (one scale per page), with
// the origin at the paper's top-left corner and y downwards; the sheet's y points up.

#include "service/export/pattern_pdf.hpp"

#include "text/utf8_text.hpp"

#include "core/errors.hpp"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>

// Fontconfig (under cairo's text) keeps its font caches for the life of the process; they are
// not leaks of ours. LeakSanitizer reads this hook in sanitizer builds of every program that
// draws a pattern; elsewhere it is never called.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace gw::service {

namespace {

// A PDF point is 1/72 inch and an inch is 25.4 mm, so a page 210 mm wide is about 595.28 points
// wide.
constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr double kMarginMm = 10.0;
// Neighbouring pages share this strip for gluing, so each further page adds only its content size
// less 10 mm.
constexpr double kOverlapMm = 10.0;
// Height kept free above the content of a tile page for its label line; it lowers the content's
// top edge to 18 mm from the paper's top.
constexpr double kLabelBandMm = 8.0;
// Clear paper around the sheet, so no cutting line runs along the first page's frame.
constexpr double kSheetPaddingMm = 5.0;

// Stroke widths, dashes and font sizes are in page millimetres and are never multiplied by the
// sheet's unit scale, so lines look the same for a model in mm or in inches.
constexpr double kCutStrokeMm = 0.4;
constexpr double kLineStrokeMm = 0.3;
constexpr double kThinStrokeMm = 0.2;
constexpr double kDashMm = 2.0;
constexpr double kArrowMm = 3.0;
constexpr double kLabelFontMm = 3.0;
constexpr double kTestSquareStrokeMm = 0.6;

struct Rgb {
    double r, g, b;
};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kStitchGrey{0.33, 0.33, 0.33};
constexpr Rgb kMarkGrey{0.6, 0.6, 0.6};
constexpr Rgb kSeamRed{0.75, 0.22, 0.17};
constexpr Rgb kDartGreen{0.12, 0.52, 0.29};
// Only the test square is drawn in pure blue, so it can be found on a rendered page.
constexpr Rgb kTestSquareBlue{0, 0, 1};

// These two deleters let unique_ptr hold cairo's handles, so they are released on every path out,
// including an exception in the middle of a page.
struct SurfaceDeleter {
    void operator()(cairo_surface_t *surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t *cr) const { cairo_destroy(cr); }
};

// cairo calls this with each chunk of the PDF it produces. The closure is the string given when
// the surface was made, so that string must stay at its address until the surface is gone.
cairo_status_t append_bytes(void *closure, const unsigned char *data, unsigned int length) {
    static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

void set_colour(cairo_t *cr, Rgb colour) { cairo_set_source_rgb(cr, colour.r, colour.g, colour.b); }

// Draws the path built so far and uses it up, so callers gather all lines of one style and call
// this once. The dash is set in both branches because cairo keeps it between strokes: a solid line
// after a dashed one would otherwise come out dashed.
void stroke_with(cairo_t *cr, Rgb colour, double width_mm, bool dashed = false) {
    set_colour(cr, colour);
    cairo_set_line_width(cr, width_mm);
    if (dashed) {
        const double dash = kDashMm;
        cairo_set_dash(cr, &dash, 1, 0.0);
    } else {
        cairo_set_dash(cr, nullptr, 0, 0.0);
    }
    cairo_stroke(cr);
}

// `y` is the baseline and `align` the share of the text's width that lies left of `x`: 0 starts
// there, 0.5 centres, 1 ends there. Text 10 mm wide at x = 100 begins at 100, 95 or 90.
void show_text(cairo_t *cr, double x, double y, double size_mm, const std::string &text,
               bool bold = false, double align = 0.0) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size_mm);
    cairo_text_extents_t extents;
    // Measured only after face and size are set, since the extents depend on both.
    cairo_text_extents(cr, text.c_str(), &extents);
    cairo_move_to(cr, x - align * extents.x_advance, y);
    cairo_show_text(cr, text.c_str());
}

// Centred text on a white halo, legible where it crosses the grain line or a seam.
void haloed_text(cairo_t *cr, double x, double y, double size_mm, const std::string &text,
                 bool bold) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size_mm);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    cairo_move_to(cr, x - extents.x_advance / 2, y);
    // The letters become a path so that one outline serves twice: stroked wide in white, kept by
    // the preserving stroke, then filled in black. At 3 mm text the stroke is 0.9 mm wide, so 0.45
    // mm of white shows around each letter. Filling first would let the halo eat into the letters.
    cairo_text_path(cr, text.c_str());
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, size_mm * 0.3);
    cairo_set_dash(cr, nullptr, 0, 0.0);
    cairo_stroke_preserve(cr);
    set_colour(cr, kBlack);
    cairo_fill(cr);
}

// Sheet coordinates (model unit, y up) to page millimetres: scale, flip, then move.
struct SheetToPage {
    double scale = 1.0; // page mm per model unit
    double left = 0.0;  // sheet x at page x = origin_x
    double top = 0.0;   // sheet y at page y = origin_y
    double origin_x = 0.0;
    double origin_y = 0.0;

    // With scale 10 (a model in cm), left 2, top 8 and origin (10, 18), the point (3, 7) lands at
    // (20, 28): one unit right of the left edge and one below the top.
    gw::Vec2 operator()(const gw::Vec2 &p) const {
        return {origin_x + (p.x() - left) * scale, origin_y + (top - p.y()) * scale};
    }
};

// Only adds to the current path and draws nothing. Each call begins with its own move, so several
// rings can be gathered before one stroke or fill; an empty list adds nothing.
void ring_path(cairo_t *cr, const SheetToPage &to_page, const std::vector<gw::Vec2> &points,
               bool closed) {
    for (std::size_t i = 0; i < points.size(); ++i) {
        const gw::Vec2 p = to_page(points[i]);
        if (i == 0)
            cairo_move_to(cr, p.x(), p.y());
        else
            cairo_line_to(cr, p.x(), p.y());
    }
    if (closed && !points.empty())
        cairo_close_path(cr);
}

// Holes are separate closed rings in the same path: a stroke outlines them like the outer ring,
// and an even-odd fill leaves them open.
void polygon_path(cairo_t *cr, const SheetToPage &to_page, const gw::FlatPolygon &polygon) {
    ring_path(cr, to_page, polygon.outer, true);
    for (const auto &hole : polygon.holes)
        ring_path(cr, to_page, hole, true);
}

// Works on page points, not sheet points, so the head is 3 mm long and 2 mm wide at its base
// whatever the model's unit. When both points coincide there is no direction to normalise, and
// nothing is drawn.
void arrow_head(cairo_t *cr, const gw::Vec2 &tip, const gw::Vec2 &from) {
    const gw::Vec2 along = tip - from;
    const double length = along.norm();
    if (length == 0.0)
        return;
    const gw::Vec2 unit = along / length;
    const gw::Vec2 side(-unit.y(), unit.x());
    const gw::Vec2 back = tip - unit * kArrowMm;
    const gw::Vec2 a = back + side * (kArrowMm / 3);
    const gw::Vec2 b = back - side * (kArrowMm / 3);
    cairo_move_to(cr, tip.x(), tip.y());
    cairo_line_to(cr, a.x(), a.y());
    cairo_line_to(cr, b.x(), b.y());
    cairo_close_path(cr);
    set_colour(cr, kBlack);
    cairo_fill(cr);
}

// Later strokes cover earlier ones, so the order is the stacking: cutting line, stitch line,
// seams, darts, notches, grain and, on top, the label with its halo. `to_page` alone decides where
// the piece lands; the caller clips what falls outside the page.
void draw_piece(cairo_t *cr, const SheetToPage &to_page, const gw::SheetPiece &piece,
                const ExportLabels &labels) {
    for (const gw::FlatPolygon &polygon : piece.cut)
        polygon_path(cr, to_page, polygon);
    stroke_with(cr, kBlack, kCutStrokeMm);
    polygon_path(cr, to_page, piece.stitch);
    stroke_with(cr, kStitchGrey, kLineStrokeMm, true);
    for (const auto &chain : piece.seam_lines)
        ring_path(cr, to_page, chain, false);
    stroke_with(cr, kSeamRed, kLineStrokeMm);
    for (const auto &chain : piece.dart_lines)
        ring_path(cr, to_page, chain, false);
    stroke_with(cr, kDartGreen, kLineStrokeMm);
    for (const gw::Notch &notch : piece.notches) {
        const gw::Vec2 from = to_page(notch.from);
        const gw::Vec2 to = to_page(notch.to);
        cairo_move_to(cr, from.x(), from.y());
        cairo_line_to(cr, to.x(), to.y());
    }
    stroke_with(cr, kBlack, kCutStrokeMm);
    // A second pass puts the numbers over all notch strokes of the piece. A notch whose seam
    // number is zero or less gets its stroke but no number.
    for (const gw::Notch &notch : piece.notches) {
        if (notch.seam_number <= 0)
            continue;
        const gw::Vec2 to = to_page(notch.to);
        set_colour(cr, kSeamRed);
        show_text(cr, to.x(), to.y(), kLabelFontMm * 0.7, std::to_string(notch.seam_number));
    }
    const gw::Vec2 grain_from = to_page(piece.grain[0]);
    const gw::Vec2 grain_to = to_page(piece.grain[1]);
    cairo_move_to(cr, grain_from.x(), grain_from.y());
    cairo_line_to(cr, grain_to.x(), grain_to.y());
    stroke_with(cr, kBlack, kLineStrokeMm);
    arrow_head(cr, grain_to, grain_from);
    // The same function with its points swapped gives the grain line a head at each end.
    arrow_head(cr, grain_from, grain_to);

    const std::vector<std::string> lines = piece_label_lines(piece, labels);
    const gw::Vec2 anchor = to_page(piece.label_at);
    const double line_height = kLabelFontMm * 1.3;
    // The first baseline is raised by half the block's height so that the lines sit evenly about
    // the anchor. Five lines at 3.9 mm start 7.8 mm above it and end 7.8 mm below it.
    double y = anchor.y() - line_height * (static_cast<double>(lines.size()) - 1) / 2;
    for (std::size_t i = 0; i < lines.size(); ++i, y += line_height)
        haloed_text(cr, anchor.x(), y, kLabelFontMm, lines[i], i == 0);
}

// The padding counts on both sides: 300 units in mm give 310 mm. The page count, the tiling and
// the cover map all take their size from here, so they agree on it.
double padded_size_mm(double extent, double mm_per_unit) {
    return extent * mm_per_unit + 2 * kSheetPaddingMm;
}

// `bounds` is min x, min y, max x, max y in sheet units. Because y flips on the page, the corner
// with the largest y becomes the top-left one. Touching edges count as overlap, so a piece lying
// exactly on the frame is still drawn.
bool overlaps(const std::array<double, 4> &bounds, const SheetToPage &to_page, double x0, double y0,
              double x1, double y1) {
    const gw::Vec2 a = to_page({bounds[0], bounds[3]});
    const gw::Vec2 b = to_page({bounds[2], bounds[1]});
    return a.x() <= x1 && b.x() >= x0 && a.y() <= y1 && b.y() >= y0;
}

// Whether the square of `side` with top-left corner `at` (page mm) is clear of the pieces'
// cutting lines, judged on a grid of points about 1 cm apart: a placement preference, so a
// sliver between two grid points may go unseen.
bool clear_of_pieces(cairo_t *cr, const std::vector<const gw::SheetPiece *> &pieces,
                     const SheetToPage &to_page, const gw::Vec2 &at, double side) {
    // cairo serves here as a point-in-shape test and nothing is painted. The path is emptied
    // before and after, so no earlier line is tested and none of these outlines slips into the
    // next stroke.
    cairo_new_path(cr);
    for (const gw::SheetPiece *piece : pieces)
        for (const gw::FlatPolygon &polygon : piece->cut)
            polygon_path(cr, to_page, polygon);
    // With the even-odd rule the inside of a hole is not filled, so a square that fits into a hole
    // counts as clear.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    // Ten steps give 11 by 11 points including the edges, 10 mm apart for a 100 mm square. Both
    // loops stop at the first point that is covered.
    constexpr int kSteps = 10;
    bool clear = true;
    for (int i = 0; i <= kSteps && clear; ++i)
        for (int j = 0; j <= kSteps && clear; ++j)
            clear = !cairo_in_fill(cr, at.x() + side * i / kSteps, at.y() + side * j / kSteps);
    cairo_new_path(cr);
    return clear;
}

// Owns the cairo surface and context of one document. The caller draws through cr(), closes each
// page with end_page() and calls finish() once at the end. cairo holds the address of bytes_, so
// the object has to stay where it was built.
class PdfPages {
public:
    PdfPages(const PdfPageOptions &options, const ExportLabels &labels) : options_(options) {
        surface_.reset(cairo_pdf_surface_create_for_stream(append_bytes, &bytes_,
                                                           options.paper.width_mm * kPointsPerMm,
                                                           options.paper.height_mm * kPointsPerMm));
        cairo_pdf_surface_set_metadata(surface_.get(), CAIRO_PDF_METADATA_TITLE,
                                       labels.title.c_str());
        cairo_pdf_surface_set_metadata(surface_.get(), CAIRO_PDF_METADATA_CREATOR, "Gorewright");
        cr_.reset(cairo_create(surface_.get()));
        // The surface is sized in points, but this scale lets all drawing code work in
        // millimetres. It is set once, since showing a page does not reset the context's
        // transformation.
        cairo_scale(cr_.get(), kPointsPerMm, kPointsPerMm);
        cairo_set_line_join(cr_.get(), CAIRO_LINE_JOIN_MITER);
    }

    cairo_t *cr() { return cr_.get(); }
    double width() const { return options_.paper.width_mm; }
    double height() const { return options_.paper.height_mm; }

    // Every page ends with its test square, drawn last so nothing covers it; at the bottom-left
    // corner of the printable area unless `at` (its top-left corner) says otherwise.
    void end_page(std::optional<gw::Vec2> at = std::nullopt) {
        draw_test_square(at.value_or(test_square_at()));
        cairo_show_page(cr_.get());
    }

    // The context goes first, then finishing the surface sends the last bytes to bytes_. A surface
    // keeps its error, so one check here also catches a failure from an earlier page; the status
    // must be read before the surface is released. Nothing can be drawn afterwards, as both
    // handles are gone.
    std::string finish() {
        cr_.reset();
        cairo_surface_finish(surface_.get());
        const cairo_status_t status = cairo_surface_status(surface_.get());
        surface_.reset();
        if (status != CAIRO_STATUS_SUCCESS)
            throw std::runtime_error(std::string("cairo: ") + cairo_status_to_string(status));
        return std::move(bytes_);
    }

    // The square's top-left corner: the bottom-left corner of the printable area.
    gw::Vec2 test_square_at() const {
        // On a page 297 mm high with a 100 mm square the corner is at (10, 187), so the square
        // ends at the bottom margin.
        return {kMarginMm, height() - kMarginMm - test_square_mm(options_)};
    }

private:
    void draw_test_square(const gw::Vec2 &at) {
        cairo_t *cr = cr_.get();
        const double side = test_square_mm(options_);
        cairo_rectangle(cr, at.x(), at.y(), side, side);
        stroke_with(cr, kTestSquareBlue, kTestSquareStrokeMm);
        set_colour(cr, kTestSquareBlue);
        const std::string caption = options_.letter ? "4 in test square" : "10 cm test square";
        show_text(cr, at.x() + 3, at.y() + 6, 3.5, caption, true);
        show_text(cr, at.x() + 3, at.y() + 11, 3.0, "Print at 100% / Actual size");
    }

    PdfPageOptions options_;
    // Declared before the handles and so destroyed after them: when an exception skips finish(),
    // releasing the surface can still write its remaining bytes into a living string.
    std::string bytes_;
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface_;
    std::unique_ptr<cairo_t, ContextDeleter> cr_;
};

// 1.5 becomes "1.50 %". A number too long for the buffer is cut by snprintf, not written past its
// end.
std::string format_mismatch(double percent) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %%", percent);
    return text;
}

// Draws the cover, and as many further pages as the seam table takes. `y` is the running baseline
// that each block moves down, so an added line pushes the map and the table along. The last page
// is closed here, and the caller can start on the tiles at once.
void draw_cover(PdfPages &pages, const gw::PatternSheet &sheet, const ExportLabels &labels,
                const gw::PageTiling &tiling, double mm_per_unit, const PdfPageOptions &options) {
    cairo_t *cr = pages.cr();
    const char *unit = unit_name(labels.unit);
    double y = kMarginMm + 8;
    set_colour(cr, kBlack);
    show_text(cr, kMarginMm, y, 8.0, labels.title, true);
    y += 7;
    std::string about = "Unit: " + std::string(unit) +
                        "    Pieces: " + std::to_string(sheet.pieces.size()) +
                        "    Pages: " + std::to_string(tiling.rows * tiling.columns) + " (" +
                        std::to_string(tiling.rows) + " rows x " + std::to_string(tiling.columns) +
                        " columns, " + (options.letter ? "US Letter" : "A4") + ")";
    if (!labels.model_name.empty())
        about = "Model: " + labels.model_name + "    " + about;
    show_text(cr, kMarginMm, y, 3.5, about);
    y += 5;
    show_text(cr, kMarginMm, y, 3.5,
              "Print at 100% / Actual size; check the test square before cutting.", true);
    y += 5;

    // What the unwrap warned of, before anything is cut.
    constexpr std::size_t kMostLines = 10;
    // All warnings are gathered before any is printed, since the count decides about the closing
    // line: 13 of them give ten lines and "and 3 more".
    std::vector<std::string> lines;
    for (const gw::SheetPiece &piece : sheet.pieces)
        for (const std::string &warning : piece.warnings) {
            constexpr std::size_t kLongestLine = 110; // what fits across the page
            std::string line = "Piece " + std::to_string(piece.number) + ": " + warning;
            // size() counts bytes, so text with accents is cut after fewer letters. The three dots
            // are taken off the prefix, which keeps the line within 110 bytes.
            if (line.size() > kLongestLine)
                line = gw::utf8_prefix(line, kLongestLine - 3) + "...";
            lines.push_back(std::move(line));
        }
    if (!lines.empty()) {
        cairo_set_source_rgb(cr, 0.75, 0.1, 0.1);
        show_text(cr, kMarginMm, y, 3.5, "Check before cutting:", true);
        y += 4.5;
        for (std::size_t i = 0; i < lines.size() && i < kMostLines; ++i) {
            show_text(cr, kMarginMm + 2, y, 3.0, lines[i]);
            y += 4;
        }
        if (lines.size() > kMostLines) {
            show_text(cr, kMarginMm + 2, y, 3.0,
                      "and " + std::to_string(lines.size() - kMostLines) + " more");
            y += 4;
        }
        set_colour(cr, kBlack);
        y += 1;
    }

    // Assembly map: the whole sheet scaled into a box, with the page grid over it.
    const double map_width = pages.width() - 2 * kMarginMm;
    const double map_height_limit = 85.0;
    const double sheet_width_mm = padded_size_mm(sheet.bounds[2] - sheet.bounds[0], mm_per_unit);
    const double sheet_height_mm = padded_size_mm(sheet.bounds[3] - sheet.bounds[1], mm_per_unit);
    // Width covered by the joined pages, with shared strips counted once: three columns of 190 mm
    // with 10 mm overlaps cover 570 - 20 = 550 mm.
    const double covered_width =
        tiling.columns * tiling.content_width_mm - (tiling.columns - 1) * kOverlapMm;
    const double covered_height =
        tiling.rows * tiling.content_height_mm - (tiling.rows - 1) * kOverlapMm;
    // One scale for both directions keeps the shapes true, and the smaller one makes both fit.
    // Pages covering 550 by 500 mm in a box of 190 by 85 mm allow 0.345 and 0.17, so 0.17 is used.
    const double map_scale = std::min(map_width / std::max(covered_width, sheet_width_mm),
                                      map_height_limit / std::max(covered_height, sheet_height_mm));
    show_text(cr, kMarginMm, y + 4, 4.0, "Assembly map", true);
    const double map_top = y + 7;
    // The padding is shrunk by the map's scale as well; otherwise the pieces would sit out of
    // place against the page grid drawn from the same corner.
    SheetToPage to_map{map_scale * mm_per_unit, sheet.bounds[0], sheet.bounds[3],
                       kMarginMm + kSheetPaddingMm * map_scale,
                       map_top + kSheetPaddingMm * map_scale};
    for (const gw::SheetPiece &piece : sheet.pieces) {
        for (const gw::FlatPolygon &polygon : piece.cut)
            polygon_path(cr, to_map, polygon);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
        // The preserving fill keeps the path, so the outline can be stroked without building it
        // again.
        cairo_fill_preserve(cr);
        stroke_with(cr, kBlack, kThinStrokeMm);
        const gw::Vec2 at = to_map(piece.label_at);
        set_colour(cr, kBlack);
        show_text(cr, at.x(), at.y(), 3.0, std::to_string(piece.number), true, 0.5);
    }
    // Drawn after the pieces so that their grey does not hide the grid. The frames include the
    // overlap, so neighbours cross by the shared strip, as the sheets of paper do.
    for (int row = 0; row < tiling.rows; ++row) {
        for (int column = 0; column < tiling.columns; ++column) {
            const gw::Vec2 origin = tiling.tile_origin_mm(row, column);
            const double x = kMarginMm + origin.x() * map_scale;
            const double top = map_top + origin.y() * map_scale;
            cairo_rectangle(cr, x, top, tiling.content_width_mm * map_scale,
                            tiling.content_height_mm * map_scale);
            stroke_with(cr, kMarkGrey, kThinStrokeMm, true);
            set_colour(cr, kStitchGrey);
            show_text(cr, x + 1, top + 3.5, 3.0, page_label(row, column));
        }
    }
    // The table starts below the pages or the padded sheet, whichever reaches further down.
    y = map_top + std::max(covered_height, sheet_height_mm) * map_scale + 8;

    // Seam report, continued on further pages above the test square when long.
    // A pattern unwrapped with its seams at model length also gives each one's length there.
    const bool on_model = std::any_of(sheet.seams.begin(), sheet.seams.end(),
                                      [](const gw::SeamReportRow &row) { return row.length_3d; });
    const std::size_t column_count = on_model ? 7 : 6;
    // Left edges of the columns in mm from the margin. The entry after the last column in use is
    // where the heading's rule ends: 158 for six columns, 188 for seven.
    const double columns_at[] = {0, 16, 32, 56, 90, 124, 158, 188};
    const double *table_end = on_model ? &columns_at[7] : &columns_at[6];
    const char *headings[] = {"Seam",     "Kind",     "Pieces",  "Length A",
                              "Length B", "Mismatch", "On model"};
    const double row_height = 5.0;
    // Lowest baseline a row may have, 4 mm above the test square that end_page puts in its usual
    // corner.
    const double bottom = pages.test_square_at().y() - 4;
    // Captures `y` by reference and moves it on by 11 mm in all, so the same lambda serves the
    // cover and each continuation page.
    auto heading = [&] {
        set_colour(cr, kBlack);
        show_text(cr, kMarginMm, y, 4.0, "Seam report (lengths in " + std::string(unit) + ")",
                  true);
        y += row_height + 1;
        for (std::size_t i = 0; i < column_count; ++i)
            show_text(cr, kMarginMm + columns_at[i], y, 3.2, headings[i], true);
        cairo_move_to(cr, kMarginMm, y + 1.5);
        cairo_line_to(cr, kMarginMm + *table_end, y + 1.5);
        stroke_with(cr, kBlack, kThinStrokeMm);
        y += row_height;
    };
    heading();
    if (sheet.seams.empty()) {
        show_text(cr, kMarginMm, y, 3.2, "No seams or darts.");
    }
    for (const gw::SeamReportRow &row : sheet.seams) {
        // Tested before the row is drawn. A new page starts again at 18 mm and repeats the
        // heading, which puts its first row at 29 mm.
        if (y > bottom) {
            pages.end_page();
            y = kMarginMm + 8;
            heading();
        }
        // In the same order as `headings`. The seventh cell is always made but printed only when
        // column_count is 7; a row without a length on the model then shows "-".
        const std::string cells[] = {
            std::to_string(row.seam_number),
            row.dart ? "dart" : "seam",
            std::to_string(row.piece_a) + " - " + std::to_string(row.piece_b),
            format_length(row.length_a, labels.unit),
            format_length(row.length_b, labels.unit),
            format_mismatch(row.mismatch_percent),
            row.length_3d ? format_length(*row.length_3d, labels.unit) : std::string("-"),
        };
        set_colour(cr, row.dart ? kDartGreen : kBlack);
        for (std::size_t i = 0; i < column_count; ++i)
            show_text(cr, kMarginMm + columns_at[i], y, 3.2, cells[i]);
        y += row_height;
    }
    pages.end_page();
}

// Draws one page of the pattern at full size: frame and labels first, then the pieces clipped to
// the frame, and the test square last. The corner for the square has to be chosen from the pieces
// on this page, so they are listed before either is drawn.
void draw_tile(PdfPages &pages, const gw::PatternSheet &sheet, const ExportLabels &labels,
               const PdfPageOptions &options, const gw::PageTiling &tiling, double mm_per_unit,
               int row, int column) {
    cairo_t *cr = pages.cr();
    const double x0 = kMarginMm;
    const double y0 = kMarginMm + kLabelBandMm;
    const double x1 = x0 + tiling.content_width_mm;
    const double y1 = y0 + tiling.content_height_mm;
    // Where this page's content begins within the padded sheet, in millimetres from the sheet's
    // top-left corner.
    const gw::Vec2 origin = tiling.tile_origin_mm(row, column);

    // Label band: this page's label, the title and the page's place.
    set_colour(cr, kBlack);
    show_text(cr, x0, kMarginMm + 5.5, 6.0, page_label(row, column), true);
    show_text(cr, x0 + 18, kMarginMm + 5.5, 3.2,
              labels.title + "  |  row " + std::to_string(row + 1) + " of " +
                  std::to_string(tiling.rows) + ", column " + std::to_string(column + 1) + " of " +
                  std::to_string(tiling.columns) + "  |  Print at 100% / Actual size");

    // Content frame and overlap marks: a neighbour's content starts (or ends) one overlap in.
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    stroke_with(cr, kMarkGrey, kThinStrokeMm);
    // The outer pages have no neighbour on that side and get no mark there. The strip right of
    // this line appears again on the next page, left of that page's own mark.
    if (column + 1 < tiling.columns) {
        cairo_move_to(cr, x1 - kOverlapMm, y0);
        cairo_line_to(cr, x1 - kOverlapMm, y1);
    }
    if (column > 0) {
        cairo_move_to(cr, x0 + kOverlapMm, y0);
        cairo_line_to(cr, x0 + kOverlapMm, y1);
    }
    if (row + 1 < tiling.rows) {
        cairo_move_to(cr, x0, y1 - kOverlapMm);
        cairo_line_to(cr, x1, y1 - kOverlapMm);
    }
    if (row > 0) {
        cairo_move_to(cr, x0, y0 + kOverlapMm);
        cairo_line_to(cr, x1, y0 + kOverlapMm);
    }
    stroke_with(cr, kMarkGrey, kThinStrokeMm, true);

    // Neighbours' labels at the edges they join.
    set_colour(cr, kStitchGrey);
    const double mid_x = (x0 + x1) / 2;
    const double mid_y = (y0 + y1) / 2;
    if (row > 0)
        show_text(cr, mid_x, y0 + 4, 3.5, "^ " + page_label(row - 1, column), true, 0.5);
    if (row + 1 < tiling.rows)
        show_text(cr, mid_x, y1 - 1.5, 3.5, "v " + page_label(row + 1, column), true, 0.5);
    if (column > 0)
        show_text(cr, x0 + 1, mid_y, 3.5, "< " + page_label(row, column - 1), true);
    if (column + 1 < tiling.columns)
        show_text(cr, x1 - 1, mid_y, 3.5, page_label(row, column + 1) + " >", true, 1.0);

    // Taking the tile's origin away slides the sheet so that this page's part falls into the
    // frame. With an origin of 180 mm the sheet's left edge lies at 10 - 180 + 5 = -165, and a
    // point 200 mm further right is printed at 35.
    const SheetToPage to_page{mm_per_unit, sheet.bounds[0], sheet.bounds[3],
                              x0 - origin.x() + kSheetPaddingMm, y0 - origin.y() + kSheetPaddingMm};
    std::vector<const gw::SheetPiece *> on_page;
    for (const gw::SheetPiece &piece : sheet.pieces)
        if (overlaps(piece.bounds, to_page, x0, y0, x1, y1))
            on_page.push_back(&piece);

    // The test square goes into the first corner of the page that no piece covers.
    const double side = test_square_mm(options);
    // Keeps the square's outline off the frame lines.
    const double inset = 1.0;
    // In order of preference: bottom left, bottom right, top left, top right.
    const gw::Vec2 corners[] = {{x0 + inset, y1 - inset - side},
                                {x1 - inset - side, y1 - inset - side},
                                {x0 + inset, y0 + inset},
                                {x1 - inset - side, y0 + inset}};
    std::optional<gw::Vec2> square_at;
    // Once a corner is found, the others are not tested. If all four are covered, square_at stays
    // empty and end_page falls back to its usual corner, over the pieces.
    for (const gw::Vec2 &corner : corners)
        if (!square_at && clear_of_pieces(cr, on_page, to_page, corner, side))
            square_at = corner;

    // The clip cuts pieces off at the frame, since a piece may run on over several pages. It has
    // to be lifted again before end_page, or it would also limit the pages that follow.
    cairo_save(cr);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_clip(cr);
    for (const gw::SheetPiece *piece : on_page)
        draw_piece(cr, to_page, *piece, labels);
    cairo_restore(cr);
    pages.end_page(square_at);
}

// Takes a double because the first estimate can be far beyond the range of an int. An InputError
// is thrown since the remedy, another unit or a smaller pattern, lies with the request.
[[noreturn]] void refuse_page_count(double count) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Pattern export would need %.0f pages; at most %d are printed (is the unit "
                  "right?)",
                  count, kMaxTilePages);
    throw gw::InputError(text);
}

} // namespace

// Four inches are 4 x 25.4 = 101.6 mm, so the square can be checked with the ruler that goes with
// the paper.
double test_square_mm(const PdfPageOptions &options) { return options.letter ? 101.6 : 100.0; }

std::string page_label(int row, int column) {
    std::string letters;
    // Letters count without a zero, which is why n starts at 1 and is lowered before each
    // division: row 0 is "A", row 25 "Z" and row 26 "AA". With column 2 the last one reads "AA3".
    for (int n = row + 1; n > 0; n = (n - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    return letters + std::to_string(column + 1);
}

// Checks the page count twice, then draws the cover and the tiles row by row. Both checks come
// before the surface is made, so a refused sheet costs no drawing.
std::string pattern_pdf(const gw::PatternSheet &sheet, const ExportLabels &labels,
                        const PdfPageOptions &options) {
    const double mm_per_unit = millimetres_per_unit(labels.unit);
    const double sheet_width_mm = padded_size_mm(sheet.bounds[2] - sheet.bounds[0], mm_per_unit);
    const double sheet_height_mm = padded_size_mm(sheet.bounds[3] - sheet.bounds[1], mm_per_unit);
    // A first estimate in doubles, so that an absurd sheet never reaches the integer tiling.
    const double step_x = options.paper.width_mm - 2 * kMarginMm - kOverlapMm;
    // The step is the new ground each page adds. Paper of 210 by 297 mm gives 180 by 259 mm, so a
    // padded sheet of 1000 by 500 mm is estimated at 6 x 2 = 12 pages.
    const double step_y = options.paper.height_mm - 2 * kMarginMm - kLabelBandMm - kOverlapMm;
    // Written as "not at most" so that NaN, which fails every comparison, is refused too.
    if (!(std::ceil(sheet_width_mm / step_x) * std::ceil(sheet_height_mm / step_y) <=
          kMaxTilePages))
        refuse_page_count(std::ceil(sheet_width_mm / step_x) * std::ceil(sheet_height_mm / step_y));
    const gw::PageTiling tiling = gw::tile_pages(sheet_width_mm, sheet_height_mm, options.paper,
                                                 kMarginMm, kOverlapMm, kLabelBandMm);
    // The product is formed in double, since two large ints could overflow. This is the tiling's
    // real count, which need not equal the estimate above.
    const double tile_count = static_cast<double>(tiling.rows) * tiling.columns;
    if (tile_count > kMaxTilePages)
        refuse_page_count(tile_count);

    PdfPages pages(options, labels);
    draw_cover(pages, sheet, labels, tiling, mm_per_unit, options);
    for (int row = 0; row < tiling.rows; ++row)
        for (int column = 0; column < tiling.columns; ++column)
            draw_tile(pages, sheet, labels, options, tiling, mm_per_unit, row, column);
    return pages.finish();
}

} // namespace gw::service
