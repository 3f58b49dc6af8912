/*
 * Turns the measurements of a flattened piece into warnings a maker can act on, and suggests a
 * seam where one would help. The two steps share the piece record: the first stores the figures
 * and the warnings, the second reads both back to choose a path. Judging therefore has to come
 * before proposing. Stretch limits arrive in per cent and are compared as ratios, so a limit of 5
 * means a stretch of 1.05.
 */
#include "pipeline/piece_warnings.hpp"

#include "analysis/seam_proposal.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

namespace gw {

namespace {

// Takes a share, not a percentage: 0.034 gives "3.4 %".
std::string percent(double share) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", 100 * share);
    return text;
}

} // namespace

void judge_piece(PieceRecord &piece, const FlatteningFigures &figures, Flattening asked,
                 const std::string &fallback, std::optional<double> stretch_limit) {
    piece.figures = figures;
    // A non-empty fallback means the refinement was asked for but not used, so the piece counts as
    // conformal.
    piece.flattening = asked == Flattening::arap && fallback.empty() ? "arap" : "lscm";
    std::vector<PieceWarning> found;
    // Closed and tube exclude each other: a closed piece has no outline loop, a tube has two and
    // an Euler characteristic of 0.
    if (figures.outline_loops == 0)
        found.push_back({"closed", "closed surface: draw a seam first"});
    else if (figures.euler_characteristic == 0 && figures.outline_loops == 2 &&
             figures.stretch_p95 > kTubeStretch)
        found.push_back({"tube", "tube: cut it open rim to rim"});
    // The flat area the shares are of: the piece's own, as cut.
    const double flat = figures.flat_area;
    // The checks on area and finiteness come first, so the division in the message never meets a
    // zero area or a non-finite overlap.
    if (flat > 0 && std::isfinite(figures.overlap_area) &&
        figures.overlap_area > kOverlapShare * flat)
        found.push_back({"overlap", "overlaps itself (" + percent(figures.overlap_area / flat) +
                                        " of its area): add a seam through the marked part"});
    // Flipped triangles are reported even when the flat area is not positive; the share then reads
    // 0.0 %.
    if (figures.flipped_count > 0)
        found.push_back({"flipped", std::to_string(figures.flipped_count) + " triangle" +
                                        (figures.flipped_count == 1 ? " is" : "s are") +
                                        " turned over (" +
                                        percent(flat > 0 ? figures.flipped_area / flat : 0.0) +
                                        " of its area): add a seam through the marked part"});
    if (stretch_limit && figures.stretch_p95 > 1 + *stretch_limit / 100)
        found.push_back({"stretch", "stretch above the limit here: a twentieth of the piece "
                                    "stretches by " +
                                        percent(figures.stretch_p95 - 1) +
                                        " or more, the material takes " +
                                        percent(*stretch_limit / 100) +
                                        ": add a dart or a seam where it is marked"});
    // Reported only when the length-keeping map was asked for; a fallback text with any other
    // request is ignored.
    if (asked == Flattening::arap && !fallback.empty())
        found.push_back({"fallback", "kept the conformal map: the length-keeping refinement "
                                     "could not be used here (" +
                                         fallback + ")"});
    // Put ahead of warnings already on the piece, such as those of its darts, and kept in the
    // order found.
    piece.warnings.insert(piece.warnings.begin(), found.begin(), found.end());
}

void propose_seam(PieceRecord &piece, const Vertices &vertices, const Faces &faces,
                  std::optional<double> stretch_limit) {
    const auto warned_of = [&](std::string_view kind) {
        return std::any_of(piece.warnings.begin(), piece.warnings.end(),
                           [&](const PieceWarning &w) { return w.kind == kind; });
    };
    // Stays empty when no relevant warning exists, or when a tube has no worst face; nothing is
    // then proposed.
    std::vector<Index> path;
    if (warned_of("tube")) {
        // Cut open from one rim to the other, through where it stretches most.
        if (piece.figures.worst_stretch_face >= 0)
            path = rim_to_rim_path(vertices, faces, faces(piece.figures.worst_stretch_face, 0));
    } else if (warned_of("overlap") || warned_of("stretch")) {
        // Without a limit the threshold is infinite, so no finite stretch exceeds it.
        const double limit =
            stretch_limit ? 1 + *stretch_limit / 100 : std::numeric_limits<double>::infinity();
        path = proposed_seam_path(vertices, faces, piece.figures, limit);
    }
    // Points are appended, so a second call on the same piece would add its path after the first.
    for (const Index v : path)
        piece.proposed_seam.push_back(vertices.row(v).transpose());
}

} // namespace gw
