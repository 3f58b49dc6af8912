// The tests solve under the process settings that the service makes at start.

#include "runtime/solver_runtime.hpp"

#include <gtest/gtest.h>

namespace {

class SolverRuntime : public ::testing::Environment {
public:
    void SetUp() override { gw::prepare_solver_runtime(); }
};

[[maybe_unused]] ::testing::Environment *const kSolverRuntime =
    ::testing::AddGlobalTestEnvironment(new SolverRuntime);

} // namespace
