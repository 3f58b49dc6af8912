// STL reading benchmark: reads an STL file with the model-scaled vertex merge and reports the
// time of the read, the watertightness check and the bounds, best of N runs.
//
// Usage: stl_read_bench [--repeat N] FILE.stl
// Peak memory of one read: /usr/bin/time -v stl_read_bench --repeat 1 FILE.stl
// Figures and commands: bench/README.md, section "STL reading and upload".

#include "io/stl.hpp"
#include "mesh/mesh_queries.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
    int repeat = 5;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else
            file = arg;
    }
    if (file.empty()) {
        std::fprintf(stderr, "usage: stl_read_bench [--repeat N] FILE.stl\n");
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    double best_read = 1e9, best_watertight = 1e9, best_bounds = 1e9;
    gw::Mesh mesh;
    bool closed = false;
    for (int run = 0; run < repeat; ++run) {
        const auto t0 = Clock::now();
        mesh = gw::read_stl_file(file);
        const auto t1 = Clock::now();
        closed = gw::is_watertight(mesh.faces);
        const auto t2 = Clock::now();
        const auto bounds = gw::used_vertex_bounds(mesh);
        const auto t3 = Clock::now();
        (void)bounds;
        best_read = std::min(best_read, std::chrono::duration<double>(t1 - t0).count());
        best_watertight = std::min(best_watertight, std::chrono::duration<double>(t2 - t1).count());
        best_bounds = std::min(best_bounds, std::chrono::duration<double>(t3 - t2).count());
    }
    std::printf("%s: V=%lld F=%lld closed=%s\n", file.c_str(),
                static_cast<long long>(mesh.vertices.rows()),
                static_cast<long long>(mesh.faces.rows()), closed ? "yes" : "no");
    std::printf("read %.3f s, watertight %.3f s, bounds %.3f s (best of %d)\n", best_read,
                best_watertight, best_bounds, repeat);
    return 0;
}
