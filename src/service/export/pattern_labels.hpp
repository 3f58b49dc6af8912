#pragma once
/// The texts every rendering of a pattern sheet shares: unit names and conversions, a piece's
/// label lines, numbers as printed, and the download name.

#include "pattern/pattern_sheet.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace gw::service {

/// The unit of the model's coordinates (STL carries none; millimetres by default).
enum class LengthUnit { mm, cm, in };

/// Millimetres in one `unit`: 1, 10 or 25.4.
double millimetres_per_unit(LengthUnit unit);

/// The unit's short name as requests and labels write it: "mm", "cm" or "in".
const char *unit_name(LengthUnit unit);

/// The texts printed on the sheet, all valid UTF-8.
struct ExportLabels {
    std::string title = "pattern"; ///< the pattern's name, also the download name's stem
    std::string model_name;        ///< empty when the client sent none
    LengthUnit unit = LengthUnit::mm;
};

/// A length in `unit` as printed: two decimals in mm, three in cm and in ("12.35").
std::string format_length(double value, LengthUnit unit);

/// The lines of a piece's label, in order: "Piece {n}", the title (with " / {model name}" when
/// there is one), "unit: {unit}", "area: {area} {unit}²" and "largest stretch: {s}" (three
/// decimals; "–" when not measured, "∞" when a flat triangle collapsed).
std::vector<std::string> piece_label_lines(const gw::SheetPiece &piece, const ExportLabels &labels);

/// A download name's stem made of `title`: every character that is not a Unicode letter or
/// digit, "-", "_" or "." becomes "-", leading and trailing "-" and "." are cut, and "pattern"
/// stands in when nothing is left. "Dome (v2)" -> "Dome--v2".
std::string export_file_stem(std::string_view title);

} // namespace gw::service
