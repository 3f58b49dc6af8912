#pragma once
/// What a maker must be told about a flattened piece before cutting it, and what to do about it.

#include "flatten/flattening_figures.hpp"
#include "pipeline/piece_record.hpp"
#include "pipeline/unwrap_pipeline.hpp"

#include <optional>
#include <string>

namespace gw {

/// A self-overlap below this share of the piece's area (half a per mille) is too small to cut
/// differently.
inline constexpr double kOverlapShare = 5e-4;

/// Puts `figures` and the flattening used into `piece`, and warns (kinds "closed", "tube",
/// "overlap", "flipped", "fallback") of what they show: a closed surface, a tube never cut
/// open, a piece that lies over itself or has triangles turned over, and a length-keeping
/// flattening that fell back to the conformal map (`fallback`: why; empty when it did not).
/// With `stretch_limit` (per cent), a piece whose 95th-percentile stretch goes beyond it is
/// warned of too ("stretch").
void judge_piece(PieceRecord &piece, const FlatteningFigures &figures, Flattening asked,
                 const std::string &fallback, std::optional<double> stretch_limit = std::nullopt);

/// When `piece` warns of an overlap or of stretch beyond `stretch_limit` (per cent), proposes
/// the seam that would relieve it (`proposed_seam_path`), as points of `vertices`; for a tube,
/// one from rim to rim through its worst stretch, which opens it.
void propose_seam(PieceRecord &piece, const Vertices &vertices, const Faces &faces,
                  std::optional<double> stretch_limit);

} // namespace gw
