// Long engine steps give up with WorkStopped once the caller's stop flag is raised, so that a
// request nobody waits for any more frees its thread.

#include "analysis/pattern_risk.hpp"
#include "core/stop_request.hpp"
#include "cuts/subdivide.hpp"
#include "decimate/decimate.hpp"
#include "flatten/flatten_component.hpp"
#include "pattern/pattern_sheet.hpp"
#include "pipeline/unwrap_pipeline.hpp"

#include "analysis_fixtures.hpp"
#include "pattern_fixtures.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace gw {
namespace {

// A zigzag cut of `points` points across a flat grid of n × n cells.
std::vector<Vec3> zigzag(int n, int points) {
    std::vector<Vec3> line;
    for (int k = 0; k < points; ++k)
        line.emplace_back(0.5 + (n - 1.0) * k / (points - 1), n / 2.0 + 0.3 * std::sin(k), 0.0);
    return line;
}

Points2 plane_of(const Mesh &mesh) { return mesh.vertices.leftCols(2); }

TEST(WorkStops, EveryLongStepGivesUpUnderARaisedFlag) {
    const Mesh grid = test::flat_grid(30);
    const std::vector<Vec2> square = {{0, 0}, {50, 0}, {50, 50}, {0, 50}};
    const std::vector<Segment2> segments = {{Vec2(0.5, 15.2), Vec2(29.5, 15.7)}};
    const std::vector<std::pair<const char *, std::function<void()>>> steps = {
        {"unwrap with a cut",
         [&] { (void)unwrap_pattern(test::one_cut_request(grid, zigzag(30, 40)), {}); }},
        {"unwrap without cuts", [&] { (void)unwrap_pattern(test::one_cut_request(grid, {}), {}); }},
        {"cut subdivision",
         [&] {
             (void)subdivide_mesh_by_cut_segments(grid.vertices, grid.faces, plane_of(grid),
                                                  segments, {});
         }},
        {"decimation", [&] { (void)decimate_mesh(grid, 200); }},
        // a solve called off is not a failed solve that falls back to the plane
        {"flattening",
         [&] { (void)flatten_component_lscm(grid.vertices, grid.faces, plane_of(grid), {}); }},
        {"heat map", [&] { (void)pattern_risk(grid.vertices, grid.faces, plane_of(grid), {}); }},
        {"pattern sheet", [&] { (void)make_pattern_sheet({test::ring_answer(square)}, {}); }},
    };
    for (const auto &[name, step] : steps) {
        SCOPED_TRACE(name);
        step(); // runs to its end without a flag, and with one not raised
        StopFlag flag;
        {
            StopScope scope(&flag);
            step();
            flag.raise(StopReason::abandoned);
            try {
                step();
                ADD_FAILURE() << "ran to its end under a raised flag";
            } catch (const WorkStopped &stopped) {
                EXPECT_EQ(stopped.reason, StopReason::abandoned);
            }
        }
        step(); // the scope is gone: the flag no longer concerns this thread
    }
}

// A flag raised from another thread while a long cut is worked on stops it part way.
TEST(WorkStops, ARaiseFromAnotherThreadStopsWorkUnderWay) {
    const Mesh grid = test::flat_grid(120);
    const UnwrapInput input = test::one_cut_request(grid, zigzag(120, 3000));
    StopFlag flag;
    std::thread raiser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        flag.raise(StopReason::out_of_time);
    });
    bool stopped = false;
    {
        StopScope scope(&flag);
        try {
            (void)unwrap_pattern(input, {});
        } catch (const WorkStopped &e) {
            stopped = e.reason == StopReason::out_of_time;
        }
    }
    raiser.join();
    EXPECT_TRUE(stopped);
}

} // namespace
} // namespace gw
