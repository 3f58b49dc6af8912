#pragma once
/// As-rigid-as-possible refinement of a flattened island: lengths kept as well as the surface
/// allows, starting from its conformal map.
///
/// Method: L. Liu, L. Zhang, Y. Xu, C. Gotsman, S. J. Gortler, "A local/global approach to mesh
/// parameterization", SGP 2008 (the ARAP variant). Every usable face t is laid flat without
/// distortion (`triangle_local_uv`, its rest shape x); the energy of a map u is
///
///     E(u, R) = Σ_t Σ_(i,j) ½ cot θ_ij · |(u_i − u_j) − R_t (x_i − x_j)|²,
///
/// over the three edges (i, j) of t with θ_ij the rest angle opposite them and R_t a rotation.
/// For a linear map with Jacobian J on t this is Area_t · |J − R_t|²_F, so E / Σ Area_t is the
/// area-weighted mean of |J − R|²_F: 0 for an isometry. The iteration alternates
/// - local: per face the rotation closest to J (the 2×2 SVD U Σ Vᵀ of the cotangent-weighted
///   edge covariance S gives R = U Vᵀ with reflections excluded; in 2-D that rotation is the
///   one maximising tr(Rᵀ S), cos and sin proportional to (S₀₀ + S₁₁, S₁₀ − S₀₁), which is
///   what is computed: no SVD, no trigonometry), and
/// - global: the positions minimising E for those rotations, L u = b with L the cotangent
///   Laplacian of the rest shapes, the same for every iteration, so it is factored once (CHOLMOD,
///   supernodal, AMD) and only solved again.
///
/// The rest shapes take the orientation of the starting map (the sign of its total signed area),
/// so an island that starts mirrored stays mirrored and only rotations are fitted.

#include "core/mesh.hpp"

#include <array>
#include <string>
#include <vector>

