#pragma once
/// A pattern sheet as one SVG file at true size.

#include "pattern/pattern_sheet.hpp"
#include "service/export/pattern_labels.hpp"

#include <string>

namespace gw::service {

/// The SVG text of `sheet`: width and height carry the unit ("215.000mm") and the viewBox is in
/// the model's unit, so the file prints at true size; a 5 mm margin surrounds the sheet's
/// bounds. y points up in the sheet and down in SVG, so the sheet is mirrored vertically about
/// its bounds: the pieces look as they do in the client's pattern view.
///
/// Each piece is a `<g class="piece" id="piece-{n}">` holding its cutting line (`path.cut`,
/// holes included, fill-rule evenodd), stitching line (`path.stitch`, dashed), seam chains
/// (`path.seam`), dart legs (`path.dart`), notches (`g.notches` of `line.notch`, with
/// `data-seam` for matching seam notches), grain line (`line.grain`, arrow heads at both ends)
/// and label (`text.label`, one `tspan` per line of `piece_label_lines`). A `<style>` block sets
/// the stroke widths in the unit. Numbers are written with a fixed count of decimals, so the
/// same sheet always gives the same text. A sheet without pieces gives an empty drawing of the
/// margin's size.
std::string pattern_svg(const gw::PatternSheet &sheet, const ExportLabels &labels);

} // namespace gw::service
