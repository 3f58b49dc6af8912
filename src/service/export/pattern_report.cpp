/*
 * Copies an already laid out sheet into ordered JSON, rounding only on the way out. Seams and
 * pieces keep the sheet's order, and no length is converted: `unit` just names the unit the
 * numbers are already in.
 */
#include "service/export/pattern_report.hpp"

#include "service/app/backend_log.hpp"

namespace gw::service {

nlohmann::ordered_json seam_report_json(const gw::PatternSheet &sheet, LengthUnit unit) {
    using json = nlohmann::ordered_json;
    json seams = json::array();
    for (const gw::SeamReportRow &row : sheet.seams) {
        json entry = {{"seam", row.seam_number},
                      {"kind", row.dart ? "dart" : "seam"},
                      {"pieces", {row.piece_a, row.piece_b}},
                      {"lengths", {round_decimal(row.length_a, 4), round_decimal(row.length_b, 4)}},
                      {"mismatchPercent", round_decimal(row.mismatch_percent, 3)}};
        // A row without a 3D length has no "length3d" key at all, whereas a piece without a
        // stretch value still gets "largestStretch": null.
        if (row.length_3d)
            entry["length3d"] = round_decimal(*row.length_3d, 4);
        seams.push_back(std::move(entry));
    }
    // Bounds hold the low x and y, then the high x and y: {10, 5, 110, 45} gives width 100 and
    // height 40.
    json pieces = json::array();
    for (const gw::SheetPiece &piece : sheet.pieces) {
        json entry = {{"piece", piece.number},
                      {"area", round_decimal(piece.area, 4)},
                      {"largestStretch", piece.largest_stretch
                                             ? json(round_decimal(*piece.largest_stretch, 4))
                                             : json()},
                      {"width", round_decimal(piece.bounds[2] - piece.bounds[0], 4)},
                      {"height", round_decimal(piece.bounds[3] - piece.bounds[1], 4)}};
        if (!piece.warnings.empty())
            entry["warnings"] = piece.warnings;
        pieces.push_back(std::move(entry));
    }
    return {{"unit", unit_name(unit)}, {"seams", std::move(seams)}, {"pieces", std::move(pieces)}};
}

} // namespace gw::service
