#pragma once
/// Pattern export requests: the unwrap answers a client holds and the print options, read and
/// checked in one place.

#include "pattern/pattern_sheet.hpp"
#include "service/export/pattern_labels.hpp"

#include <nlohmann/json.hpp>

#include <vector>

namespace gw::service {

/// What the export answers with.
enum class ExportFormat { pdf, svg, report };

/// A read pattern export request.
struct PatternExportRequest {
    std::vector<gw::PatternAnswer> answers; ///< one per entry of "patterns", in order
    ExportFormat format = ExportFormat::pdf;
    gw::PaperSize paper = gw::kPaperA4;
    bool letter_paper = false;     ///< US Letter (its test square is 4 in instead of 10 cm)
    gw::PatternSheetOptions sheet; ///< allowance, notch length and gap in the model's unit
    ExportLabels labels;
};

/// Longest title and model name kept, in bytes (cut on a character boundary).
inline constexpr std::size_t kMaxLabelBytes = 200;

/// Most values the body's tree may hold. An unwrap answer takes about 14 values (14.5 bytes of
/// JSON each) per face, so the body ceiling of the geometry routes (160 MiB) is about 12 million;
/// the bound keeps a body of tiny values ("0,0,0,…") from building a tree of several GB.
inline constexpr std::size_t kMaxExportTreeValues = 16'000'000;

/// Largest seam allowance accepted, in millimetres (converted to the request's unit).
inline constexpr double kMaxSeamAllowanceMm = 100.0;

/// Reads a pattern export body (a JSON object): "patterns" (a non-empty list of unwrap answers:
/// "triangles" as lists of three points, "edges" and "cutEdges" as {"from", "to"} points,
/// "vertexMap" as {"source": [x, y, z], "flat": point}, "debug"."cutSegmentCount" > 0 marking a
/// dart answer, optional "grainDirection" as a point or [x, y]), "format" ("pdf", "svg",
/// "report"), "paper" ("a4", "letter"), "unit" ("mm", "cm", "in"), "seamAllowance" (a number
/// from 0 to 100 mm in the unit; 10 mm by default), "title" and "modelName" (text). A point is
/// {"x": number, "y": number}. Absent or null options take their defaults. Notch length (4 mm)
/// and the gap between pieces (10 mm + 2 × the allowance) are converted into the unit.
/// Throws gw::InputError with a message naming the field for anything else; messages quote no
/// input.
PatternExportRequest read_pattern_export_request(const nlohmann::ordered_json &body);

} // namespace gw::service
