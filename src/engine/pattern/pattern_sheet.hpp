#pragma once
/// A print-ready pattern sheet: the pieces of one or more unwrap answers with their stitching
/// and cutting lines, notches, grain lines, labels' anchors and the seam report, laid out
/// side by side. Everything here is in the model's unit; rendering (PDF, SVG) converts.

#include "core/mesh.hpp"
#include "pipeline/piece_record.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace gw {

/// A flat segment (from, to).
using FlatEdge = std::array<Vec2, 2>;
/// A flat triangle's three corners in corner order.
using FlatTriangle = std::array<Vec2, 3>;

/// One unwrap answer as the export reads it (one piece, or several islands already laid out).
/// An outline edge of an answer with what the unwrap says it is; a seam edge with the 3-D
/// points its ends came from (in the edge's direction).
struct NamedEdge {
    FlatEdge edge;
    OutlineKind kind = OutlineKind::rim;
    std::optional<std::array<Vec3, 2>> sources;
};

/// A dart as the unwrap sewed it: its tip, the two ends of its legs and their flat lengths.
struct NamedDart {
    Vec2 tip = Vec2::Zero();
    std::array<Vec2, 2> mouth{Vec2::Zero(), Vec2::Zero()};
    std::array<double, 2> leg_lengths{0.0, 0.0};
    std::optional<double> length_3d; ///< the dart line's length on the model, when told
};

struct PatternAnswer {
    std::vector<FlatTriangle> triangles; ///< "triangles"
    std::vector<FlatEdge> edges;         ///< "edges": outline edges, directed
    std::vector<FlatEdge> cut_edges;     ///< "cutEdges": each also in `edges`
    std::vector<Vec3> vertex_sources;    ///< "vertexMap" sources (3-D), #K
    std::vector<Vec2> vertex_flats;      ///< "vertexMap" flat points, #K, paired with sources
    /// Unwrapped with a dart ("debug"."cutSegmentCount" > 0): its cut edges are dart legs.
    /// Otherwise its cut edges are seams (a precut piece gets its seam edges back as cuts).
    bool dart_answer = false;
    /// The grain line's direction as the client set it; the principal axis when absent.
    std::optional<Vec2> grain_direction;
    /// From the "pieces" of a whole-pattern answer: the kind of each outline edge it names
    /// and its darts. With them seam matching takes the kinds as told instead of guessing.
    bool named_pieces = false;
    std::vector<NamedEdge> named_edges;
    std::vector<NamedDart> named_darts;
    /// Per named piece, in order: what its unwrap warned of, as sentences.
    std::vector<std::vector<std::string>> named_warnings;
    /// Unwrapped with its seams held at their lengths on the model (the answer measured its
    /// "seams"): the report gives each seam's and dart's length on the model beside the flat
    /// ones.
    bool measured_seams = false;
};

/// How the sheet is made.
struct PatternSheetOptions {
    double seam_allowance = 10.0; ///< width of the allowance, model units; 0 for papercraft
    double notch_length = 4.0;    ///< length of a notch mark, model units (none unless > 0)
    double piece_gap = 10.0;      ///< clear space between pieces' cutting lines, model units
    /// Matching seam notches are placed along each sewn pair about this far apart (3-D
    /// length, model units), at least one per seam (its middle).
    double seam_notch_spacing = 100.0;
};

/// A polygon: its outer ring counter-clockwise and its holes clockwise, each ring without a
/// repeated closing point.
struct FlatPolygon {
    std::vector<Vec2> outer;
    std::vector<std::vector<Vec2>> holes;
};

/// A short mark across a line: from the stitching line outwards (towards the cutting line).
struct Notch {
    Vec2 from = Vec2::Zero();
    Vec2 to = Vec2::Zero();
    /// Seam number for a matching seam notch (1-based, as in the report); 0 for a dart mouth.
    int seam_number = 0;
};

