/*
 * Tests the pattern PDF through independent readers: each PDF is written to a temporary folder,
 * then poppler's command line tools count its pages, render a tile or extract the cover's text.
 * One rectangle sheet, larger than a single page, feeds the tests that call the PDF writer. The
 * true-size test goes from rendered pixels back to millimetres, so it checks the printed result
 * and not the drawing calls. Tests that need an external tool skip themselves when it is absent,
 * while the size-limit and page-label tests run everywhere.
 */
#include "service/export/pattern_pdf.hpp"

#include "core/errors.hpp"
#include "service_fixture.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace gw::service {
namespace {

namespace fs = std::filesystem;

// The shell's own lookup decides, through its exit status; output is discarded to keep the test
// log quiet.
bool have_program(const char *name) {
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A binary PPM (P6, maxval 255) as pdftoppm writes it.
struct Image {
    int width = 0;
    int height = 0;
    std::string pixels; // RGB, row by row
};

// Gives an empty image with width 0 on a wrong header or a short read, so callers check the width
// before using the pixels.
Image read_ppm(const fs::path &path) {
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    Image image;
    file >> magic >> image.width >> image.height >> maxval;
    // Exactly one whitespace byte separates the header from the pixels. Skipping more could
    // swallow pixel bytes that happen to equal a space or newline.
    file.get();
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    file.read(image.pixels.data(), static_cast<std::streamsize>(image.pixels.size()));
    if (magic != "P6" || maxval != 255 || !file)
        return {};
    return image;
}

// Width and height in pixels of the box around every clearly blue pixel.
std::array<int, 2> blue_extent(const Image &image) {
    int x0 = image.width, y0 = image.height, x1 = -1, y1 = -1;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const auto at = (static_cast<std::size_t>(y) * image.width + x) * 3;
            // Plain char may be signed, in which case a channel of 255 would read as -1.
            const int r = static_cast<unsigned char>(image.pixels[at]);
            const int g = static_cast<unsigned char>(image.pixels[at + 1]);
            const int b = static_cast<unsigned char>(image.pixels[at + 2]);
            // White, grey and black have equal channels and give 0, so only a blue tint counts:
            // (200, 200, 255) gives 55 and passes.
            if (b - std::max(r, g) > 40) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        }
    return {x1 - x0 + 1, y1 - y0 + 1};
}

// A 300 × 150 mm rectangle, wider than one page, with a seam and a dart in the report.
gw::PatternSheet wide_sheet() {
    gw::SheetPiece piece;
    piece.number = 1;
    piece.stitch.outer = {{0, 0}, {300, 0}, {300, 150}, {0, 150}};
    piece.cut = {{{{-10, -10}, {310, -10}, {310, 160}, {-10, 160}}, {}}};
    piece.seam_lines = {{{0, 0}, {300, 0}}};
    piece.dart_lines = {{{100, 150}, {110, 100}, {120, 150}}};
    piece.notches = {{{150, 0}, {150, -4}, 1}, {{100, 150}, {100, 154}, 0}};
    piece.grain = {gw::Vec2(20, 75), gw::Vec2(280, 75)};
    piece.label_at = {150, 75};
    piece.area = 45000;
    piece.largest_stretch = 1.01;
    // The box of the cut outline, not of the stitch line: 320 × 170 mm. With 5 mm on each side it
    // makes the 330 × 180 that the tiling check uses.
    piece.bounds = {-10, -10, 310, 160};
    gw::PatternSheet sheet;
    sheet.pieces = {piece};
    // The numbers fit the geometry: 300 against 299 differs by 1, which is 0.333 % of 300, and
    // each dart leg is √(10² + 50²) ≈ 51.
    sheet.seams = {{1, false, 1, 1, 300, 299, 0.333, std::nullopt},
                   {2, true, 1, 1, 51, 51, 0, std::nullopt}};
    sheet.bounds = piece.bounds;
    return sheet;
}

// Returns the command's exit code, or -1 if it did not exit normally, so a crashed tool cannot
// pass for a success.
int run(const std::string &command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PatternPdf, TestSquarePrintsAtTrueSizeOnTilePages) {
    if (!have_program("pdftoppm") || !have_program("pdfinfo"))
        GTEST_SKIP() << "pdftoppm and pdfinfo (poppler-utils) are not installed";
    struct Case {
        const char *name;
        PdfPageOptions options;
        double square_mm;
    };
    // 101.6 mm is 4 inches, so the two cases expect squares of different size.
    const Case cases[] = {{"A4", {gw::kPaperA4, false}, 100.0},
                          {"Letter", {gw::kPaperLetter, true}, 101.6}};
    const gw::PatternSheet sheet = wide_sheet();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir folder;
        const fs::path pdf = folder.path / "pattern.pdf";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the tools below open it.
        std::ofstream(pdf, std::ios::binary)
            << pattern_pdf(sheet, {"Wide", "", LengthUnit::mm}, c.options);

        // The sheet and 5 mm of clear paper around it.
        const gw::PageTiling tiling = gw::tile_pages(330, 180, c.options.paper, 10, 10, 8);
        ASSERT_GT(tiling.columns, 1);
        // The pipeline's status is grep's, and -x demands the whole line: a count of 4 does not
        // match 14.
        ASSERT_EQ(run("pdfinfo " + pdf.string() + " | grep -qx 'Pages: *" +
                      std::to_string(1 + tiling.rows * tiling.columns) + "'"),
                  0)
            << "a cover and one page per tile";

        // 50 dpi: the square's side in pixels, widened by its stroke (0.6 mm).
        ASSERT_EQ(
            run("pdftoppm -r 50 -f 2 -l 2 " + pdf.string() + " " + (folder.path / "tile").string()),
            0);
        // Only one page is rendered into this fresh folder, so the extension finds it whatever
        // page number the tool adds to the name.
        fs::path page;
        for (const auto &entry : fs::directory_iterator(folder.path))
            if (entry.path().extension() == ".ppm")
                page = entry.path();
        const Image image = read_ppm(page);
        ASSERT_GT(image.width, 0);
        const double stroke_px = 0.6 * 50 / 25.4;
        const double expected = c.square_mm * 50 / 25.4;
        const auto [w, h] = blue_extent(image);
        // At 50 dpi, 100 mm is 196.9 px and 101.6 mm is 200 px. The tolerance of 2 px (about 1 mm)
        // absorbs edge rounding yet still tells the two squares apart.
        EXPECT_NEAR(w - stroke_px, expected, 2.0);
        EXPECT_NEAR(h - stroke_px, expected, 2.0);
    }
}

