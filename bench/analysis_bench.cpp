// Pattern analysis benchmark: the heat map ("/api/pattern-risk") and the dart suggestion
// ("/api/suggest-dart") on a region read from an STL file, timed stage by stage in the engine
// and end to end over HTTP against the service program (gorewright-service, started as a child
// process on a loopback port, so that its peak memory is its own).
//
// Usage: analysis_bench [--repeat N] [--engine-only] [--verbose] [--service PATH] FILE.stl
// Figures and commands: bench/README.md, section "Analysis".

#include "bench_http.hpp"

#include "analysis/analysis_mesh.hpp"
#include "analysis/dart_path.hpp"
#include "analysis/dart_suggestion.hpp"
#include "analysis/gaussian_curvature.hpp"
#include "analysis/pattern_risk.hpp"
#include "analysis/risk_signals.hpp"
#include "analysis/signal_scaling.hpp"
#include "flatten/flatten_component.hpp"
#include "io/stl.hpp"
#include "mesh/bfs_orient.hpp"
#include "mesh/components.hpp"
#include "planar/primitives.hpp"
#include "runtime/process_runtime.hpp"
#include "service/app/service_setup.hpp"

#include <curl/curl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Linux gives `ru_maxrss` in KiB, so 204800 reads as 200 MiB. It is the highest value since the
// process began and never falls, so a reading covers all the work done before it.
double peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// CPU time of the calling thread alone; work that a stage hands to another thread would not show
// here.
double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

/// Runs `f` and prints its wall time and the CPU time of this thread (the engine runs on one
/// thread, so on a busy machine the CPU time is the steadier figure).
template <typename F> void timed(const char *label, F &&f) {
    const double cpu_start = thread_cpu_seconds();
    const auto start = Clock::now();
    f();
    std::printf("  %-28s %8.1f ms wall %8.1f ms CPU\n", label, seconds_since(start) * 1e3,
                (thread_cpu_seconds() - cpu_start) * 1e3);
}

// Runs the stages in dependency order, each lambda filling a local that later stages read: the
// projection feeds the weld, the welded faces are oriented, and the oriented faces give the
// adjacency and boundary that the signals need. Moving a stage ahead of its inputs would time it
// on empty arrays.
void engine_stages(const gw::Mesh &mesh) {
    std::printf("engine stages (V=%lld F=%lld)\n", static_cast<long long>(mesh.vertices.rows()),
                static_cast<long long>(mesh.faces.rows()));
    gw::Points2 projected;
    gw::AnalysisMesh welded;
    gw::OrientedFaces oriented;
    gw::PrimaryComponent primary;
    gw::VertexAdjacency adjacency;
    std::vector<gw::Index> boundary;
    std::vector<double> curvature, strain;
    gw::Points2 uv;
    // Made from the raw vertices. The stages after the weld use `welded.projected` instead, whose
    // rows go with the welded vertices.
    timed("local_projection", [&] { projected = gw::local_projection(mesh.vertices).projected; });
    timed("weld_analysis_mesh",
          [&] { welded = gw::weld_analysis_mesh(mesh.vertices, mesh.faces, projected); });
    timed("bfs_orient", [&] { oriented = gw::bfs_orient(welded.faces); });
    timed("retain_primary_component", [&] {
        primary =
            gw::retain_primary_mesh_component(welded.vertices, welded.faces, welded.projected, {});
    });
    timed("vertex_adjacency",
          [&] { adjacency = gw::vertex_adjacency(welded.vertices, oriented.faces); });
    timed("boundary_vertices", [&] { boundary = gw::boundary_vertices(oriented.faces); });
    timed("curvature_vertex_signal", [&] {
        curvature =
            gw::curvature_vertex_signal(welded.vertices, oriented.faces, adjacency, boundary);
    });
    timed("flatten_component_lscm", [&] {
        uv = gw::flatten_component_lscm(welded.vertices, oriented.faces, welded.projected, {});
    });
    // One figure for two calls: the strain of the flattened `uv` against the welded mesh, then its
    // smoothing over the adjacency.
    timed("flattening_strain+smooth", [&] {
        strain = gw::smooth_vertex_signal(
            gw::flattening_strain(welded.vertices, oriented.faces, uv), adjacency, 2);
    });
    // Overwrites both signals with their scaled form, so the contrast stage below works on the
    // scaled strain.
    timed("robust_unit_signal x2", [&] {
        curvature = gw::robust_unit_signal(curvature);
        strain = gw::robust_unit_signal(strain);
    });
    timed("display_contrast_signal", [&] { (void)gw::display_contrast_signal(strain); });
    timed("boundary_distance_field",
          [&] { (void)gw::boundary_distance_field(adjacency, boundary); });
    timed("vertex_normals_for_dart",
          [&] { (void)gw::vertex_normals_for_dart(welded.vertices, oriented.faces); });
    // The whole calls start again from the raw mesh and reuse none of the stage results except
    // `projected`, so their times leave out `local_projection`.
    timed("pattern_risk (whole)",
          [&] { (void)gw::pattern_risk(mesh.vertices, mesh.faces, projected, {}); });
    timed("suggest_dart (whole)", [&] {
        (void)gw::suggest_dart(mesh.vertices, mesh.faces, projected, gw::DartStrategy::balanced, {},
                               {});
    });
}

