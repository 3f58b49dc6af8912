/*
 * Computes the flat layout in one pass that gives up early with a status. Topology checks come
 * first, because the later steps index by position along a single simple loop. One sweep over the
 * face corners then gathers angle sums, the matrix among interior vertices and the
 * interior-to-outline weights. The factored matrix is solved twice: first for log scales, which
 * correct the outline's turns, then for interior coordinates once the outline has been placed. An
 * island without interior vertices skips both solves, and its outline alone is the map.
 */
#include "flatten/boundary_first.hpp"

#include "core/tolerance.hpp"
#include "flatten/boundary_loop.hpp"
#include "flatten/sparse_cholesky.hpp"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace gw {

namespace {

// One face's share of the weight between an interior vertex and an outline vertex. An edge with
// two faces can have two entries, so users must sum them, not overwrite.
struct Coupling {
    Index interior; // free number
    Index boundary; // vertex
    double weight;
};

// V − E + F for the vertices the faces use.
Index euler_characteristic(const Faces &faces, const FaceEdgeTable &table, Index vertex_count) {
    // Counting only referenced vertices keeps stray ones from raising V. Two triangles sharing an
    // edge give 4 − 5 + 2 = 1.
    std::vector<char> used(static_cast<std::size_t>(vertex_count), 0);
    for (Index f = 0; f < faces.rows(); ++f)
        for (int k = 0; k < 3; ++k)
            used[static_cast<std::size_t>(faces(f, k))] = 1;
    return static_cast<Index>(std::count(used.begin(), used.end(), char{1})) -
           static_cast<Index>(table.edge_count()) + faces.rows();
}

} // namespace

BoundaryFirstMap flatten_boundary_first(const Vertices &vertices, const Faces &faces) {
    return flatten_boundary_first(vertices, faces, face_edge_table(faces));
}

