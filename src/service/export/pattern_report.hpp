#pragma once
/// The seam report of a pattern sheet as JSON: what is sewn to what, and how well the lengths
/// agree.

#include "pattern/pattern_sheet.hpp"
#include "service/export/pattern_labels.hpp"

#include <nlohmann/json.hpp>

namespace gw::service {

/// {"unit": "mm", "seams": [{"seam": n, "kind": "seam" | "dart", "pieces": [a, b],
/// "lengths": [la, lb], "mismatchPercent": m}], "pieces": [{"piece": n, "area": a,
/// "largestStretch": s | null, "width": w, "height": h, and "warnings" [sentences] when the
/// unwrap's pieces warned of it}]}, in the sheet's orders. Lengths,
/// areas and sizes are in the model's unit (sizes: the cutting line's bounds), rounded to 4
/// decimals; the mismatch to 3.
nlohmann::ordered_json seam_report_json(const gw::PatternSheet &sheet, LengthUnit unit);

} // namespace gw::service
