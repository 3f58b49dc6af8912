#pragma once
/// The analysis mesh: the client's display mesh with coincident vertices merged, and the
/// vertex neighbourhood (with edge lengths) that the analysis signals walk.

#include "core/mesh.hpp"

#include <span>
#include <vector>

namespace gw {

/// The welded mesh and the map from the client's vertices to it.
struct AnalysisMesh {
    Vertices vertices;                    ///< #W×3, model units
    Faces faces;                          ///< #M×3 into `vertices`; no face repeats an index
    Points2 projected;                    ///< #W×2, the plane point of each welded vertex
    std::vector<Index> display_to_welded; ///< #N, the welded vertex each input vertex became
};

/// Merges vertices whose positions share a grid key and drops the faces that collapse
/// (`weld_vertices`).
///
/// The grid step is `kAnalysisWeldStep` of the bounding diagonal of `vertices`: max(diagonal ·
/// 1e-7, 1e-8); a vertex's key is each coordinate divided by the step, rounded half to even.
/// The first vertex of each key (in input order) becomes the next welded vertex and brings its
/// position and its `projected` row; faces are re-indexed and those with two equal indices
/// dropped, keeping order. Vertices that no face uses are welded like the others.
///
/// Inputs: `vertices` #N×3, `faces` #M×3 with indices in [0, N), `projected` #N×2.
/// Throws InputError "Pattern mesh collapsed while preparing surface analysis" when no face
/// survives. Coordinates too large for a 64-bit key clamp to the extreme key.
AnalysisMesh weld_analysis_mesh(const Vertices &vertices, const Faces &faces,
                                const Points2 &projected);

/// One entry of a vertex's neighbourhood.
struct Neighbour {
    Index vertex;  ///< the neighbour's index
    double length; ///< 3-D length of the edge between them, > 1e-12
};

/// For each vertex, its neighbours in the order in which their shared edge is first met when
/// walking the faces in order and each face's edges as corners 0→1, 1→2, 2→0. Symmetric:
/// b lists a with the same length as a lists b. Edges of length ≤ 1e-12 are left out, so a
/// vertex whose edges are all that short, or that no face uses, has no neighbours.
///
/// Stored compactly: the neighbours of v are entries [offsets[v], offsets[v+1]).
struct VertexAdjacency {
    std::vector<std::size_t> offsets; ///< #V+1
    std::vector<Neighbour> entries;   ///< all neighbourhoods, back to back

    /// Number of vertices described.
    Index vertex_count() const {
        return static_cast<Index>(offsets.empty() ? 0 : offsets.size() - 1);
    }
    /// The neighbours of `v`, in first-met order.
    std::span<const Neighbour> neighbours(Index v) const {
        const auto i = static_cast<std::size_t>(v);
        return {entries.data() + offsets[i], offsets[i + 1] - offsets[i]};
    }
};

/// Builds the neighbourhoods of `vertices` (#V×3) under `faces` (#F×3, indices in [0, #V)).
/// Linear in the number of faces; no hashing.
VertexAdjacency vertex_adjacency(const Vertices &vertices, const Faces &faces);

} // namespace gw
