#include "flatten/sparse_cholesky.hpp"

#include <cholmod.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace gw {

UpperColumns upper_columns(const std::vector<OffDiagonal> &entries,
                           const std::vector<double> &diagonal) {
    const std::size_t n = diagonal.size();
    std::vector<std::size_t> start(n + 1, 0);
    for (const OffDiagonal &e : entries)
        ++start[static_cast<std::size_t>(e.column) + 1];
    for (std::size_t c = 0; c < n; ++c)
        start[c + 1] += start[c];
    std::vector<std::pair<Index, double>> by_column(entries.size());
    {
        std::vector<std::size_t> fill(start.begin(), start.end() - 1);
        for (const OffDiagonal &e : entries)
            by_column[fill[static_cast<std::size_t>(e.column)]++] = {e.row, e.value};
    }
    UpperColumns out;
    out.column_starts.reserve(n + 1);
    out.rows.reserve(entries.size() / 2 + n);
    out.values.reserve(entries.size() / 2 + n);
    for (std::size_t c = 0; c < n; ++c) {
        const std::size_t column_begin = out.rows.size();
        out.column_starts.push_back(static_cast<SuiteSparse_long>(column_begin));
        const auto first = by_column.begin() + static_cast<std::ptrdiff_t>(start[c]);
        const auto last = by_column.begin() + static_cast<std::ptrdiff_t>(start[c + 1]);
        std::sort(first, last, [](const auto &x, const auto &y) { return x.first < y.first; });
        for (auto it = first; it != last; ++it) {
            if (out.rows.size() > column_begin && out.rows.back() == it->first) {
                out.values.back() += it->second;
                continue;
            }
            out.rows.push_back(static_cast<SuiteSparse_long>(it->first));
            out.values.push_back(it->second);
        }
        out.rows.push_back(static_cast<SuiteSparse_long>(c));
        out.values.push_back(diagonal[c]);
    }
    out.column_starts.push_back(static_cast<SuiteSparse_long>(out.rows.size()));
    return out;
}

CholmodFactor::CholmodFactor() : common_(new cholmod_common{}) {
    cholmod_l_start(common_);
    common_->print = 0;
    common_->supernodal = CHOLMOD_SUPERNODAL;
    common_->nmethods = 1;
    common_->method[0].ordering = CHOLMOD_AMD;
    common_->postorder = 1;
    common_->quick_return_if_not_posdef = 1;
}

CholmodFactor::~CholmodFactor() {
    if (factor_ != nullptr)
        cholmod_l_free_factor(&factor_, common_);
    if (rhs_ != nullptr)
        cholmod_l_free_dense(&rhs_, common_);
    if (solution_ != nullptr)
        cholmod_l_free_dense(&solution_, common_);
    cholmod_l_finish(common_);
    delete common_;
}

void CholmodFactor::factor(const UpperColumns &upper) {
    cholmod_sparse view{};
    view.nrow = upper.column_starts.size() - 1;
    view.ncol = view.nrow;
    view.nzmax = upper.rows.size();
    view.p = const_cast<SuiteSparse_long *>(upper.column_starts.data());
    view.i = const_cast<SuiteSparse_long *>(upper.rows.data());
    view.x = const_cast<double *>(upper.values.data());
    view.stype = 1;
    view.itype = CHOLMOD_LONG;
    view.xtype = CHOLMOD_REAL;
    view.dtype = CHOLMOD_DOUBLE;
    view.sorted = 1;
    view.packed = 1;
    factor_ = cholmod_l_analyze(&view, common_);
    check(factor_ != nullptr, "analysis");
    check(cholmod_l_factorize(&view, factor_, common_) != 0, "factorisation");
    if (common_->status == CHOLMOD_NOT_POSDEF || factor_->minor < factor_->n)
        throw SolverFailure("Laplacian not positive definite");
    rhs_ = cholmod_l_allocate_dense(view.nrow, 2, view.nrow, CHOLMOD_REAL, common_);
    check(rhs_ != nullptr, "allocation");
}

double *CholmodFactor::rhs() { return static_cast<double *>(rhs_->x); }

const double *CholmodFactor::solve() {
    if (solution_ != nullptr)
        cholmod_l_free_dense(&solution_, common_);
    solution_ = cholmod_l_solve(CHOLMOD_A, factor_, rhs_, common_);
    check(solution_ != nullptr, "solve");
    return static_cast<const double *>(solution_->x);
}

void CholmodFactor::check(bool ok, const char *what) const {
    if (!ok || common_->status < CHOLMOD_OK)
        throw SolverFailure(std::string(what) + " failed (CHOLMOD status " +
                            std::to_string(common_->status) + ")");
}

} // namespace gw