TEST(PatternPdf, AbsurdSheetIsRefusedBeforeDrawing) {
    gw::PatternSheet sheet = wide_sheet();
    // Only the bounds change; the piece stays ordinary, so the refusal must come from the sheet's
    // extent.
    sheet.bounds = {0, 0, 1e12, 1e12};
    EXPECT_THROW(pattern_pdf(sheet, {"x", "", LengthUnit::in}, {}), gw::InputError);
}

TEST(PatternPdf, PageLabels) {
    EXPECT_EQ(page_label(0, 0), "A1");
    EXPECT_EQ(page_label(1, 2), "B3");
    EXPECT_EQ(page_label(25, 0), "Z1");
    // The first index becomes letters that carry on after Z as spreadsheet columns do (26 is AA,
    // 27 is AB); the second is printed counting from 1.
    EXPECT_EQ(page_label(26, 0), "AA1");
    EXPECT_EQ(page_label(27, 9), "AB10");
}

} // namespace
} // namespace gw::service

namespace gw::service::testing {

TEST(PatternPdf, TheCoverTellsWhatToCheckBeforeCutting) {
    if (!have_program("pdftotext"))
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    gw::PatternSheet sheet = wide_sheet();
    sheet.pieces[0].warnings = {"overlaps itself (3.2 % of its area): add a seam through the "
                                "marked part"};
    testing::TempDir folder;
    const fs::path pdf = folder.path / "pattern.pdf";
    std::ofstream(pdf, std::ios::binary)
        << pattern_pdf(sheet, {"Wide", "", LengthUnit::mm}, {gw::kPaperA4, false});
    const fs::path text = folder.path / "cover.txt";
    ASSERT_EQ(run("pdftotext -f 1 -l 1 " + pdf.string() + " " + text.string()), 0);
    std::ifstream in(text);
    const std::string cover((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(cover.find("Check before cutting"), std::string::npos) << cover;
    // The searched text ends before the warning's colon, so a line wrap in the advice after it
    // does not matter.
    EXPECT_NE(cover.find("Piece 1: overlaps itself (3.2 % of its area)"), std::string::npos)
        << cover;
    // A report without lengths on the model has no column for them; with them, it has.
    EXPECT_EQ(cover.find("On model"), std::string::npos) << cover;
    // One measured seam is enough to bring the column in, as the second still has no length. 299.5
    // differs from the flat lengths 300 and 299, so finding it shows that the new value was
    // printed.
    sheet.seams[0].length_3d = 299.5;
    // Opening the same path again truncates it, so the second extraction sees only the new PDF.
    std::ofstream(pdf, std::ios::binary)
        << pattern_pdf(sheet, {"Wide", "", LengthUnit::mm}, {gw::kPaperA4, false});
    ASSERT_EQ(run("pdftotext -f 1 -l 1 " + pdf.string() + " " + text.string()), 0);
    std::ifstream again(text);
    const std::string measured((std::istreambuf_iterator<char>(again)),
                               std::istreambuf_iterator<char>());
    EXPECT_NE(measured.find("On model"), std::string::npos) << measured;
    EXPECT_NE(measured.find("299.5"), std::string::npos) << measured;
}

} // namespace gw::service::testing
