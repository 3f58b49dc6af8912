#pragma once
/// What the unwrap made of each piece, for the answer's "pieces" list: its darts with their
/// legs, the kind of each of its outline edges, and what it could not do.

#include "core/mesh.hpp"
#include "flatten/flattening_figures.hpp"

#include <array>
#include <string>
#include <vector>

namespace gw {

/// What an outline edge of a piece is sewn to.
enum class OutlineKind {
    rim,  ///< the region's own edge: hemmed or bound, not sewn to another piece
    seam, ///< a drawn seam: sewn to the edge of the same seam on another piece (or this one)
    dart, ///< a dart leg: sewn to the other leg of its dart
};

/// One outline edge of a piece: its index in the answer's outline edges, its kind, and for a
/// seam edge the 3-D points its two ends came from (so mating edges can be found).
struct OutlineEdgeKind {
    Index edge = 0;
    OutlineKind kind = OutlineKind::rim;
    std::array<Vec3, 2> sources{Vec3::Zero(), Vec3::Zero()}; ///< seam edges only
};

/// A dart sewn on a piece: its V notch's tip and mouth ends (flat), each leg's outline edges
/// from the tip to the mouth, their flat lengths, and the dart line's length on the model.
struct PieceDart {
    Index dart = 0; ///< in request order
    Vec2 tip = Vec2::Zero();
    std::array<Vec2, 2> mouth{Vec2::Zero(), Vec2::Zero()};
    std::array<std::vector<Index>, 2> legs;
    std::array<double, 2> leg_lengths{0.0, 0.0};
    double length3d = 0.0;
};

/// Something the user must know about a piece: a "kind" key and a sentence.
struct PieceWarning {
    std::string kind;
    std::string message;
};

struct PieceRecord {
    std::vector<PieceDart> darts;
    std::vector<OutlineEdgeKind> edge_kinds; ///< one per outline edge of the piece, in order
    FlatteningFigures figures;               ///< of its flat map, before any notch
    std::string flattening;                  ///< the one used: "lscm" or "arap"
    std::vector<PieceWarning> warnings;
    /// For a piece that overlaps itself or stretches beyond the limit: a seam that would
    /// relieve it, rim to rim through the worst place (points on the model); else empty.
    std::vector<Vec3> proposed_seam;
};

/// A seam between two pieces (or two edges of one), measured on both sides: the pieces in
/// layout order, each side's flat length, and its length on the model.
struct SeamRecord {
    std::array<Index, 2> pieces{0, 0};
    std::array<double, 2> lengths{0.0, 0.0};
    double length3d = 0.0;
};

/// The seams of `pieces` (laid out in `output`): outline edges of kind seam whose 3-D sources
/// are the same two points are the two sides of one stretch of seam; stretches between the
/// same two pieces that touch end to end are one seam. Ordered by the pieces, then by the
/// first edge. Sources are compared on a grid of a hundred-thousandth of the seams' span. A
/// seam edge with no mate (where a dart's notch took part of one side) counts on no seam; with
/// `unmatched`, each piece's such edges' length on the model is put there, by piece.
std::vector<SeamRecord> seam_records(const std::vector<PieceRecord> &pieces,
                                     const std::vector<Vec2> &points,
                                     const std::vector<std::array<Index, 2>> &edges,
                                     std::vector<double> *unmatched = nullptr);

} // namespace gw
