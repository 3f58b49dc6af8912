#include "service/analysis/risk_signals_cache.hpp"

#include "core/stop_request.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace gw::service::testing {

namespace {

// One triangle, moved along x by `shift`: equal shifts are equal arrays.
struct Arrays {
    gw::Vertices vertices;
    gw::Faces faces;
    gw::Points2 projected;
};

// A shift of 2 gives the corners (2,0,0), (3,0,0) and (2,1,0); projected is the same points
// without z.
Arrays triangle(double shift) {
    Arrays a;
    a.vertices.resize(3, 3);
    a.vertices << shift, 0, 0, shift + 1, 0, 0, shift, 1, 0;
    a.faces.resize(1, 3);
    a.faces << 0, 1, 2;
    a.projected = a.vertices.leftCols(2);
    return a;
}

} // namespace

TEST(RiskSignalsCache, ComputesOncePerArraysAndKeepsTheLatest) {
    RiskSignalsCache cache(2);
    int computed = 0;
    const auto get = [&](const Arrays &a) {
        return cache.get(a.vertices, a.faces, a.projected, [&] {
            ++computed;
            gw::RiskSignals signals;
            // Stores the shift in the result, so a returned object reveals which arrays it was
            // computed from.
            signals.balanced = {a.vertices(0, 0)};
            return signals;
        });
    };
    const auto first = get(triangle(0));
    // The arrays are built anew for this call, so the hit must come from equal contents, not from
    // their address.
    EXPECT_EQ(get(triangle(0)), first); // the same kept object
    EXPECT_EQ(computed, 1);
    EXPECT_EQ(get(triangle(1))->balanced[0], 1.0);
    EXPECT_EQ(computed, 2);
    get(triangle(0)); // now the most recently used
    get(triangle(2)); // drops triangle(1)
    EXPECT_EQ(computed, 3);
    get(triangle(0));
    EXPECT_EQ(computed, 3);
    get(triangle(1));
    EXPECT_EQ(computed, 4);
}

TEST(RiskSignalsCache, AFailedComputationIsNotKept) {
    RiskSignalsCache cache(4);
    const Arrays a = triangle(0);
    int computed = 0;
    // The return type is spelled out because a body that only throws would deduce void.
    const auto failing = [&]() -> gw::RiskSignals {
        ++computed;
        throw std::runtime_error("no signals");
    };
    EXPECT_THROW(cache.get(a.vertices, a.faces, a.projected, failing), std::runtime_error);
    EXPECT_THROW(cache.get(a.vertices, a.faces, a.projected, failing), std::runtime_error);
    EXPECT_EQ(computed, 2);
}

// A request that waits for another's computation, which is then called off (its client went
// away), computes the value itself rather than failing as if it had been called off too.
TEST(RiskSignalsCache, AWaiterComputesWhatAStoppedRequestLeft) {
    RiskSignalsCache cache(2);
    const Arrays a = triangle(0);
    std::promise<void> started, stop;
    StopFlag flag;
    auto first = std::async(std::launch::async, [&] {
        StopScope scope(&flag);
        try {
            cache.get(a.vertices, a.faces, a.projected, [&]() -> gw::RiskSignals {
                started.set_value();
                stop.get_future().wait();
                throw_if_stopped();
                return {};
            });
            return std::string("computed");
        } catch (const WorkStopped &) {
            return std::string("stopped");
        }
    });
    started.get_future().wait();
    auto second = std::async(std::launch::async, [&] {
        return cache.get(a.vertices, a.faces, a.projected, [&] {
            gw::RiskSignals signals;
            signals.balanced = {42.0};
            return signals;
        });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the second is waiting
    flag.raise(StopReason::abandoned);
    stop.set_value();
    EXPECT_EQ(first.get(), "stopped");
    EXPECT_EQ(second.get()->balanced, std::vector<double>{42.0});
}

} // namespace gw::service::testing
