#pragma once
/// Seams and darts of a pattern: which outline edges are sewn to which, the seam report, and
/// the matching notches.
///
/// Edge kinds (the same rules the client's pattern view draws by): the cut edges of an answer
/// unwrapped with a dart are dart legs, those of any other answer seams (a precut piece gets
/// its seam edges back as cut edges). Any other outline edge is a seam when the same 3-D edge,
/// by the exact 3-D positions of its ends found through its answer's vertex map, is on the
/// outline more than once in the whole pattern (on two pieces, or twice on one), and a rim
/// otherwise. An answer that names its pieces' edges (`PatternAnswer::named_pieces`) has each
/// named edge of the kind it names, and its seam edges' 3-D ends from the names where the
/// vertex map lacks them; only an edge it does not name falls back to these rules.

#include "pattern/pattern_sheet.hpp"

#include <vector>

namespace gw {

/// A piece before layout: its answer and its outline.
struct PieceShape {
    int answer_index = 0;
    FlatPolygon polygon;
};

/// What seam matching adds to one piece (in the piece's own coordinates).
struct PieceSeams {
    std::vector<std::vector<Vec2>> seam_lines; ///< one per sewn chain, and per run of seam
                                               ///< edges whose partner is not in the pattern
    std::vector<std::vector<Vec2>> dart_lines; ///< mouth → tip → mouth
    std::vector<Notch> notches;
};

/// Seams of a whole pattern.
struct PatternSeams {
    std::vector<PieceSeams> pieces; ///< one per input piece, in order
    std::vector<SeamReportRow> rows;
};

/// Matches the outline edges of `pieces` (piece numbers are positions + 1).
///
/// Sewn pairs: seam edges with the same 3-D edge are paired in the order met (pieces in
/// order, outer ring then holes, ring order). Consecutive edges along a ring whose partners
/// are consecutive along one ring, running the same way in 3-D, form one seam; each seam is
/// one report row (flat lengths of both sides) and gets matching notches at the same 3-D
/// arc lengths on both sides: at the middle and every `seam_notch_spacing` from it while at
/// least half a spacing from the ends. Seam edges without a partner are drawn but not
/// reported.
///
/// Darts: an answer that names its pieces has its named darts, each on the piece whose outline
/// holds its tip, with the leg lengths it names. Otherwise each chain of dart legs with two loose
/// ends (loose ends closer than a millionth of the legs' span are joined) is a dart, its mouth
/// points the ends and its tip the chain point farthest from the line between them. Chains whose
/// loose ends a walk of at most 4 other outline edges joins, no longer than a tenth of the shorter
/// chain, are one dart with the walked edges in its legs: near a tip the flattening can push a bank
/// off the wedge's side, leaving a few outline edges there unflagged. Known limitation: two darts
/// whose mouths are that close on the outline are reported as one. One row each after the seams
/// (numbers go on), and a notch at each mouth point along the outward normal of the outline edge
/// beside it.
/// Notches are `notch_length` long, from the outline outwards.
PatternSeams match_seams(const std::vector<PatternAnswer> &answers,
                         const std::vector<PieceShape> &pieces, const PatternSheetOptions &options);

} // namespace gw
