#pragma once
/// A sparse positive definite matrix, real symmetric or complex Hermitian, factored once by
/// CHOLMOD (supernodal, AMD ordering, postordered) and solved for many right-hand sides, and the
/// assembly of a real such matrix from its entries. Every CHOLMOD object is freed on every
/// path; the process settings it runs under are made once at start (`prepare_solver_runtime`).

#include "core/mesh.hpp"

#include <complex>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct cholmod_common_struct;
struct cholmod_factor_struct;
struct cholmod_dense_struct;
struct cholmod_sparse_struct;

namespace gw {

/// A row or column index in the solver's storage: CHOLMOD's long integer (SuiteSparse_long).
using SparseIndex = std::int64_t;

/// The step of a factorisation or solve that failed.
enum class SolverStep {
    matrix_allocation, ///< room for the matrix
    rhs_allocation,    ///< room for the right-hand side
    analysis,          ///< ordering and symbolic factorisation
    factorisation,     ///< numeric factorisation
    positive_definite, ///< the factorisation ran but met a pivot that is not positive
    solve,
};

/// The step's name: "allocation" (of either kind), "analysis", "factorisation" (also for
/// positive_definite) or "solve".
const char *solver_step_name(SolverStep step);

/// What went wrong in the solver. `what()` is worded for the Laplacians the real callers factor:
/// "<step name> failed (CHOLMOD status <n>)", or "Laplacian not positive definite"; a caller that
/// words it otherwise builds its text from the fields.
struct SolverFailure : std::runtime_error {
    SolverFailure(SolverStep failed_step, int cholmod_status, std::size_t column,
                  std::size_t matrix_size);

    SolverStep step;
    int status;                ///< CHOLMOD's status after the step
    std::size_t failed_column; ///< SolverStep::positive_definite: where the factorisation stopped
    std::size_t size;          ///< the matrix's size
};

/// A CHOLMOD status in words ("out of memory", "invalid input", …; "status <n>" for a status
/// without words).
std::string cholmod_status_text(int status);

/// The upper triangle of a symmetric matrix in compressed columns, rows ascending in each column.
struct UpperColumns {
    std::vector<SparseIndex> column_starts; // n + 1
    std::vector<SparseIndex> rows;
    std::vector<double> values;
};

/// One off-diagonal entry of a symmetric matrix (row < column); repeats are summed.
struct OffDiagonal {
    Index row;
    Index column;
    double value;
};

/// An edge with one end held: the free end's number and the held vertex; both −1 for an edge
/// whose ends are both free or both held.
struct HeldCoupling {
    Index free = -1;
    Index held = -1;
};

/// Adds the edge (i, j) of weight `w` to a Laplacian over the free vertices (`free_id`: each
/// vertex's free number, −1 for a held one): `w` to each free end's diagonal, −w between two
/// free ends. An edge with one end held moves the right-hand side instead: it is returned,
/// for the caller to add `w` times the held vertex's value there.
HeldCoupling add_laplacian_edge(const std::vector<Index> &free_id, Index i, Index j, double w,
                                std::vector<double> &diagonal,
                                std::vector<OffDiagonal> &off_diagonal);

/// The upper triangle from its off-diagonal entries and its diagonal: a counting sort by
/// column, then each column's rows sorted and merged, the diagonal last.
UpperColumns upper_columns(const std::vector<OffDiagonal> &entries,
                           const std::vector<double> &diagonal);

/// Room for an upper triangle in CHOLMOD's memory, for the caller to fill in compressed columns:
/// `column_starts` (#n + 1), then `rows` and `values` (#nonzeros), rows ascending in each column.
template <class Scalar> struct UpperColumnsRoom {
    SparseIndex *column_starts;
    SparseIndex *rows;
    Scalar *values;
};

/// A positive definite matrix, real symmetric (`Scalar` double) or complex Hermitian (`Scalar`
/// std::complex<double>), factored once; each solve takes `rhs_columns` right-hand columns at
/// once (u and v of a flat map, say).
///
/// Either all at once from the caller's upper triangle (`factor`), or step by step: the upper
/// triangle written into `allocate_upper`'s room, then `analyse` and `factorise` (a caller may
/// look at a stop flag between them). Every step throws SolverFailure.
template <class Scalar> class CholmodFactor {
public:
    explicit CholmodFactor(std::size_t rhs_columns);
    ~CholmodFactor();
    CholmodFactor(const CholmodFactor &) = delete;
    CholmodFactor &operator=(const CholmodFactor &) = delete;

    /// Analyses and factors the matrix whose upper triangle `upper` holds (read in place), then
    /// makes room for the right-hand side.
    void factor(const UpperColumns &upper) requires std::same_as<Scalar, double>;

    /// Room for the upper triangle of a `size` × `size` matrix with `nonzeros` stored entries,
    /// sorted and packed (the storage CHOLMOD documents as its fastest with a fill-reducing
    /// ordering); it lives as long as this factor.
    UpperColumnsRoom<Scalar> allocate_upper(std::size_t size, std::size_t nonzeros);

    /// The ordering and symbolic factorisation of the matrix written into `allocate_upper`'s room.
    void analyse();

    /// The numeric factorisation after `analyse`.
    void factorise();

    /// The right-hand side to fill: column-major, `rhs_columns` columns of the matrix's size,
    /// made on the first call.
    Scalar *rhs();

    /// Solves for the current right-hand side; the result has the same layout and lives until
    /// the next solve.
    const Scalar *solve();

private:
    void analyse(cholmod_sparse_struct *matrix);
    void factorise(cholmod_sparse_struct *matrix);
    void check(bool ok, SolverStep step) const;

    std::size_t rhs_columns_;
    std::size_t size_ = 0;
    cholmod_common_struct *common_ = nullptr;
    cholmod_sparse_struct *matrix_ = nullptr; // only from allocate_upper
    cholmod_factor_struct *factor_ = nullptr;
    cholmod_dense_struct *rhs_ = nullptr;
    cholmod_dense_struct *solution_ = nullptr;
};

} // namespace gw
