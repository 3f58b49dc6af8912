#pragma once
/// A sparse symmetric positive definite matrix factored once by CHOLMOD (supernodal, AMD) and
/// solved for many right-hand sides, and the assembly of such a matrix from its entries. Every
/// CHOLMOD object is freed on every path; the process settings it runs under are made once at
/// start (`prepare_solver_runtime`).

#include "core/mesh.hpp"

#include <SuiteSparse_config.h>

#include <stdexcept>
#include <vector>

struct cholmod_common_struct;
struct cholmod_factor_struct;
struct cholmod_dense_struct;

namespace gw {

/// What went wrong in the solver: analysis, factorisation or a solve, or a matrix that is not
/// positive definite.
struct SolverFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// The upper triangle of a symmetric matrix in compressed columns, rows ascending in each column.
struct UpperColumns {
    std::vector<SuiteSparse_long> column_starts; // n + 1
    std::vector<SuiteSparse_long> rows;
    std::vector<double> values;
};

/// One off-diagonal entry of a symmetric matrix (row < column); repeats are summed.
struct OffDiagonal {
    Index row;
    Index column;
    double value;
};

/// The upper triangle from its off-diagonal entries and its diagonal: a counting sort by
/// column, then each column's rows sorted and merged, the diagonal last.
UpperColumns upper_columns(const std::vector<OffDiagonal> &entries,
                           const std::vector<double> &diagonal);

/// A real symmetric positive definite matrix, factored once; each solve takes two right-hand
/// columns at once (u and v of a flat map, say).
class CholmodFactor {
public:
    CholmodFactor();
    ~CholmodFactor();
    CholmodFactor(const CholmodFactor &) = delete;
    CholmodFactor &operator=(const CholmodFactor &) = delete;

    /// Factors the symmetric matrix whose upper triangle `upper` holds. Throws SolverFailure.
    void factor(const UpperColumns &upper);

    /// The right-hand side to fill: column-major, two columns of the matrix's size.
    double *rhs();

    /// Solves for the current right-hand side; the result has the same layout and lives until
    /// the next solve. Throws SolverFailure.
    const double *solve();

private:
    void check(bool ok, const char *what) const;

    cholmod_common_struct *common_ = nullptr;
    cholmod_factor_struct *factor_ = nullptr;
    cholmod_dense_struct *rhs_ = nullptr;
    cholmod_dense_struct *solution_ = nullptr;
};

} // namespace gw