/// A line of /proc/PID/status, e.g. "VmHWM" (peak resident set), in MiB.
double status_mib(pid_t pid, const std::string &key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    // The colon is part of the match, so a key cannot match a longer name that begins with it.
    // `stod` skips the padding and stops at the unit: "VmHWM:  204800 kB" gives 204800 / 1024 =
    // 200 MiB.
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + ":", 0) == 0)
            return std::stod(line.substr(key.size() + 1)) / 1024.0;
    // Reached when no line has the key, and also when the file cannot be opened, since the loop
    // then reads nothing. A printed -1 MiB therefore means "not known".
    return -1.0;
}

/// User plus system CPU time consumed so far by process `pid`, in seconds.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // fields after the parenthesised command name; utime and stime are the 14th and 15th
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0.0;
    // Counting starts at 3 because the process id and the command name, fields 1 and 2, were cut
    // off above; the first word read is the state.
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i >= 14)
            ticks += std::stod(field);
    // The kernel counts in clock ticks: at 100 ticks a second, 200 user and 50 system ticks make
    // 2.5 s, and differences come in steps of 10 ms.
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

/// Starts the service program on `port` with its data in `data_dir`; waits for its health.
pid_t start_service(const std::filesystem::path &program, int port,
                    const std::filesystem::path &data_dir) {
    std::fflush(stdout); // or the child repeats what is still buffered
    const pid_t pid = fork();
    // The child must not return from this block, or a second copy of the benchmark would run on;
    // it either becomes the service or leaves through `_exit`. The variable is set in the child's
    // environment only.
    if (pid == 0) {
        setenv("GOREWRIGHT_DATA_DIR", data_dir.c_str(), 1);
        const std::string port_text = std::to_string(port);
        // Keeps the service's standard output out of the printed figures; its standard error still
        // reaches the terminal.
        if (!freopen("/dev/null", "w", stdout))
            _exit(127);
        execl(program.c_str(), program.c_str(), "--port", port_text.c_str(),
              static_cast<char *>(nullptr));
        // Runs only if `execl` failed. `_exit` skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    const std::string health = "http://127.0.0.1:" + std::to_string(port) + "/api/health";
    // A refused connection gives status 0, so polling goes on while the service starts. The pauses
    // add up to 200 x 50 ms = 10 s, plus the time of the requests themselves.
    for (int i = 0; i < 200; ++i) {
        if (bench::http_request(health, nullptr).status == 200)
            return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The caller never receives the pid when this throws, so the child is stopped and reaped here.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    throw std::runtime_error("the service did not answer on port " + std::to_string(port));
}

} // namespace

int main(int argc, char **argv) {
    int repeat = 3;
    bool engine_only = false;
    bool verbose = false;
    std::string file;
    // Two levels up from this executable: for build/bench/analysis_bench the default is
    // build/gorewright-service. `--service` replaces it.
    std::filesystem::path service =
        std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() /
        "gorewright-service";
    // The last file name given wins. A repeat count that is zero, negative or not a number becomes
    // 1, so the timing vectors below are never empty.
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--repeat" && a + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++a]));
        else if (arg == "--engine-only")
            engine_only = true;
        else if (arg == "--verbose")
            verbose = true;
        else if (arg == "--service" && a + 1 < argc)
            service = argv[++a];
        else
            file = arg;
    }
    if (file.empty()) {
        std::fprintf(
            stderr,
            "usage: analysis_bench [--repeat N] [--engine-only] [--verbose] [--service PATH] "
            "FILE.stl\n");
        return 2;
    }
    gw::ProcessRuntime runtime;
    // Its start-up thread would run beside the timed runs.
    runtime.await_warmup();
    const gw::Mesh mesh = gw::read_stl_file(file);
    engine_stages(mesh);
    std::printf("peak RSS after engine stages: %.0f MiB\n", peak_rss_mib());
    if (engine_only)
        return 0;

    // Must come before `start_service`, whose health polling already uses libcurl.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const auto data_dir = std::filesystem::temp_directory_path() / "gorewright-analysis-bench";
    // Ports 18000 to 18999, taken from the process id (4321 gives 18321), so that benchmarks
    // running side by side seldom meet on one port.
    const int port = 18000 + static_cast<int>(getpid() % 1000);
    const pid_t pid = start_service(service, port, data_dir);
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    std::printf("service pid %d on port %d: resident %.0f MiB after start\n", static_cast<int>(pid),
                port, status_mib(pid, "VmRSS"));

    // The bodies are built once, before any clock starts, so writing the JSON is not part of the
    // request times. The strategy is the one timed in `engine_stages`, which keeps the two figures
    // comparable.
    const struct {
        const char *path;
        std::string body;
    } requests[] = {
        {"/api/pattern-risk", bench::region_body(mesh, nullptr, "")},
        {"/api/suggest-dart", bench::region_body(mesh, nullptr, "\"strategy\":\"balanced\"")},
    };
    for (const auto &r : requests) {
        std::vector<double> times, cpu;
        for (int i = 0; i < repeat; ++i) {
            // Read before the wall clock starts, and read again after it stops, so parsing /proc
            // does not count as request time. The difference covers all threads of the service.
            const double cpu_before = cpu_seconds(pid);
            const auto start = Clock::now();
            const bench::Reply reply = bench::http_request(base + r.path, &r.body);
            times.push_back(seconds_since(start));
            cpu.push_back(cpu_seconds(pid) - cpu_before);
            if (verbose)
                std::printf("  run %d: %.0f ms, service resident %.0f MiB, peak %.0f MiB\n", i,
                            times.back() * 1e3, status_mib(pid, "VmRSS"), status_mib(pid, "VmHWM"));
            // A request that failed in transport has status 0 and ends here too. The service is
            // stopped and reaped before leaving, or it would outlive the benchmark and hold its
            // port.
            if (reply.status != 200) {
                std::fprintf(stderr, "%s answered %ld: %.200s\n", r.path, reply.status,
                             reply.body.c_str());
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
                return 1;
            }
            if (i == 0)
                std::printf("%s: request %.1f MB, answer %.1f MB\n", r.path,
                            static_cast<double>(r.body.size()) / 1e6,
                            static_cast<double>(reply.body.size()) / 1e6);
        }
        // Wall and CPU times are sorted apart, so the best of each may come from different runs.
        // The median is element size / 2: the middle one of 3 runs, the upper of the middle two of
        // 4.
        std::sort(times.begin(), times.end());
        std::sort(cpu.begin(), cpu.end());
        // The peak covers the service's life so far, so the figure for the second route includes
        // what the first one needed.
        std::printf("%s over HTTP: best %.0f ms, median %.0f ms (%d runs); service CPU per "
                    "request: best %.0f ms, median %.0f ms; service peak resident %.0f MiB\n",
                    r.path, times.front() * 1e3, times[times.size() / 2] * 1e3, repeat,
                    cpu.front() * 1e3, cpu[cpu.size() / 2] * 1e3, status_mib(pid, "VmHWM"));
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    curl_global_cleanup();
    return 0;
}