namespace gw {

/// The iteration stops when |E_prev − E| < this × E_prev.
inline constexpr double kArapRelativeChange = 1e-4;
/// An energy at or below this is an isometry up to rounding: nothing is left to iterate on, and
/// relative changes of rounding noise would only run the iteration to its limit.
inline constexpr double kArapIsometryEnergy = 1e-20;
/// The most global solves per island.
inline constexpr Index kArapMaxIterations = 50;
/// The most halvings of the step when the refinement flips faces the start had not.
inline constexpr Index kArapMaxHalvings = 5;
/// The weight a held edge gets in the energy in place of its cotangent weight (when that is
/// negative) or on top of it: tens of times an ordinary edge's, so the edge keeps its length
/// while the faces around it take the stretch.
inline constexpr double kArapHeldEdgeWeight = 100.0;

/// The weight of a held length's edge in the energy: thousands of ordinary edges', so a seam
/// keeps its length to a few parts in ten thousand while the inside takes the stretch. Measured
/// on four gores of a dome: 1,000 leaves the sides of a 200,000-face dome 0.5 % off the model,
/// 10,000 adds 0.7 % to the stretch of a coarse one; 3,000 gives 0.17 % and 0.4 %.
inline constexpr double kArapLengthWeight = 3000.0;

/// A looser hold, for lengths that matter less than a seam's: a piece's rim, say. Measured on
/// gores of a dome, a scanned torso and a bodice: it keeps the rim within about 0.6 % of its
/// length on the model where a thousand would add up to 2 % more stretch.
inline constexpr double kArapRimWeight = 100.0;

/// An edge (vertex pair) held at a given flat length.
struct HeldLength {
    Index a = 0;
    Index b = 0;
    double length = 0.0;
    /// The edges of one run (≥ 0) are held in total, each free to give length to the others;
    /// −1: this edge on its own.
    Index run = -1;
    double weight = kArapLengthWeight;
    /// Held along a side of a held dart's V (`HeldDart`, by index; −1: along the edge itself):
    /// its `side` 0 or 1, and the edge runs from `b` nearer the tip to `a`.
    Index dart = -1;
    int side = 0;
};

/// A dart held open as a V: both banks straight from the tip, at their lengths on the model,
/// the V's sides `opening` apart and turned to the banks' mean direction. Where the surface
/// curves like a saddle its banks overlap when flattened; held so, they cannot, and the
/// stretch moves into the faces around them.
struct HeldDart {
    std::array<std::vector<Index>, 2> banks; ///< vertex chains from the tip (shared) to the
                                             ///< mouth; `banks[0]` the one the outline, in
                                             ///< its faces' corner order, takes from the tip
    double opening = 0.0;                    ///< radians
};

/// What refining one island did. Energies are E / Σ rest area (see above), dimensionless.
struct ArapRefinement {
    Points2 uv;                     ///< #V×2, row i for vertex i, rescaled to the 3-D area
    std::string status = "ok";      ///< "ok", or why `uv` is the start unchanged (see below)
    Index iteration_count = 0;      ///< global solves made
    double initial_energy = 0.0;    ///< energy of the starting map with its best rotations
    double final_energy = 0.0;      ///< energy after the last iteration (before any halving)
    Index start_flip_count = 0;     ///< faces flipped in the starting map
    Index refined_flip_count = 0;   ///< faces flipped after the iterations
    Index new_flip_count = 0;       ///< of those, faces the starting map had not flipped
    Index shortened_step_count = 0; ///< iterations whose step stopped short of a face turning
                                    ///< over
    Index halving_count = 0;        ///< halvings of the step back towards the starting map
    Index final_flip_count = 0;     ///< faces flipped in the returned map
    bool kept_start = false;        ///< newly flipped faces remained after the last halving, so
                                    ///< the starting map (rescaled) was returned
};

/// Refines the flattening `start` (#V×2, row i for vertex i, e.g. the island's conformal map)
/// of `vertices` (#V×3, model units) and `faces` (#F×3, indices in [0, #V)).
///
/// 1. Iterate local and global steps from `start` until the energy changes by less than
///    `kArapRelativeChange` of its previous value or falls to `kArapIsometryEnergy`, or for
///    `kArapMaxIterations` global solves. One
///    vertex per vertex-connected piece of the usable faces keeps its `start` position (the
///    energy does not see translations); vertices on no usable face keep theirs too.
///    Each global step is taken only as far as no face the start had the right way round
///    turns over on the way: nine tenths of the way to the first that would
///    (`shortened_step_count` counts the iterations where that cut a step short), so every iterate
///    keeps the start's faces the right way round, as locally injective methods do.
/// 2. Flips: a face is flipped when its signed area, times the island's orientation sign, is
///    ≤ 0. When faces the start had not flipped are flipped after the iterations, the step
///    from `start` is halved (u = start + t·(refined − start), t = ½, ¼, …) up to
///    `kArapMaxHalvings` times until none is; if some still are, `start` is kept.
/// 3. Area rescale: when Σ 3-D area and Σ |2-D area| are both > 1e-12, every coordinate is
///    multiplied by sqrt(area_3d / area_2d), about the origin.
///
/// Degenerate input: a face whose rest area is 0 or whose cotangents are not finite carries no
/// energy. No usable face: `start` unchanged, status "no-usable-face". A CHOLMOD failure: `start`
/// unchanged, status "solver-failed: " and the reason. A non-finite iterate: `start`
/// unchanged, status "nonfinite". None of these throws.
///
/// Limitation: a surface that cannot lie flat (a hemisphere) keeps a stretch the rotations
/// cannot remove; only cuts or darts lower it further.
///
/// `held`: edges (vertex pairs) whose length matters most, such as the banks of a dart that
/// will be sewn to each other: each gets the weight `kArapHeldEdgeWeight` in the energy, and
/// the map keeps its own scale (no area rescale, which would stretch them again).
///
/// `lengths`: edges held at a length of their own, such as an outline held at the model's
/// lengths so that the seams of two pieces match: each adds the term
/// `kArapLengthWeight` · |(u_a − u_b) − length · d|², d the edge's direction in the map, fitted
/// in the local step like the rotations. The map keeps its own scale.
///
/// `darts`: darts held open (`HeldDart`), each bank edge at the weight `kArapLengthWeight`
/// in place of any held length of the same edge. The map keeps its own scale.
ArapRefinement refine_arap(const Vertices &vertices, const Faces &faces, const Points2 &start,
                           const EdgeKeySet &held = {}, const std::vector<HeldLength> &lengths = {},
                           const std::vector<HeldDart> &darts = {});

} // namespace gw