/// One laid-out piece. All coordinates are sheet coordinates (the layout's offset applied).
struct SheetPiece {
    int number = 0;               ///< 1-based, in answer order, then island order within an answer
    int answer_index = 0;         ///< which answer it came from
    FlatPolygon stitch;           ///< the piece's own outline: the stitching line
    std::vector<FlatPolygon> cut; ///< the cutting line: the outline grown by the allowance
    /// Outline chains sewn to another edge (one per seam side), and runs of seam edges whose
    /// partner is not in the pattern.
    std::vector<std::vector<Vec2>> seam_lines;
    std::vector<std::vector<Vec2>> dart_lines; ///< dart legs, each chain mouth → tip → mouth
    std::vector<Notch> notches;
    std::array<Vec2, 2> grain{Vec2::Zero(), Vec2::Zero()}; ///< grain line (from, to)
    Vec2 label_at = Vec2::Zero(); ///< a point well inside the piece for its label
    double area = 0.0;            ///< flat area, model units²
    /// Largest stretch over the piece's triangles whose corners are all in the vertex map (as
    /// the client's "max"): per triangle max(s1, 1 / s2), where s1 ≥ s2 are the singular
    /// values of the linear map from the 3-D triangle (in its own plane) to the flat one, so
    /// 1 for an isometry and 2 for a scale by 2 or by ½; +infinity when a flat triangle
    /// collapsed. Triangles whose 3-D triangle has no area are skipped; absent when none is
    /// measured.
    std::optional<double> largest_stretch;
    std::array<double, 4> bounds{}; ///< (min x, min y, max x, max y) of the cutting line
    /// What the unwrap warned of for this piece (or, when the answer's pieces could not be told
    /// apart, for all of the answer, on its first piece).
    std::vector<std::string> warnings;
};

/// One row of the seam report: two edges that are sewn together.
struct SeamReportRow {
    int seam_number = 0;   ///< 1-based; darts are numbered in the same sequence
    bool dart = false;     ///< the two legs of one dart
    int piece_a = 0;       ///< piece numbers of the two sides (equal for a dart or a
    int piece_b = 0;       ///< seam that closes a piece on itself)
    double length_a = 0.0; ///< flat lengths, model units
    double length_b = 0.0;
    double mismatch_percent = 0.0; ///< |a − b| / max(a, b) × 100; 0 when both are 0
    /// The seam's (or each dart leg's) length on the model, model units: only for pieces
    /// whose answers are `measured_seams`.
    std::optional<double> length_3d;
};

/// The whole sheet. Coordinates keep the answers' axes (x to the right, y up, as the
/// pattern view draws them): the first row of pieces is at the top (largest y), and the
/// sheet spans (0, 0) to (bounds[2], bounds[3]).
struct PatternSheet {
    std::vector<SheetPiece> pieces;
    std::vector<SeamReportRow> seams; ///< seams in order of their first piece, then darts
    std::array<double, 4> bounds{};   ///< of every cutting line; all zeros without pieces
    int unioned_answer_count = 0;     ///< answers whose outline did not chain: triangles unioned
    int repaired_piece_count = 0;     ///< outlines GEOS found invalid, repaired with make-valid
    int dropped_piece_count = 0;      ///< pieces that collapsed or GEOS could not handle
};

/// Builds the sheet: each answer's pieces (its outline edges chained into rings, with holes;
/// the union of its triangles when the outline does not chain), the cutting line as a mitred
/// buffer of the outline at the allowance (a mitre is cut off square 2 × the width out from
/// its corner; a dart's legs keep their allowance), seams found by matching outline edges'
/// 3-D ends through the vertex maps across all answers, dart legs from the cut edges of dart
/// answers, notches, grain lines (the principal axis of the area through its centroid, 60 %
/// of the piece's extent along it), labels' anchors (the centre of the largest inscribed
/// circle) and a shelf layout in piece order with `piece_gap` between cutting lines. See
/// pattern/seam_matching.hpp for how edges are told apart and matched.
/// Degenerate input (no outline, a collapsed piece) gives no piece for it; never throws
/// for geometry.
PatternSheet make_pattern_sheet(const std::vector<PatternAnswer> &answers,
                                const PatternSheetOptions &options);

/// Paper sizes in millimetres.
struct PaperSize {
    double width_mm = 210.0;
    double height_mm = 297.0;
};
inline constexpr PaperSize kPaperA4{210.0, 297.0};
inline constexpr PaperSize kPaperLetter{215.9, 279.4};

/// How a sheet is cut into printed pages.
struct PageTiling {
    double margin_mm = 10.0;  ///< unprinted border on every side
    double overlap_mm = 10.0; ///< content repeated on both neighbouring pages, for gluing
    int columns = 0;
    int rows = 0;
    double content_width_mm = 0.0;  ///< printable width of one page: width − 2 × margin
    double content_height_mm = 0.0; ///< printable height of one page, after the label band
    /// Sheet origin (in mm) of the top-left of tile (row, column): column × (content width −
    /// overlap), row × (content height − overlap).
    Vec2 tile_origin_mm(int row, int column) const;
};

/// Tiles a sheet of `sheet_width_mm` × `sheet_height_mm` onto pages of `paper` with
/// `margin_mm` margins, `label_band_mm` reserved at the top of each page for its labels and
/// `overlap_mm` of overlap: the fewest columns and rows that cover the sheet (at least one of
/// each).
PageTiling tile_pages(double sheet_width_mm, double sheet_height_mm, PaperSize paper,
                      double margin_mm = 10.0, double overlap_mm = 10.0,
                      double label_band_mm = 8.0);

} // namespace gw