BoundaryFirstMap flatten_boundary_first(const Vertices &vertices, const Faces &faces,
                                        const FaceEdgeTable &table) {
    BoundaryFirstMap out;
    const Index n = vertices.rows();
    const auto loops = boundary_loops(faces, table);
    // The size test comes first so that `front()` is reached only when a loop exists. The Euler
    // test rejects what one loop cannot reveal, such as a handle: a torus with one hole gives −1.
    if (loops.size() != 1 || loops.front().size() < 3 ||
        euler_characteristic(faces, table, n) != 1) {
        out.status = "not-a-disc";
        return out;
    }
    const std::vector<Index> &loop = loops.front();
    // Stays −1 for outline vertices and for those on no face, so later `fv >= 0` tests skip both.
    std::vector<Index> free_id(static_cast<std::size_t>(n), -1);
    std::vector<char> on_boundary(static_cast<std::size_t>(n), 0);
    for (const Index v : loop) {
        if (on_boundary[static_cast<std::size_t>(v)]) {
            out.status = "not-a-disc"; // the loop passes a vertex twice
            return out;
        }
        on_boundary[static_cast<std::size_t>(v)] = 1;
    }
    std::vector<char> used(static_cast<std::size_t>(n), 0);
    for (Index f = 0; f < faces.rows(); ++f)
        for (int k = 0; k < 3; ++k)
            used[static_cast<std::size_t>(faces(f, k))] = 1;
    Index free_count = 0;
    for (Index v = 0; v < n; ++v)
        if (used[static_cast<std::size_t>(v)] && !on_boundary[static_cast<std::size_t>(v)])
            free_id[static_cast<std::size_t>(v)] = free_count++;

    // Angle sums and the cotangent Laplacian, from the model's triangles.
    std::vector<double> angle_sum(static_cast<std::size_t>(n), 0.0);
    std::vector<double> diagonal(static_cast<std::size_t>(free_count), 0.0);
    std::vector<OffDiagonal> off_diagonal;
    std::vector<Coupling> couplings;
    for (Index f = 0; f < faces.rows(); ++f)
        for (int k = 0; k < 3; ++k) {
            const Index corner = faces(f, k);
            const Index i = faces(f, (k + 1) % 3);
            const Index j = faces(f, (k + 2) % 3);
            const Vec3 e1 = (vertices.row(i) - vertices.row(corner)).transpose();
            const Vec3 e2 = (vertices.row(j) - vertices.row(corner)).transpose();
            const double doubled_area = e1.cross(e2).norm();
            const double dot = e1.dot(e2);
            // `atan2` stays defined for collapsed corners, and the angle is added before the
            // weight's finiteness test, so a skipped weight still leaves its angle in the sum.
            angle_sum[static_cast<std::size_t>(corner)] += std::atan2(doubled_area, dot);
            // Half the cotangent of the corner's angle, weighting the opposite edge (i, j); 60°
            // gives about 0.289. The floor on the denominator bounds a sliver's weight by 0.25 /
            // `kSliverAreaShare`, since |dot| is at most half the sum of squares. Three coincident
            // points give 0/0, which is skipped below.
            const double w =
                0.5 * dot /
                std::max(doubled_area, kSliverAreaShare * (e1.squaredNorm() + e2.squaredNorm()));
            if (!std::isfinite(w))
                continue;
            if (const HeldCoupling held =
                    add_laplacian_edge(free_id, i, j, w, diagonal, off_diagonal);
                held.free >= 0)
                couplings.push_back({held.free, held.held, w});
        }

    out.uv = Points2::Zero(n, 2);
    const auto free_size = static_cast<std::size_t>(free_count);
    std::vector<double> turn(loop.size());
    for (std::size_t b = 0; b < loop.size(); ++b)
        turn[b] = std::numbers::pi - angle_sum[static_cast<std::size_t>(loop[b])];
    std::vector<Index> loop_position(static_cast<std::size_t>(n), -1);
    for (std::size_t b = 0; b < loop.size(); ++b)
        loop_position[static_cast<std::size_t>(loop[b])] = static_cast<Index>(b);
    try {
        // Two right-hand sides, because step 4 solves x and y together; step 1 leaves the second
        // at zero.
        CholmodFactor<double> solver(2);
        if (free_count > 0) {
            solver.factor(upper_columns(off_diagonal, diagonal));
            off_diagonal = {};
            // 1–2. The scale inside, and the turns it leaves the outline.
            double *rhs = solver.rhs();
            for (Index v = 0; v < n; ++v)
                if (const Index fv = free_id[static_cast<std::size_t>(v)]; fv >= 0) {
                    rhs[fv] = -(2 * std::numbers::pi - angle_sum[static_cast<std::size_t>(v)]);
                    rhs[free_count + fv] = 0.0;
                }
            const double *u = solver.solve();
            for (const Coupling &c : couplings)
                turn[static_cast<std::size_t>(
                    loop_position[static_cast<std::size_t>(c.boundary)])] -=
                    c.weight * u[c.interior];
        }

        // 3. The outline at the model's lengths, closed with the least change.
        const std::size_t m = loop.size();
        std::vector<double> length(m);
        std::vector<Vec2> tangent(m);
        double heading = 0.0;
        // `turn[0]` is never applied: the first edge runs along +x, which merely fixes the map's
        // rotation.
        for (std::size_t b = 0; b < m; ++b) {
            if (b > 0)
                heading += turn[b];
            tangent[b] = Vec2(std::cos(heading), std::sin(heading));
            length[b] = (vertices.row(loop[(b + 1) % m]) - vertices.row(loop[b])).norm();
        }
        Eigen::Matrix2d gram = Eigen::Matrix2d::Zero();
        Vec2 gap = Vec2::Zero();
        for (std::size_t b = 0; b < m; ++b) {
            gram += length[b] * tangent[b] * tangent[b].transpose();
            gap += length[b] * tangent[b];
        }
        // Lagrange multiplier of the closing constraint: each length becomes ℓ(1 − T·λ), with (Σ ℓ
        // T Tᵀ) λ = Σ ℓ T. For sides 1.1 right, 1 up, 1 left and 1 down, λ is about (0.048, 0),
        // and both horizontal sides become about 1.048.
        const Vec2 multiplier = gram.ldlt().solve(gap);
        Vec2 position = Vec2::Zero();
        for (std::size_t b = 0; b < m; ++b) {
            const double change = tangent[b].dot(multiplier);
            // Written as a negation so that NaN is rejected too.
            if (!(change < 1.0)) {
                out = {};
                out.status = "no-closure";
                return out;
            }
            out.closing_change = std::max(out.closing_change, std::fabs(change));
            // Stored before advancing, so `loop[0]` lies at the origin and the last edge returns
            // there.
            out.uv.row(loop[b]) = position.transpose();
            position += length[b] * (1.0 - change) * tangent[b];
        }
        out.outline_edges = static_cast<Index>(m);

        // 4. The inside, harmonic in both coordinates.
        if (free_count > 0) {
            double *rhs = solver.rhs();
            std::fill(rhs, rhs + 2 * free_size, 0.0);
            for (const Coupling &c : couplings) {
                // The matrix holds −w off its diagonal, so moving the known outline positions to
                // the right-hand side makes the terms positive.
                rhs[c.interior] += c.weight * out.uv(c.boundary, 0);
                rhs[free_count + c.interior] += c.weight * out.uv(c.boundary, 1);
            }
            const double *x = solver.solve();
            for (Index v = 0; v < n; ++v)
                if (const Index fv = free_id[static_cast<std::size_t>(v)]; fv >= 0)
                    out.uv.row(v) = Vec2(x[fv], x[free_count + fv]).transpose();
        }
    } catch (const SolverFailure &failure) {
        // Resetting first drops any outline already written, so a failure carries an empty `uv`.
        out = {};
        out.status = std::string("solver-failed: ") + failure.what();
        return out;
    }
    if (!out.uv.allFinite()) {
        out = {};
        out.status = "nonfinite";
    }
    return out;
}

} // namespace gw
