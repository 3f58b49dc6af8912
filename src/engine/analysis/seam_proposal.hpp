#pragma once
/// A seam proposed for a piece the flattening cannot lay down well: the shortest way over the
/// surface from the rim through the worst place and on to the rim on its other side, so that
/// cutting along it relieves the piece there.

#include "core/mesh.hpp"
#include "flatten/flattening_figures.hpp"

#include <vector>

namespace gw {

/// The vertices of a rim-to-rim path over the piece (`vertices` 3-D, `faces`, edges weighed by
/// their 3-D length) through vertex `through`: its nearest rim vertex first, then `through`,
/// then the nearest rim vertex of another loop of the rim when there is one (across a tube),
/// else the nearest not within 1.5 times the first leg's length of the
/// first. Empty when the piece has no rim or `through` is on no face.
std::vector<Index> rim_to_rim_path(const Vertices &vertices, const Faces &faces, Index through);

/// The vertices of a slit from the rim through vertex `through` on towards the piece's middle
/// (the vertex farthest from the rim over the surface), two thirds of the way there: it opens
/// the piece where it stretches, as a dart would, without parting it. Empty as above.
std::vector<Index> rim_slit_path(const Vertices &vertices, const Faces &faces, Index through);

/// A seam for a piece the flattening laid down badly (`figures`): when it overlaps itself, rim
/// to rim through the place halfway over the surface between two faces that lie over each
/// other, which parts it into pieces that no longer reach each other; else, when its
/// most stretched face goes beyond `stretch_limit` (a ratio such as 1.1), a slit from the rim
/// through that face. Empty when neither holds.
std::vector<Index> proposed_seam_path(const Vertices &vertices, const Faces &faces,
                                      const FlatteningFigures &figures, double stretch_limit);

} // namespace gw
