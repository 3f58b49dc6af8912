// LSCM flattening benchmark: times the stages of one LSCM solve (assembly, symbolic analysis,
// numeric factorisation, solve) and the whole island flattening on indexed OBJ meshes, and
// checks that each region unwraps into one piece whose flat area equals its surface area.
//
// Usage: lscm_bench [--repeat N] [--default-malloc] [--long-loop N] FILE.obj...
// Figures and commands: bench/README.md, section "LSCM".

#include "core/fields.hpp"
#include "flatten/boundary_loop.hpp"
#include "flatten/farthest_pair.hpp"
#include "flatten/flatten_component.hpp"
#include "flatten/lscm.hpp"
#include "planar/primitives.hpp"
#include "runtime/solver_runtime.hpp"

#include <dlfcn.h>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/// CPU seconds of the calling thread: on a busy machine the better guide to the cost of the
/// work itself, as everything here runs on one thread.
double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

/// "v x y z" and "f a b c" lines (1-based, optionally "a/t/n"); everything else is skipped.
gw::Mesh read_obj(const std::string &path) {
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    std::vector<double> xyz;
    std::vector<gw::Index> abc;
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 2 || line[1] != ' ')
            continue;
        std::istringstream s(line.substr(2));
        if (line[0] == 'v') {
            double x, y, z;
            s >> x >> y >> z;
            xyz.insert(xyz.end(), {x, y, z});
        } else if (line[0] == 'f') {
            for (int k = 0; k < 3; ++k) {
                std::string token;
                s >> token;
                abc.push_back(std::stoll(token.substr(0, token.find('/'))) - 1);
            }
        }
    }
    gw::Mesh m;
    m.vertices = Eigen::Map<gw::Vertices>(xyz.data(), static_cast<gw::Index>(xyz.size() / 3), 3);
    m.faces = Eigen::Map<gw::Faces>(abc.data(), static_cast<gw::Index>(abc.size() / 3), 3);
    return m;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct StageTimes {
    std::map<std::string, std::vector<double>> seconds;
};

void bench_mesh(const std::string &path, int repeat) {
    const auto t_read = Clock::now();
    const gw::Mesh m = read_obj(path);
    const double read_s = seconds_since(t_read);
    const gw::Points2 projected = gw::local_projection(m.vertices).projected;
    std::printf("%s: %ld vertices, %ld faces (read %.2f s)\n", path.c_str(),
                static_cast<long>(m.vertices.rows()), static_cast<long>(m.faces.rows()), read_s);

    // Boundary loop and pins.
    auto t = Clock::now();
    const std::vector<gw::Index> loop = gw::boundary_loop(m.faces);
    const double loop_s = seconds_since(t);
    t = Clock::now();
    const auto [i, j] = gw::farthest_loop_pair(loop, projected);
    const double pins_s = seconds_since(t);
    std::printf("  boundary loop %zu vertices: %.4f s; pin search %.5f s\n", loop.size(), loop_s,
                pins_s);
    const std::vector<gw::LscmPin> pins{{loop[i], projected.row(loop[i]).transpose()},
                                        {loop[j], projected.row(loop[j]).transpose()}};

    // The solve, stage by stage: wall and thread CPU seconds.
    StageTimes wall, cpu;
    for (int r = 0; r < repeat; ++r) {
        auto last = Clock::now();
        double last_cpu = thread_cpu_seconds();
        const auto start = last;
        const double start_cpu = last_cpu;
        gw::solve_lscm(m.vertices, m.faces, pins, projected, [&](std::string_view stage) {
            const auto now = Clock::now();
            const double now_cpu = thread_cpu_seconds();
            wall.seconds[std::string(stage)].push_back(
                std::chrono::duration<double>(now - last).count());
            cpu.seconds[std::string(stage)].push_back(now_cpu - last_cpu);
            last = now;
            last_cpu = now_cpu;
        });
        wall.seconds["total"].push_back(seconds_since(start));
        cpu.seconds["total"].push_back(thread_cpu_seconds() - start_cpu);
    }
    for (auto *times : {&wall, &cpu}) {
        std::printf("  solve_lscm %s, median of %d:", times == &wall ? "wall" : "cpu ", repeat);
        for (const char *stage : {"assemble", "analyse", "factorise", "solve", "total"})
            std::printf(" %s %.3f", stage, median(times->seconds[stage]));
        std::printf(" s (best total %.3f s)\n", *std::min_element(times->seconds["total"].begin(),
                                                                  times->seconds["total"].end()));
    }

    // The whole island flattening, and its checks.
    std::vector<double> flatten_s;
    gw::Points2 uv;
    std::string stage_seen;
    for (int r = 0; r < repeat; ++r) {
        t = Clock::now();
        uv = gw::flatten_component_lscm(
            m.vertices, m.faces, projected,
            [&](std::string_view stage, const gw::Fields &) { stage_seen = stage; });
        flatten_s.push_back(seconds_since(t));
    }
    double area_3d = 0.0, area_2d = 0.0;
    long flipped = 0;
    for (gw::Index f = 0; f < m.faces.rows(); ++f) {
        const auto a = m.faces(f, 0), b = m.faces(f, 1), c = m.faces(f, 2);
        area_3d += gw::triangle_area_3d(m.vertices.row(a), m.vertices.row(b), m.vertices.row(c));
        const double o = gw::segment_orientation(uv.row(a), uv.row(b), uv.row(c));
        area_2d += 0.5 * std::abs(o);
        flipped += o <= 0.0 ? 1 : 0;
    }
    std::printf("  flatten_component_lscm median %.3f s: %s, %zu boundary loop(s), "
                "area 2d/3d - 1 = %.2e, flipped faces %ld\n",
                median(flatten_s), stage_seen.c_str(), gw::boundary_loops(m.faces).size(),
                area_2d / area_3d - 1.0, flipped);
}

