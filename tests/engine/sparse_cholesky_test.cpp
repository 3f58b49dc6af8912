/*
 * Checks sparse Cholesky solves against small dense matrices built by hand: the residual of the
 * returned solution, measured with the full dense matrix, must be tiny relative to the right side.
 * One path hands the solver a finished upper triangle in a single call; the other fills the
 * solver's own arrays, then analyses and factorises as separate steps. Both paths also get an
 * indefinite matrix, and their failures must agree.
 */
#include "flatten/sparse_cholesky.hpp"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <algorithm>
#include <complex>
#include <iterator>
#include <vector>

namespace gw {
namespace {

using Complex = std::complex<double>;

TEST(SparseCholesky, SolvesARealSystemForTwoColumnsAtOnce) {
    // The path 0 - 1 - 2 - 3 with unit weights plus the identity; the edge 1 - 2 comes as two
    // entries, which are summed.
    const std::vector<OffDiagonal> entries = {
        {0, 1, -1.0}, {2, 3, -1.0}, {1, 2, -0.5}, {1, 2, -0.5}};
    // Each entry is 1 plus the weights meeting at that vertex: 1 + 1 = 2 at the ends, 1 + 1 + 1 =
    // 3 inside.
    const std::vector<double> diagonal = {2.0, 3.0, 3.0, 2.0};
    Eigen::Matrix4d dense = Eigen::Matrix4d::Zero();
    // Each edge is listed once, so it is mirrored here; += turns the two −0.5 entries into −1.
    for (const OffDiagonal &e : entries) {
        dense(e.row, e.column) += e.value;
        dense(e.column, e.row) += e.value;
    }
    dense.diagonal() = Eigen::Map<const Eigen::Vector4d>(diagonal.data());
    Eigen::Matrix<double, 4, 2> b;
    b << 1, 0, 2, -1, 0, 3, -4, 1;

    CholmodFactor<double> solver(2);
    solver.factor(upper_columns(entries, diagonal));
    // Eigen stores b column by column, so the solver receives 1, 2, 0, −4 first, then the second
    // right side.
    std::copy(b.data(), b.data() + b.size(), solver.rhs());
    const Eigen::Map<const Eigen::Matrix<double, 4, 2>> x(solver.solve());
    EXPECT_LE((dense * x - b).norm(), 1e-12 * b.norm());
}

TEST(SparseCholesky, SolvesAHermitianSystemStepByStep) {
    // [[2, i, 0], [−i, 3, 1 − i], [0, 1 + i, 4]], the upper triangle in compressed columns.
    Eigen::Matrix3cd dense;
    dense << 2, Complex(0, 1), 0, Complex(0, -1), 3, Complex(1, -1), 0, Complex(1, 1), 4;
    const Eigen::Vector3cd b(Complex(1, 2), Complex(0, -1), Complex(3, 0));

    CholmodFactor<Complex> solver(1);
    const UpperColumnsRoom<Complex> room = solver.allocate_upper(3, 5);
    // Column j owns entries starts[j] to starts[j + 1] − 1: column 1 has entries 1 and 2, in rows
    // 0 and 1.
    const SparseIndex starts[] = {0, 1, 3, 5};
    const SparseIndex rows[] = {0, 0, 1, 1, 2};
    const Complex values[] = {dense(0, 0), dense(0, 1), dense(1, 1), dense(1, 2), dense(2, 2)};
    std::copy(std::begin(starts), std::end(starts), room.column_starts);
    std::copy(std::begin(rows), std::end(rows), room.rows);
    std::copy(std::begin(values), std::end(values), room.values);
    // The right side is written before the factorisation here, so it has to survive both steps
    // below.
    std::copy(b.data(), b.data() + 3, solver.rhs());
    solver.analyse();
    solver.factorise();
    const Eigen::Map<const Eigen::Vector3cd> x(solver.solve());
    EXPECT_LE((dense * x - b).norm(), 1e-12 * b.norm());
}

TEST(SparseCholesky, SaysWhereAMatrixIsNotPositiveDefinite) {
    // [[1, 2], [2, 1]]: the first pivot is 1, the second 1 − 4 < 0.
    const auto failure_of = [](auto &&factor) -> SolverFailure {
        try {
            factor();
        } catch (const SolverFailure &failure) {
            return failure;
        }
        ADD_FAILURE() << "no SolverFailure";
        // Reached only if nothing was thrown; the step differs from the expected one, so the
        // checks below fail too.
        return {SolverStep::solve, 0, 0, 0};
    };
    const SolverFailure real = failure_of([] {
        CholmodFactor<double> solver(2);
        solver.factor(upper_columns({{0, 1, 2.0}}, {1.0, 1.0}));
    });
    EXPECT_STREQ(real.what(), "Laplacian not positive definite");
    const SolverFailure complex = failure_of([] {
        CholmodFactor<Complex> solver(1);
        const UpperColumnsRoom<Complex> room = solver.allocate_upper(2, 3);
        const SparseIndex starts[] = {0, 1, 3};
        const SparseIndex rows[] = {0, 0, 1};
        const Complex values[] = {1.0, 2.0, 1.0};
        std::copy(std::begin(starts), std::end(starts), room.column_starts);
        std::copy(std::begin(rows), std::end(rows), room.rows);
        std::copy(std::begin(values), std::end(values), room.values);
        solver.analyse();
        solver.factorise();
    });
    for (const SolverFailure &failure : {real, complex}) {
        EXPECT_EQ(failure.step, SolverStep::positive_definite);
        // Columns count from 0, so this is the second pivot.
        EXPECT_EQ(failure.failed_column, 1u);
        EXPECT_EQ(failure.size, 2u);
    }
}

} // namespace
} // namespace gw
