/*
 * Turns sheet values into the short texts printed with a pattern: decimals for lengths, areas and
 * stretches, a piece's label lines, and a download name's stem. The label lines are put together
 * from the number and unit helpers here, so each caller gets the same digits and unit names. No
 * function keeps state between calls.
 */
#include "service/export/pattern_labels.hpp"

#include "service/http/file_names.hpp"

#include <cmath>
#include <cstdio>

namespace gw::service {

namespace {

// snprintf stops at 63 characters, so a huge value loses its tail instead of overrunning the
// buffer.
std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Not measured: a dash; a collapsed flat triangle stretches without bound.
std::string stretch_text(const std::optional<double> &stretch) {
    if (!stretch)
        return "\u2013";
    return std::isfinite(*stretch) ? fixed(*stretch, 3) : std::string("\u221e");
}

} // namespace

double millimetres_per_unit(LengthUnit unit) {
    switch (unit) {
    case LengthUnit::cm:
        return 10.0;
    case LengthUnit::in:
        return 25.4;
    case LengthUnit::mm:
        break;
    }
    return 1.0;
}

const char *unit_name(LengthUnit unit) {
    switch (unit) {
    case LengthUnit::cm:
        return "cm";
    case LengthUnit::in:
        return "in";
    case LengthUnit::mm:
        break;
    }
    return "mm";
}

// The last digit is worth 0.01 mm in mm and in cm, and 0.0254 mm in inches.
std::string format_length(double value, LengthUnit unit) {
    return fixed(value, unit == LengthUnit::mm ? 2 : 3);
}

std::vector<std::string> piece_label_lines(const gw::SheetPiece &piece,
                                           const ExportLabels &labels) {
    const std::string unit = unit_name(labels.unit);
    std::string name = labels.title;
    if (!labels.model_name.empty())
        name += " / " + labels.model_name;
    return {
        "Piece " + std::to_string(piece.number),
        name,
        "unit: " + unit,
        "area: " + format_length(piece.area, labels.unit) + " " + unit + "\u00b2",
        "largest stretch: " + stretch_text(piece.largest_stretch),
    };
}

std::string export_file_stem(std::string_view title) {
    const std::string stem = file_name_characters(title);
    // For "--a.b-" first is 2 and the last kept index is 4, so substr(2, 3) gives "a.b"; inner
    // dots and dashes stay.
    const auto first = stem.find_first_not_of("-.");
    if (first == std::string::npos)
        return "pattern";
    return stem.substr(first, stem.find_last_not_of("-.") - first + 1);
}

} // namespace gw::service