/// A zig-zag outline of n points (a long thin comb): the pin search on a loop far longer than
/// any mesh boundary here.
void bench_long_loop(gw::Index n) {
    gw::Points2 p(n, 2);
    for (gw::Index k = 0; k < n; ++k) {
        const double a = 2.0 * 3.141592653589793 * static_cast<double>(k) / static_cast<double>(n);
        const double r = 100.0 + ((k % 2) ? 3.0 : 0.0);
        p.row(k) << r * std::cos(a), 0.7 * r * std::sin(a);
    }
    std::vector<gw::Index> loop(static_cast<std::size_t>(n));
    for (gw::Index k = 0; k < n; ++k)
        loop[static_cast<std::size_t>(k)] = k;
    const auto t = Clock::now();
    const auto pair = gw::farthest_loop_pair(loop, p);
    std::printf("pin search on a %ld-point loop: %.4f s (pair %zu, %zu)\n", static_cast<long>(n),
                seconds_since(t), pair.first, pair.second);
}

} // namespace

int main(int argc, char **argv) {
    int repeat = 5;
    bool tune_malloc = true;
    gw::Index long_loop = 0;
    std::vector<std::string> files;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--repeat" && a + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++a]));
        else if (arg == "--default-malloc")
            tune_malloc = false;
        else if (arg == "--long-loop" && a + 1 < argc)
            long_loop = std::atoll(argv[++a]);
        else
            files.push_back(arg);
    }
    if (tune_malloc) {
        // The same allocator settings the service makes at start.
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    }
    std::printf("allocator: %s\n",
                tune_malloc ? "service settings (mmap threshold 32 MiB)" : "glibc defaults");
    // The solver's process settings, as the service makes them at start.
    gw::prepare_solver_runtime();
    try {
        for (const std::string &f : files)
            bench_mesh(f, repeat);
        // Which BLAS served CHOLMOD, and on how many threads (after the solver's set-up).
        using Getter = char *(*)();
        using Count = int (*)();
        if (void *config = dlsym(RTLD_DEFAULT, "openblas_get_config"))
            std::printf("BLAS: %s, %d thread(s)\n", reinterpret_cast<Getter>(config)(),
                        reinterpret_cast<Count>(dlsym(RTLD_DEFAULT, "openblas_get_num_threads"))());
        else
            std::printf("BLAS: not OpenBLAS (reference BLAS or another)\n");
        if (long_loop > 1)
            bench_long_loop(long_loop);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "lscm_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
