/*
 * Turns weighted edges into the upper triangle of a sparse matrix and drives CHOLMOD through
 * ordering, factorisation and repeated solves. Edges first go through add_laplacian_edge, which
 * fills a diagonal and a list of entries; upper_columns then packs both into compressed columns
 * for CholmodFactor::factor. A caller can instead fill CHOLMOD's own storage through
 * allocate_upper and run analyse and factorise itself. Both routes end in the same private steps,
 * share one cholmod_common for settings and status, and report trouble by throwing SolverFailure.
 * After factorisation, rhs must have been called and filled before solve.
 */
#include "flatten/sparse_cholesky.hpp"

#include <cholmod.h>

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace gw {

// The index arrays are handed to the cholmod_l_ functions as raw pointers, so the two integer
// types must be the same, not merely of equal width.
static_assert(std::is_same_v<SparseIndex, SuiteSparse_long>);

namespace {

std::string laplacian_failure_text(SolverStep step, int status) {
    if (step == SolverStep::positive_definite)
        return "Laplacian not positive definite";
    return std::string(solver_step_name(step)) + " failed (CHOLMOD status " +
           std::to_string(status) + ")";
}

// The xtype given to CHOLMOD decides the element size of what it allocates, and the casts of x to
// Scalar pointers rely on it. CHOLMOD_COMPLEX stores real and imaginary parts interleaved, as
// std::complex<double> does.
template <class Scalar> constexpr int kXtype = CHOLMOD_REAL;
template <> constexpr int kXtype<std::complex<double>> = CHOLMOD_COMPLEX;

} // namespace

const char *solver_step_name(SolverStep step) {
    switch (step) {
    case SolverStep::matrix_allocation:
    case SolverStep::rhs_allocation:
        break;
    case SolverStep::analysis:
        return "analysis";
    case SolverStep::factorisation:
    case SolverStep::positive_definite:
        return "factorisation";
    case SolverStep::solve:
        return "solve";
    }
    return "allocation";
}

SolverFailure::SolverFailure(SolverStep failed_step, int cholmod_status, std::size_t column,
                             std::size_t matrix_size)
    : std::runtime_error(laplacian_failure_text(failed_step, cholmod_status)), step(failed_step),
      status(cholmod_status), failed_column(column), size(matrix_size) {}

std::string cholmod_status_text(int status) {
    switch (status) {
    case CHOLMOD_NOT_INSTALLED:
        return "method not installed";
    case CHOLMOD_OUT_OF_MEMORY:
        return "out of memory";
    case CHOLMOD_TOO_LARGE:
        return "problem too large";
    case CHOLMOD_INVALID:
        return "invalid input";
    case CHOLMOD_NOT_POSDEF:
        return "matrix not positive definite";
    case CHOLMOD_DSMALL:
        return "diagonal entry too small";
    default:
        return "status " + std::to_string(status);
    }
}

// With free_id {0, -1, 1} and w = 2, edge (0, 2) adds 2 to diagonal[0] and diagonal[1] and pushes
// {0, 1, -2}. Edge (0, 1) adds 2 to diagonal[0] only and returns {0, 1}: free number 0, held
// vertex 1. The second number is a vertex index, not a free number.
HeldCoupling add_laplacian_edge(const std::vector<Index> &free_id, Index i, Index j, double w,
                                std::vector<double> &diagonal,
                                std::vector<OffDiagonal> &off_diagonal) {
    const Index fi = free_id[static_cast<std::size_t>(i)];
    const Index fj = free_id[static_cast<std::size_t>(j)];
    if (fi >= 0)
        diagonal[static_cast<std::size_t>(fi)] += w;
    if (fj >= 0)
        diagonal[static_cast<std::size_t>(fj)] += w;
    // Taking the smaller number as row puts the entry in the upper triangle whichever way the edge
    // is directed.
    if (fi >= 0 && fj >= 0)
        off_diagonal.push_back({std::min(fi, fj), std::max(fi, fj), -w});
    else if (fi >= 0)
        return {fi, j};
    else if (fj >= 0)
        return {fj, i};
    return {};
}

UpperColumns upper_columns(const std::vector<OffDiagonal> &entries,
                           const std::vector<double> &diagonal) {
    const std::size_t n = diagonal.size();
    // Counts are stored one place ahead so that the running sum turns them into starts. For n = 3
    // and entries in columns 1, 2, 1 the counts are {0, 0, 2, 1} and the sums {0, 0, 2, 3}: column
    // 1 owns slots 0 to 1, column 2 owns slot 2.
    std::vector<std::size_t> start(n + 1, 0);
    for (const OffDiagonal &e : entries)
        ++start[static_cast<std::size_t>(e.column) + 1];
    for (std::size_t c = 0; c < n; ++c)
        start[c + 1] += start[c];
    std::vector<std::pair<Index, double>> by_column(entries.size());
    {
        // The write positions advance in a copy, because start is still needed below to delimit
        // the columns.
        std::vector<std::size_t> fill(start.begin(), start.end() - 1);
        for (const OffDiagonal &e : entries)
            by_column[fill[static_cast<std::size_t>(e.column)]++] = {e.row, e.value};
    }
    UpperColumns out;
    out.column_starts.reserve(n + 1);
    // An estimate that fits entries arriving mostly in pairs, as when two faces share an edge;
    // with fewer repeats the vectors simply grow.
    out.rows.reserve(entries.size() / 2 + n);
    out.values.reserve(entries.size() / 2 + n);
    for (std::size_t c = 0; c < n; ++c) {
        const std::size_t column_begin = out.rows.size();
        out.column_starts.push_back(static_cast<SparseIndex>(column_begin));
        const auto first = by_column.begin() + static_cast<std::ptrdiff_t>(start[c]);
        const auto last = by_column.begin() + static_cast<std::ptrdiff_t>(start[c + 1]);
        std::sort(first, last, [](const auto &x, const auto &y) { return x.first < y.first; });
        for (auto it = first; it != last; ++it) {
            // The size test keeps a merge inside the current column. Without it, entry (1, 2)
            // arriving first in column 2 would match the last row stored for column 1, its
            // diagonal, and be added there.
            if (out.rows.size() > column_begin && out.rows.back() == it->first) {
                out.values.back() += it->second;
                continue;
            }
            out.rows.push_back(static_cast<SparseIndex>(it->first));
            out.values.push_back(it->second);
        }
        // Off-diagonal rows are below c, so appending the diagonal last keeps the rows ascending.
        // It is stored even when its value is zero.
        out.rows.push_back(static_cast<SparseIndex>(c));
        out.values.push_back(diagonal[c]);
    }
    out.column_starts.push_back(static_cast<SparseIndex>(out.rows.size()));
    return out;
}

template <class Scalar>
CholmodFactor<Scalar>::CholmodFactor(std::size_t rhs_columns)
    : rhs_columns_(rhs_columns), common_(new cholmod_common{}) {
    // Start fills the common block with defaults, so the settings must follow it.
    cholmod_l_start(common_);
    common_->print = 0; // failures are reported through SolverFailure, not printed
    common_->supernodal = CHOLMOD_SUPERNODAL;
    // One method means CHOLMOD tries only method[0], AMD here, instead of comparing several
    // orderings.
    common_->nmethods = 1;
    common_->method[0].ordering = CHOLMOD_AMD;
    common_->postorder = 1;
    // A failed pivot makes factorise throw, so finishing the remaining work of that supernode
    // would be wasted.
    common_->quick_return_if_not_posdef = 1;
}

// The free functions need the common block, so it is finished and deleted last. A null matrix_ is
// normal: it stays null when factor was given the caller's arrays.
template <class Scalar> CholmodFactor<Scalar>::~CholmodFactor() {
    if (factor_ != nullptr)
        cholmod_l_free_factor(&factor_, common_);
    if (matrix_ != nullptr)
        cholmod_l_free_sparse(&matrix_, common_);
    if (rhs_ != nullptr)
        cholmod_l_free_dense(&rhs_, common_);
    if (solution_ != nullptr)
        cholmod_l_free_dense(&solution_, common_);
    cholmod_l_finish(common_);
    delete common_;
}

template <class Scalar>
void CholmodFactor<Scalar>::factor(
    const UpperColumns &upper) requires std::same_as<Scalar, double> {
    // A header on the stack around the caller's vectors, copying nothing. It is never stored in
    // matrix_, so the destructor does not hand the vectors' memory to CHOLMOD. The const_casts are
    // there because the struct has only non-const pointers.
    cholmod_sparse view{};
    view.nrow = upper.column_starts.size() - 1;
    view.ncol = view.nrow;
    view.nzmax = upper.rows.size();
    view.p = const_cast<SparseIndex *>(upper.column_starts.data());
    view.i = const_cast<SparseIndex *>(upper.rows.data());
    view.x = const_cast<double *>(upper.values.data());
    // Positive stype means symmetric with only the upper triangle stored. The sorted and packed
    // flags below are promises that upper_columns keeps: ascending rows and no gaps between
    // columns.
    view.stype = 1;
    view.itype = CHOLMOD_LONG;
    view.xtype = CHOLMOD_REAL;
    view.dtype = CHOLMOD_DOUBLE;
    view.sorted = 1;
    view.packed = 1;
    size_ = view.nrow;
    analyse(&view);
    factorise(&view);
    // Allocating now makes a shortage of memory show up here, and lets solve find a right-hand
    // side in place.
    rhs();
}

template <class Scalar>
UpperColumnsRoom<Scalar> CholmodFactor<Scalar>::allocate_upper(std::size_t size,
                                                               std::size_t nonzeros) {
    // The three ones are sorted, packed and stype: the caller must write ascending rows without
    // gaps, upper triangle only, before calling analyse.
    matrix_ = cholmod_l_allocate_sparse(size, size, nonzeros, 1, 1, 1, kXtype<Scalar>, common_);
    check(matrix_ != nullptr, SolverStep::matrix_allocation);
    size_ = size;
    return {static_cast<SparseIndex *>(matrix_->p), static_cast<SparseIndex *>(matrix_->i),
            static_cast<Scalar *>(matrix_->x)};
}

template <class Scalar> void CholmodFactor<Scalar>::analyse() { analyse(matrix_); }

template <class Scalar> void CholmodFactor<Scalar>::factorise() { factorise(matrix_); }

template <class Scalar> void CholmodFactor<Scalar>::analyse(cholmod_sparse *matrix) {
    factor_ = cholmod_l_analyze(matrix, common_);
    check(factor_ != nullptr, SolverStep::analysis);
}

template <class Scalar> void CholmodFactor<Scalar>::factorise(cholmod_sparse *matrix) {
    // A matrix that is not positive definite gives a positive status, a warning to CHOLMOD, so it
    // passes check and needs the test below. On success minor equals n; otherwise it is the column
    // where the factorisation stopped.
    check(cholmod_l_factorize(matrix, factor_, common_) != 0, SolverStep::factorisation);
    if (common_->status == CHOLMOD_NOT_POSDEF || factor_->minor < factor_->n)
        throw SolverFailure(SolverStep::positive_definite, common_->status, factor_->minor,
                            factor_->n);
}

template <class Scalar> Scalar *CholmodFactor<Scalar>::rhs() {
    if (rhs_ == nullptr) {
        // The new block is not initialised, so the caller has to write its entries, zeros
        // included. Later calls return the same block with its former contents.
        rhs_ = cholmod_l_allocate_dense(size_, rhs_columns_, size_, kXtype<Scalar>, common_);
        check(rhs_ != nullptr, SolverStep::rhs_allocation);
    }
    return static_cast<Scalar *>(rhs_->x);
}

template <class Scalar> const Scalar *CholmodFactor<Scalar>::solve() {
    if (solution_ != nullptr)
        cholmod_l_free_dense(&solution_, common_);
    // CHOLMOD_A solves the whole system, with the fill-reducing permutation applied and undone
    // inside, so the rows keep the caller's numbering.
    solution_ = cholmod_l_solve(CHOLMOD_A, factor_, rhs_, common_);
    check(solution_ != nullptr, SolverStep::solve);
    return static_cast<const Scalar *>(solution_->x);
}

template <class Scalar> void CholmodFactor<Scalar>::check(bool ok, SolverStep step) const {
    // Negative statuses are errors and positive ones warnings, so only the former throw here. No
    // column is known at this point; the matrix size fills that field.
    if (!ok || common_->status < CHOLMOD_OK)
        throw SolverFailure(step, common_->status, size_, size_);
}

// The member templates are defined in this source file, so these two instantiations are what other
// sources link against. The complex one has no factor, which its requires clause limits to double.
template class CholmodFactor<double>;
template class CholmodFactor<std::complex<double>>;

} // namespace gw
