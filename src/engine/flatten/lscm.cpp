#include "flatten/lscm.hpp"

#include "core/disjoint_sets.hpp"
#include "core/stop_request.hpp"
#include "flatten/sparse_cholesky.hpp"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numeric>
#include <string>

namespace gw {

namespace {

using Complex = std::complex<double>;

const char *lscm_step_name(SolverStep step) {
    if (step == SolverStep::matrix_allocation)
        return "allocating the matrix";
    if (step == SolverStep::rhs_allocation)
        return "allocating the right-hand side";
    return solver_step_name(step);
}

// The solver's failures in LSCM's words, which reach the notes on a piece.
LscmError lscm_error(const SolverFailure &failure) {
    if (failure.step == SolverStep::positive_definite)
        return LscmError("LSCM matrix is not positive definite (failed at column " +
                         std::to_string(failure.failed_column) + " of " +
                         std::to_string(failure.size) + ")");
    return LscmError(std::string("CHOLMOD ") + lscm_step_name(failure.step) +
                     " failed: " + cholmod_status_text(failure.status));
}

// ---------------------------------------------------------------------------------------------
// Assembly.

/// One directed face edge, filed under its larger vertex.
struct EdgeEntry {
    Index lo;      // smaller vertex
    double weight; // this face's share of the cotangent weight, cot(opposite angle) / 2
    int direction; // +1 when the face runs smaller → larger vertex, −1 otherwise
    Index face;
};

/// Union-find over faces, to tell the edge-connected pieces apart.
/// One undirected edge of the usable faces with its merged coefficients. The matrix entries
/// are H_lo,hi = stiffness + i·area and H_hi,lo = stiffness − i·area.
struct MergedEdge {
    Index lo;         // smaller vertex
    Index hi;         // larger vertex
    double stiffness; // K_lo,hi = −Σ weights
    double area;      // Y_lo,hi: ±½ for an edge one face uses, 0 otherwise
};

struct Assembly {
    std::vector<MergedEdge> edges; // by larger vertex, then smaller vertex: upper triangle
    std::vector<double> diagonal;  // K_ii
    std::vector<char> touched;     // vertex lies on a usable face
};

void validate(const Vertices &vertices, const Faces &faces, const std::vector<LscmPin> &pins,
              const Points2 &rest) {
    const Index n = vertices.rows();
    for (Index f = 0; f < faces.rows(); ++f)
        for (int k = 0; k < 3; ++k)
            if (faces(f, k) < 0 || faces(f, k) >= n)
                throw LscmError("face " + std::to_string(f) + " has vertex index " +
                                std::to_string(faces(f, k)) + " outside [0, " + std::to_string(n) +
                                ")");
    for (const LscmPin &pin : pins)
        if (pin.vertex < 0 || pin.vertex >= n)
            throw LscmError("pinned vertex " + std::to_string(pin.vertex) + " outside [0, " +
                            std::to_string(n) + ")");
    if (rest.rows() != 0 && rest.rows() != n)
        throw LscmError("rest positions have " + std::to_string(rest.rows()) + " rows, not " +
                        std::to_string(n));
}

/// Builds the cotangent stiffness and boundary area coefficients edge by edge and checks that
/// every edge-connected piece holds two pinned vertices.
Assembly assemble(const Vertices &vertices, const Faces &faces, const std::vector<char> &pinned) {
    const auto n = static_cast<std::size_t>(vertices.rows());
    const auto face_count = static_cast<std::size_t>(faces.rows());
    Assembly out;
    out.diagonal.assign(n, 0.0);
    out.touched.assign(n, 0);

    // Pass 1: per usable face, its three directed edges with their cotangent weights.
    std::vector<char> usable(face_count, 0);
    std::vector<std::size_t> column_start(n + 1, 0);
    struct Directed {
        Index from, to;
        double weight;
        Index face;
    };
    std::vector<Directed> directed;
    directed.reserve(3 * face_count);
    for (std::size_t f = 0; f < face_count; ++f) {
        const Index c[3] = {faces(f, 0), faces(f, 1), faces(f, 2)};
        const Vec3 p[3] = {vertices.row(c[0]).transpose(), vertices.row(c[1]).transpose(),
                           vertices.row(c[2]).transpose()};
        const double doubled_area = (p[1] - p[0]).cross(p[2] - p[0]).norm();
        if (!(doubled_area > 0.0) || !std::isfinite(doubled_area))
            continue; // no gradient on a collapsed face: it carries no energy
        double cot[3];
        bool finite = true;
        for (int k = 0; k < 3; ++k) {
            const Vec3 &corner = p[k];
            cot[k] = (p[(k + 1) % 3] - corner).dot(p[(k + 2) % 3] - corner) / doubled_area;
            finite = finite && std::isfinite(cot[k]);
        }
        if (!finite)
            continue;
        usable[f] = 1;
        for (int k = 0; k < 3; ++k) {
            // Edge k → k+1 lies opposite corner k+2.
            const Index a = c[k];
            const Index b = c[(k + 1) % 3];
            const double w = 0.5 * cot[(k + 2) % 3];
            directed.push_back({a, b, w, static_cast<Index>(f)});
            out.diagonal[a] += w;
            out.diagonal[b] += w;
            out.touched[a] = 1;
            out.touched[b] = 1;
            ++column_start[static_cast<std::size_t>(std::max(a, b)) + 1];
        }
    }

    // Pass 2: file the directed edges by larger vertex (a counting sort), then merge each
    // column's duplicates: the faces that share an undirected edge.
    std::partial_sum(column_start.begin(), column_start.end(), column_start.begin());
    std::vector<EdgeEntry> entries(directed.size());
    {
        std::vector<std::size_t> fill(column_start.begin(), column_start.end() - 1);
        for (const Directed &d : directed) {
            const Index lo = std::min(d.from, d.to);
            const Index hi = std::max(d.from, d.to);
            entries[fill[hi]++] = {lo, d.weight, d.from < d.to ? 1 : -1, d.face};
        }
    }
    directed.clear();
    directed.shrink_to_fit();

    DisjointSets pieces(face_count);
    out.edges.reserve(entries.size() / 2 + n);
    for (std::size_t hi = 0; hi < n; ++hi) {
        auto first = entries.begin() + static_cast<std::ptrdiff_t>(column_start[hi]);
        auto last = entries.begin() + static_cast<std::ptrdiff_t>(column_start[hi + 1]);
        std::sort(first, last, [](const EdgeEntry &x, const EdgeEntry &y) {
            return x.lo != y.lo ? x.lo < y.lo : x.face < y.face;
        });
        for (auto it = first; it != last;) {
            auto run = it;
            double weight = 0.0;
            int direction = 0;
            std::size_t uses = 0;
            for (; run != last && run->lo == it->lo; ++run) {
                weight += run->weight;
                direction = run->direction;
                ++uses;
                pieces.unite(it->face, run->face);
            }
            // Only an edge that a single face uses keeps its area term (see the header).
            const double area = uses == 1 ? 0.5 * direction : 0.0;
            out.edges.push_back({it->lo, static_cast<Index>(hi), -weight, area});
            it = run;
        }
    }

    // Every piece needs two distinct pinned vertices, or its energy has a zero direction (a
    // rotation and scaling about its one pin, or a translation when it has none).
    std::vector<std::pair<Index, Index>> piece_pins; // (piece root, pinned vertex)
    for (std::size_t f = 0; f < face_count; ++f) {
        if (!usable[f])
            continue;
        const Index root = pieces.find(static_cast<Index>(f));
        for (int k = 0; k < 3; ++k)
            if (pinned[faces(f, k)])
                piece_pins.emplace_back(root, faces(f, k));
    }
    std::sort(piece_pins.begin(), piece_pins.end());
    piece_pins.erase(std::unique(piece_pins.begin(), piece_pins.end()), piece_pins.end());
    std::vector<int> pins_in_piece(face_count, 0);
    for (const auto &[root, vertex] : piece_pins)
        ++pins_in_piece[root];
    for (std::size_t f = 0; f < face_count; ++f)
        if (usable[f] && pieces.find(static_cast<Index>(f)) == static_cast<Index>(f) &&
            pins_in_piece[f] < 2)
            throw LscmError("the piece of the mesh holding face " + std::to_string(f) + " has " +
                            std::to_string(pins_in_piece[f]) +
                            " pinned vertices; the conformal map needs two to be unique");
    return out;
}

/// The system of one solve: the map so far (pinned rows at their targets, untouched rows at
/// their rest point), the numbering of the free vertices and, when there are any, H_ff in
/// CHOLMOD's storage with the right-hand side −H_fp z_p.
struct LscmSystem {
    Points2 uv;
    std::vector<Index> free_id; // per vertex; −1 for pinned and untouched vertices
    std::size_t free_count = 0;
    std::unique_ptr<CholmodFactor<Complex>> cholmod; // only with free vertices
};

/// Assembly: the coefficients edge by edge, then the free vertices' matrix and right-hand side.
LscmSystem assemble_lscm_system(const Vertices &vertices, const Faces &faces,
                                const std::vector<LscmPin> &pins, const Points2 &rest) {
    const auto n = static_cast<std::size_t>(vertices.rows());
    LscmSystem system;
    Points2 &uv = system.uv;
    uv = Points2::Zero(vertices.rows(), 2);
    std::vector<char> pinned(n, 0);
    for (const LscmPin &pin : pins) {
        if (pinned[pin.vertex] && !(uv.row(pin.vertex).transpose() == pin.target))
            throw LscmError("vertex " + std::to_string(pin.vertex) +
                            " is pinned to two different targets");
        pinned[pin.vertex] = 1;
        uv.row(pin.vertex) = pin.target.transpose();
    }

    const Assembly assembly = assemble(vertices, faces, pinned);

    // Free vertices keep their relative order, so the upper triangle stays upper.
    std::vector<Index> &free_id = system.free_id;
    free_id.assign(n, -1);
    std::size_t free_count = 0;
    for (std::size_t v = 0; v < n; ++v) {
        if (pinned[v])
            continue;
        if (!assembly.touched[v]) {
            if (rest.rows() != 0)
                uv.row(v) = rest.row(v);
            continue;
        }
        free_id[v] = static_cast<Index>(free_count++);
    }
    system.free_count = free_count;
    if (free_count == 0)
        return system;
    auto fixed_z = [&](Index v) { return Complex(uv(v, 0), uv(v, 1)); };

    std::size_t nonzeros = free_count;
    for (const MergedEdge &e : assembly.edges)
        if (free_id[e.lo] >= 0 && free_id[e.hi] >= 0)
            ++nonzeros;

    system.cholmod = std::make_unique<CholmodFactor<Complex>>(1);
    UpperColumnsRoom<Complex> matrix{};
    Complex *b = nullptr;
    try {
        matrix = system.cholmod->allocate_upper(free_count, nonzeros);
        b = system.cholmod->rhs();
    } catch (const SolverFailure &failure) {
        throw lscm_error(failure);
    }
    SparseIndex *col_start = matrix.column_starts;
    SparseIndex *row_index = matrix.rows;
    Complex *value = matrix.values;
    std::fill(b, b + free_count, Complex(0.0, 0.0));

    // One pass over the vertices in order. Each free vertex's column holds its edges to smaller
    // free vertices (rows ascending) and then its diagonal; an edge to a fixed vertex moves
    // H_fp z_p to the right-hand side instead.
    std::size_t next = 0;
    std::size_t edge = 0;
    for (std::size_t v = 0; v < n; ++v) {
        const Index fv = free_id[v];
        if (fv >= 0)
            col_start[fv] = static_cast<SparseIndex>(next);
        for (; edge < assembly.edges.size() && assembly.edges[edge].hi == static_cast<Index>(v);
             ++edge) {
            const MergedEdge &e = assembly.edges[edge];
            const Index flo = free_id[e.lo];
            const Complex h_lo_hi(e.stiffness, e.area);
            const Complex h_hi_lo(e.stiffness, -e.area);
            if (fv >= 0 && flo >= 0) {
                row_index[next] = flo;
                value[next] = h_lo_hi;
                ++next;
            } else if (fv >= 0) {
                b[fv] -= h_hi_lo * fixed_z(e.lo);
            } else if (flo >= 0) {
                b[flo] -= h_lo_hi * fixed_z(static_cast<Index>(v));
            }
        }
        if (fv >= 0) {
            row_index[next] = fv;
            value[next] = Complex(assembly.diagonal[v], 0.0);
            ++next;
        }
    }
    col_start[free_count] = static_cast<SparseIndex>(next);
    return system;
}

/// Solve: factorises H_ff and writes the free vertices' rows of the map.
Points2 solve_lscm_system(LscmSystem system, const LscmStageHook &on_stage) {
    CholmodFactor<Complex> &cholmod = *system.cholmod;
    // Each step is one call of the solver that runs to its end; the stop flag is looked at
    // between them.
    const Complex *z = nullptr;
    try {
        throw_if_stopped();
        cholmod.analyse();
        if (on_stage)
            on_stage("analyse");
        throw_if_stopped();
        cholmod.factorise();
        if (on_stage)
            on_stage("factorise");
        throw_if_stopped();
        z = cholmod.solve();
    } catch (const SolverFailure &failure) {
        throw lscm_error(failure);
    }
    Points2 &uv = system.uv;
    for (std::size_t v = 0; v < system.free_id.size(); ++v)
        if (const Index fv = system.free_id[v]; fv >= 0) {
            uv(static_cast<Index>(v), 0) = z[fv].real();
            uv(static_cast<Index>(v), 1) = z[fv].imag();
        }
    if (on_stage)
        on_stage("solve");
    return std::move(uv);
}

} // namespace

Points2 solve_lscm(const Vertices &vertices, const Faces &faces, const std::vector<LscmPin> &pins,
                   const Points2 &rest, const LscmStageHook &on_stage) {
    validate(vertices, faces, pins, rest);
    LscmSystem system = assemble_lscm_system(vertices, faces, pins, rest);
    if (on_stage)
        on_stage("assemble");
    if (system.free_count == 0)
        return std::move(system.uv);
    return solve_lscm_system(std::move(system), on_stage);
}

} // namespace gw
