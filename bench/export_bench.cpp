// Pattern export benchmark: "/api/export-pattern" on a two-piece pattern, in process. The mesh
// is cut in two by the plane x = centre (faces by their centroid); each half goes through the
// unwrap route, so the export body holds the two answers exactly as the client holds them.
// Each format is timed whole (the route's handler: body in, file out) and stage by stage
// (JSON parsing, request reading, pattern sheet, rendering); best of N runs, as wall time and
// as CPU time of the running thread.
//
// Usage: export_bench [--repeat N] [--out DIR] MESH.stl
//   --out DIR  also write the PDF, the SVG and the report to DIR/pattern.{pdf,svg,json}.
// Figures and commands: bench/README.md, section "Pattern export".

#include "io/stl.hpp"
#include "mesh/remove_unreferenced.hpp"
#include "pattern/pattern_sheet.hpp"
#include "runtime/solver_runtime.hpp"
#include "service/app/service_setup.hpp"
#include "service/export/pattern_pdf.hpp"
#include "service/export/pattern_report.hpp"
#include "service/export/pattern_request.hpp"
#include "service/export/pattern_svg.hpp"
#include "service/http/request_body.hpp"
#include "service/http/routes.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace gw::service;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Best wall time and best CPU time of this thread over `repeat` runs: the CPU time is the
// steadier figure when other work shares the cores.
struct Timing {
    double wall = 1e300;
    double cpu = 1e300;
};

Timing best_of(int repeat, const std::function<void()> &work) {
    Timing best;
    for (int run = 0; run < repeat; ++run) {
        const auto start = Clock::now();
        const double cpu_start = thread_cpu_seconds();
        work();
        best.cpu = std::min(best.cpu, thread_cpu_seconds() - cpu_start);
        best.wall =
            std::min(best.wall, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

const Route &route_of(const std::vector<Route> &routes, const std::string &path) {
    for (const Route &route : routes)
        if (route.pattern == path)
            return route;
    std::fprintf(stderr, "no route %s\n", path.c_str());
    std::exit(1);
}

// The unwrap route's answer for the faces of `mesh` that `keep` selects.
std::string unwrap_half(const Route &unwrap, const gw::Mesh &mesh, const std::vector<bool> &keep) {
    gw::Faces faces(std::count(keep.begin(), keep.end(), true), 3);
    gw::Index row = 0;
    for (gw::Index f = 0; f < mesh.faces.rows(); ++f)
        if (keep[static_cast<std::size_t>(f)])
            faces.row(row++) = mesh.faces.row(f);
    const gw::Unreferenced half = gw::remove_unreferenced(mesh.vertices, faces);
    nlohmann::ordered_json body = {{"vertices", nlohmann::ordered_json::array()},
                                   {"faces", nlohmann::ordered_json::array()}};
    for (gw::Index v = 0; v < half.vertices.rows(); ++v)
        body["vertices"].push_back({half.vertices(v, 0), half.vertices(v, 1), half.vertices(v, 2)});
    for (gw::Index f = 0; f < half.faces.rows(); ++f)
        body["faces"].push_back({half.faces(f, 0), half.faces(f, 1), half.faces(f, 2)});
    HttpRequest request;
    request.method = "POST";
    request.path = unwrap.pattern;
    request.body = body.dump();
    const HttpResponse answer = unwrap.handler(request);
    if (answer.status != 200) {
        std::fprintf(stderr, "unwrap failed: %s\n", answer.body.c_str());
        std::exit(1);
    }
    return answer.body;
}

} // namespace

int main(int argc, char **argv) {
    int repeat = 5;
    std::string mesh_path;
    std::string out_dir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--out" && i + 1 < argc)
            out_dir = argv[++i];
        else
            mesh_path = arg;
    }
    if (mesh_path.empty()) {
        std::fprintf(stderr, "usage: export_bench [--repeat N] [--out DIR] MESH.stl\n");
        return 2;
    }

    const fs::path root = fs::temp_directory_path() / "gw_export_bench";
    fs::create_directories(root / "install" / "backend" / "static");
    gw::prepare_solver_runtime(); // as the service's process runtime makes it
    auto context = setup_service(make_service_paths(root / "install", root / "data"));
    const std::vector<Route> routes = all_routes(*context);
    const Route &unwrap = route_of(routes, "/api/unwrap-pattern");
    const Route &export_route = route_of(routes, "/api/export-pattern");

    const gw::Mesh mesh = gw::read_stl_file(mesh_path);
    const double centre = (mesh.vertices.col(0).minCoeff() + mesh.vertices.col(0).maxCoeff()) / 2;
    std::vector<bool> left(static_cast<std::size_t>(mesh.faces.rows()));
    for (gw::Index f = 0; f < mesh.faces.rows(); ++f) {
        const double x = mesh.vertices(mesh.faces(f, 0), 0) + mesh.vertices(mesh.faces(f, 1), 0) +
                         mesh.vertices(mesh.faces(f, 2), 0);
        left[static_cast<std::size_t>(f)] = x / 3.0 < centre;
    }
    std::vector<bool> right(left.size());
    std::transform(left.begin(), left.end(), right.begin(), [](bool b) { return !b; });
    const std::string patterns =
        "[" + unwrap_half(unwrap, mesh, left) + "," + unwrap_half(unwrap, mesh, right) + "]";
    std::fprintf(stderr, "%s: %lld faces, export body %.1f MB\n", mesh_path.c_str(),
                 static_cast<long long>(mesh.faces.rows()),
                 static_cast<double>(patterns.size()) / 1e6);

    for (const char *format : {"pdf", "svg", "report"}) {
        HttpRequest request;
        request.method = "POST";
        request.path = export_route.pattern;
        request.body = std::string("{\"format\":\"") + format +
                       "\",\"title\":\"dome\",\"patterns\":" + patterns + "}";
        HttpResponse answer;
        const Timing whole = best_of(repeat, [&] { answer = export_route.handler(request); });
        if (answer.status != 200) {
            std::fprintf(stderr, "export failed: %s\n", answer.body.c_str());
            return 1;
        }

        // The same work stage by stage.
        JsonBody body;
        const Timing parse = best_of(
            repeat, [&] { body = std::get<JsonBody>(read_json_object_body(request.body, {})); });
        PatternExportRequest read;
        const Timing reading =
            best_of(repeat, [&] { read = read_pattern_export_request(body.tree); });
        gw::PatternSheet sheet;
        const Timing making =
            best_of(repeat, [&] { sheet = gw::make_pattern_sheet(read.answers, read.sheet); });
        std::string file;
        const Timing rendering = best_of(repeat, [&] {
            if (read.format == ExportFormat::pdf)
                file = pattern_pdf(sheet, read.labels, {read.paper, read.letter_paper});
            else if (read.format == ExportFormat::svg)
                file = pattern_svg(sheet, read.labels);
            else
                file = seam_report_json(sheet, read.labels.unit).dump();
        });
        std::fprintf(stderr,
                     "%-6s whole %.3f s (CPU %.3f) | CPU: parse %.3f, read %.3f, sheet %.3f, "
                     "render %.3f s | %zu pieces, %zu report rows, %.1f kB (best of %d)\n",
                     format, whole.wall, whole.cpu, parse.cpu, reading.cpu, making.cpu,
                     rendering.cpu, sheet.pieces.size(), sheet.seams.size(),
                     static_cast<double>(answer.body.size()) / 1e3, repeat);
        if (!out_dir.empty()) {
            const std::string ending = read.format == ExportFormat::report ? "json" : format;
            std::ofstream(fs::path(out_dir) / ("pattern." + ending), std::ios::binary)
                << answer.body;
        }
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
