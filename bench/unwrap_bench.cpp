// Unwrap endpoint benchmark: "/api/unwrap-pattern" on regions read from OBJ or STL files,
// timed stage by stage in process (JSON parsing, request reading, debug dump, welding and
// components, pin search, LSCM, answer writing) and end to end over HTTP against the
// service's own server on a loopback port (JSON in, JSON out, debug dump included).
//
// Usage: unwrap_bench [--repeat N] [--params] [--flattening lscm|arap] [--rss-trace]
//                     [--cuts dart|line] FILE ...
//   --params     also send the best-fit plane coordinates as "params", as the client may.
//   --flattening arap  send "flattening": "arap" (keep lengths); "lscm" sends nothing, as today.
//                Either way each piece's stretch is printed: per triangle max(s1, 1/s2) of the
//                map from its 3-D triangle to its flat one (s1 ≥ s2 its singular values), as
//                p50, p95 and largest, with the piece's flat / 3-D area ratio and, for "arap",
//                the refinement's iterations.
//   --rss-trace  print the server's resident memory after every HTTP request.
//   --cuts dart  an unwrap with a three-segment dart along a meridian (`dart_polyline`), timed
//                through the cut and dart stages (subdivision, seam repair, flattening,
//                opening, wedge, clipping, emission, answer writing).
//   --cuts line  "/api/cut-pattern-mesh" with a line across the region (`line_polyline`).
//   --answer-out DIR  time nothing: write each file's in-process unwrap answer (without the
//                dump path) to DIR/FILE.json, to check that a faster build answers the same.
// The server runs in a child process, so its peak resident memory (VmHWM, reset before each
// file) is measured apart from the client's. Stage figures are medians of N runs, as wall
// time and as CPU time of the running thread (steadier when other work shares the cores).
// Figures and commands: bench/README.md, sections "Unwrap endpoint" and "Cuts and darts". The
// service's log lines go to standard output; the figures go to standard error.

#include "bench_http.hpp"

#include "core/fields.hpp"
#include "core/tolerance.hpp"
#include "cuts/subdivide.hpp"
#include "darts/dart_geometry.hpp"
#include "darts/seam_repair.hpp"
#include "darts/wedge_clipping.hpp"
#include "flatten/boundary_loop.hpp"
#include "flatten/farthest_pair.hpp"
#include "flatten/flatten_component.hpp"
#include "io/stl.hpp"
#include "mesh/components.hpp"
#include "mesh/edge_table.hpp"
#include "mesh/weld_vertices.hpp"
#include "pipeline/cut_pattern_mesh.hpp"
#include "pipeline/cut_stage.hpp"
#include "pipeline/unwrap_pipeline.hpp"
#include "planar/primitives.hpp"
#include "runtime/process_runtime.hpp"
#include "service/app/service_setup.hpp"
#include "service/http/http_server.hpp"
#include "service/http/routes.hpp"
#include "service/json/json_arrays.hpp"
#include "service/json/json_reader.hpp"
#include "service/json/json_writer.hpp"
#include "service/unwrap/region_request.hpp"
#include "service/unwrap/unwrap_dump.hpp"
#include "service/unwrap/unwrap_request.hpp"
#include "service/unwrap/unwrap_response.hpp"

#include <Eigen/Geometry>
#include <Eigen/LU>
#include <curl/curl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::ordered_json;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Counts the calling thread alone. Work handed to other threads shows up in the wall time but not
// here.
double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // Seconds and nanoseconds both become milliseconds: 1 s and 500,000,000 ns give 1500.
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// VmHWM of a process in MiB (its peak resident set since start or the last reset).
double peak_rss_mib(pid_t pid) {
    // The kernel writes a line such as "VmHWM:  204800 kB". Dropping the six characters of the
    // label leaves a number that `stod` reads up to the unit, and 204800 / 1024 gives 200 MiB. If
    // the file cannot be opened or has no such line, the result is 0.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

// VmRSS of a process in MiB.
double resident_mib(pid_t pid) {
    // "VmRSS:" is six characters long as well, so the same cut applies. This is the present value,
    // not the peak.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

// Writing 5 to `clear_refs` sets the peak back to the present resident size, so a later peak
// cannot fall below what the process already holds. The temporary stream flushes and closes at the
// end of the statement.
void reset_peak_rss(pid_t pid) {
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

// Takes a copy because it sorts. With an even count it returns the upper of the two middle values:
// {1, 2, 3, 10} gives 3. No values give 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Indexed OBJ: "v x y z" and "f a b c" lines (1-based; "a/b/c" forms take the first number).
gw::Mesh read_obj(const fs::path &path) {
    // Lines with other tags, such as normals or comments, are passed over. Faces are expected to
    // be triangles: a fourth corner would be ignored, and a missing one makes `stoll` throw.
    std::ifstream in(path);
    std::vector<double> v;
    std::vector<gw::Index> f;
    for (std::string line; std::getline(in, line);) {
        std::istringstream row(line);
        std::string tag;
        row >> tag;
        if (tag == "v") {
            double x, y, z;
            row >> x >> y >> z;
            v.insert(v.end(), {x, y, z});
        } else if (tag == "f") {
            for (int k = 0; k < 3; ++k) {
                std::string corner;
                row >> corner;
                // Cuts the corner at its first slash, or takes it whole if there is none, and
                // shifts to 0-based: "12/5/7" becomes 11.
                f.push_back(std::stoll(corner.substr(0, corner.find('/'))) - 1);
            }
        }
    }
    gw::Mesh mesh;
    // The map reads the flat list in the matrix type's storage order, so this relies on rows being
    // stored one after another. The assignment copies the numbers, so the local vectors may go
    // away afterwards.
    mesh.vertices = Eigen::Map<gw::Vertices>(v.data(), static_cast<Eigen::Index>(v.size() / 3), 3);
    mesh.faces = Eigen::Map<gw::Faces>(f.data(), static_cast<Eigen::Index>(f.size() / 3), 3);
    return mesh;
}

// `members` is ready-made JSON text without outer braces, to go beside the mesh in the request.
std::string request_body(const gw::Mesh &mesh, bool with_params, bool arap) {
    const char *members =
        arap ? "\"algorithm\":\"libigl-lscm\",\"flattening\":\"arap\",\"cut_segments\":[]"
             : "\"algorithm\":\"libigl-lscm\",\"cut_segments\":[]";
    if (!with_params)
        return bench::region_body(mesh, nullptr, members);
    // One projected row per mesh vertex, in the mesh's own order, since the projection runs on the
    // vertices as read.
    const gw::Points2 params = gw::local_projection(mesh.vertices).projected;
    return bench::region_body(mesh, &params, members);
}

// A moment on both clocks.
struct Stamp {
    // The default initialisers read both clocks, so writing `Stamp{}` means "now", and assigning
    // it to a variable restarts that measurement.
    Clock::time_point wall = Clock::now();
    double cpu = thread_cpu_ms();
};

// A difference of two stamps, or of two spans; the latter can fall slightly below zero.
struct Span {
    double wall_ms = 0.0;
    double cpu_ms = 0.0;
};

// `a` is the earlier stamp. Both must be taken on the same thread, because the CPU clock belongs
// to the thread that reads it.
Span between(const Stamp &a, const Stamp &b) {
    return {std::chrono::duration<double, std::milli>(b.wall - a.wall).count(), b.cpu - a.cpu};
}

// Collects spans by stage name over all runs of one file. The map sorts by name, so `order` keeps
// the sequence in which the names first appeared, and the table prints in that sequence.
struct StageTimes {
    std::map<std::string, std::vector<Span>> spans;
    std::vector<std::string> order;
    void add(const std::string &name, Span span) {
        if (!spans.count(name))
            order.push_back(name);
        spans[name].push_back(span);
    }
    void print() const {
        std::fprintf(stderr, "  %-44s %9s %9s\n", "stage (median)", "wall ms", "cpu ms");
        for (const auto &name : order) {
            std::vector<double> wall, cpu;
            // Wall and CPU medians are taken separately, so the two figures on one row may come
            // from different runs.
            for (const Span &s : spans.at(name)) {
                wall.push_back(s.wall_ms);
                cpu.push_back(s.cpu_ms);
            }
            std::fprintf(stderr, "  %-44s %9.1f %9.1f\n", name.c_str(), median(wall), median(cpu));
        }
    }
};

// One in-process run of the pieces the route chains together.
// Per piece of an answer without wedges: faces, stretch p50 / p95 / largest, flat / 3-D area
// ratio, and the refinement's iterations (−1 without it).
struct PieceFigures {
    gw::Index faces = 0;
    double p50 = 0.0, p95 = 0.0, largest = 0.0, area_ratio = 0.0;
    std::int64_t iterations = -1;
};

// Interpolates linearly between the two nearest ranks. For {1, 2, 4, 8} and p = 0.5 the position
// is 1.5, halfway between 2 and 4, which gives 3; p = 0.95 gives position 2.85 and the value 7.4.
double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const double at = p * static_cast<double>(values.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(at));
    // At p = 1 the position is the last element, and the limit keeps the upper neighbour inside
    // the list.
    const std::size_t hi = std::min(lo + 1, values.size() - 1);
    return values[lo] + (at - static_cast<double>(lo)) * (values[hi] - values[lo]);
}

// The pieces' figures: triangles come island by island, `island_faces` of them each (from the
// "component.start" records), their corners the vertex map's points.
std::vector<PieceFigures> piece_figures(const gw::UnwrapResult &result,
                                        const std::vector<gw::Index> &island_faces,
                                        const std::vector<std::int64_t> &iterations) {
    // The 3-D source of each flat point, indexed by the flat point's number. Every triangle corner
    // needs an entry in the vertex map, as the vectors have no set value before that.
    std::vector<gw::Vec3> source_of(result.output.points.size());
    for (const gw::VertexMapEntry &e : result.vertex_map)
        source_of[static_cast<std::size_t>(e.flat)] = e.source;
    std::vector<PieceFigures> pieces;
    // Runs on across the pieces and is not reset, so the islands must come in the same order as
    // their triangles.
    std::size_t next = 0;
    for (std::size_t k = 0; k < island_faces.size(); ++k) {
        PieceFigures piece;
        piece.faces = island_faces[k];
        piece.iterations = k < iterations.size() ? iterations[k] : -1;
        std::vector<double> stretch;
        double area_3d = 0.0, area_2d = 0.0;
        // The second condition stops at the end of the triangles should the island counts add up
        // to more.
        for (gw::Index f = 0; f < island_faces[k] && next < result.output.triangles.size();
             ++f, ++next) {
            const auto &t = result.output.triangles[next];
            // Both pairs of edges start at corner 0 and go to the same corners, so the 3-D and
            // flat triangles can be compared edge by edge.
            const gw::Vec3 e1 = source_of[t[1]] - source_of[t[0]];
            const gw::Vec3 e2 = source_of[t[2]] - source_of[t[0]];
            const gw::Vec2 f1 = result.output.points[t[1]] - result.output.points[t[0]];
            const gw::Vec2 f2 = result.output.points[t[2]] - result.output.points[t[0]];
            area_3d += 0.5 * e1.cross(e2).norm();
            // The absolute value makes a flipped triangle add its area instead of cancelling that
            // of others.
            area_2d += 0.5 * std::abs(f1.x() * f2.y() - f1.y() * f2.x());
            // s² are the eigenvalues of G3⁻¹·G2, the two first fundamental forms.
            Eigen::Matrix2d g3, g2;
            // Worked example: 3-D legs of 1 and 1 at a right angle and flat legs of 2 and 1 give
            // G3 = identity and G2 = diag(4, 1). The trace is 5 and the determinant 4, so half =
            // 2.5, root = 1.5, s1 = 2 and s2 = 1, and the stretch is 2. Halving one leg instead
            // gives s1 = 1, s2 = 0.5 and again 2.
            g3 << e1.dot(e1), e1.dot(e2), e1.dot(e2), e2.dot(e2);
            g2 << f1.dot(f1), f1.dot(f2), f1.dot(f2), f2.dot(f2);
            // A triangle without 3-D area has no inverse and so no stretch. It is left out of the
            // percentiles, though its areas are already summed and the loop still advances `next`.
            // The negated test also catches NaN.
            if (!(g3.determinant() > 0.0))
                continue;
            const Eigen::Matrix2d m = g3.inverse() * g2;
            const double half = 0.5 * m.trace();
            // When s1 and s2 are nearly equal, rounding can make the difference slightly negative,
            // and its square root would be NaN.
            const double root = std::sqrt(std::max(half * half - m.determinant(), 0.0));
            const double s1 = std::sqrt(half + root);
            const double s2 = std::sqrt(std::max(half - root, 0.0));
            // A triangle flattened to a line or point has s2 = 0 and counts as infinitely
            // stretched, so it shows in the largest value.
            stretch.push_back(s2 > 0.0 ? std::max(s1, 1.0 / s2)
                                       : std::numeric_limits<double>::infinity());
        }
        // The percentiles count triangles, not area: a tiny triangle weighs as much as a large
        // one.
        piece.p50 = percentile(stretch, 0.5);
        piece.p95 = percentile(stretch, 0.95);
        piece.largest = stretch.empty() ? 0.0 : *std::max_element(stretch.begin(), stretch.end());
        piece.area_ratio = area_3d > 0.0 ? area_2d / area_3d : 0.0;
        pieces.push_back(piece);
    }
    return pieces;
}

void print_pieces(const std::vector<PieceFigures> &pieces) {
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const PieceFigures &p = pieces[k];
        std::fprintf(stderr,
                     "  piece %zu: %lld faces, stretch p50 %.3f p95 %.3f largest %.3f, "
                     "area ratio %.4f",
                     k, static_cast<long long>(p.faces), p.p50, p.p95, p.largest, p.area_ratio);
        // A negative count means that no refinement was recorded for the piece, so nothing is
        // printed for it.
        if (p.iterations >= 0)
            std::fprintf(stderr, ", ARAP iterations %lld", static_cast<long long>(p.iterations));
        std::fprintf(stderr, "\n");
    }
}

// Appends one run's spans to `times`, but overwrites `answer_bytes` and `pieces`, so after several
// runs these describe the last one.
void engine_run(const gw::service::ServiceContext &context, const std::string &body,
                StageTimes &times, std::size_t &answer_bytes, std::vector<PieceFigures> &pieces) {
    Stamp t;
    {
        // This tree and the next are parsed for comparison and then dropped. The span is taken
        // while the tree still exists, and `t` is reset after the block, so freeing the tree
        // counts in no stage.
        const ordered_json reference = ordered_json::parse(body);
        (void)reference.size();
        times.add("JSON parsing, nlohmann DOM (comparison)", between(t, Stamp{}));
    }
    t = Stamp{};
    {
        const ordered_json tree = gw::service::parse_json_text(body);
        (void)tree.size();
        times.add("JSON parsing, fast reader to a tree", between(t, Stamp{}));
    }
    t = Stamp{};
    // From here on the run works on this parsed body.
    const gw::service::JsonBody json =
        gw::service::parse_json_body(body, gw::service::kRegionMatrixMembers);
    times.add("JSON parsing (body with number tables)", between(t, Stamp{}));

    t = Stamp{};
    gw::service::Region region = gw::service::read_region(json, {"vertices", "faces", "indices"},
                                                          gw::service::ParamsReading::with_mesh);
    gw::UnwrapInput input;
    // `precut` is read first because reading the cuts depends on it.
    input.precut = gw::service::json_truthy(gw::service::member_or_null(json.tree, "precut"));
    input.cuts = gw::service::read_cut_input(json.tree, input.precut).cuts;
    input.flattening =
        gw::service::read_flattening(gw::service::member_or_null(json.tree, "flattening"));
    const char *method = gw::service::flattening_method(input.flattening);
    times.add("request arrays from JSON", between(t, Stamp{}));

    t = Stamp{};
    // Must run before the region's arrays are moved into the input below, since it still reads
    // them. It gets a null pointer when the request carries no params.
    const auto path =
        gw::service::record_unwrap_request(context, json, region.vertices, region.faces,
                                           region.params ? &*region.params : nullptr, method);
    times.add("debug dump (summary + file)", between(t, Stamp{}));
    // Removed outside the timed span, so that repeated runs do not pile up files. The path itself
    // is still passed to the answer writer later.
    if (path)
        fs::remove(*path);
    // Moved rather than copied: the region is not used again.
    input.vertices = std::move(region.vertices);
    input.faces = std::move(region.faces);
    input.params = std::move(region.params);

    // Stage boundaries from the pipeline's own log events.
    std::vector<std::pair<std::string, Stamp>> events;
    // Filled by the sink in the order the islands are reported, which is the order `piece_figures`
    // relies on.
    std::vector<gw::Index> island_faces;
    std::vector<std::int64_t> iterations;
    // Each event is stamped when the pipeline reports it. The CPU half of the stamp belongs to the
    // reporting thread, so the stage CPU figures hold as long as the sink is called on this
    // thread. The two lookups need the named fields to be present as 64-bit integers.
    gw::LogSink sink = [&](std::string_view stage, const gw::Fields &fields) {
        events.emplace_back(std::string(stage), Stamp{});
        if (stage == "component.start")
            island_faces.push_back(std::get<std::int64_t>(gw::find_field(fields, "faces")->data));
        if (stage == "component.arap")
            iterations.push_back(
                std::get<std::int64_t>(gw::find_field(fields, "iterations")->data));
    };
    const Stamp pipeline_start;
    const gw::UnwrapResult result = gw::unwrap_pattern(input, sink);
    const Span pipeline = between(pipeline_start, Stamp{});

    // Returns the first event of that name. For one that never came it returns the present moment,
    // which lies after the pipeline has ended.
    const auto at = [&](const char *stage) {
        for (const auto &[name, when] : events)
            if (name == stage)
                return when;
        return Stamp{};
    };
    // Up to cuts.detected: welding, projection, components, orientation, cut preparation and
    // the island split.
    times.add("welding + components + islands", between(pipeline_start, at("cuts.detected")));
    // `at` finds the first match, while this loop keeps the last. With several islands the
    // flattening span therefore runs from the first island's start to the last island's end,
    // including whatever happens between them. Without a matching event it ends at "output".
    Stamp flatten_end = at("output");
    for (const auto &[name, when] : events)
        if (name == "component.lscm_ok" || name == "component.projected_fallback")
            flatten_end = when;
    times.add("flattening (pin search + LSCM)", between(at("component.start"), flatten_end));
    // Starts at the end of flattening, so without refinement events the refinement takes no time
    // and the layout span begins right where flattening ended.
    Stamp refine_end = flatten_end;
    for (const auto &[name, when] : events)
        if (name == "component.arap" || name == "component.arap_skipped")
            refine_end = when;
    if (input.flattening == gw::Flattening::arap)
        times.add("ARAP refinement (all islands)", between(flatten_end, refine_end));
    times.add("layout + emission", between(refine_end, at("output")));
    times.add("pipeline total (engine)", pipeline);

    t = Stamp{};
    // The writer gets the dump's path as well, so this answer matches the one the route gives with
    // a dump.
    const std::string answer = gw::service::unwrap_response_json(result, path, method);
    times.add("JSON writing (answer)", between(t, Stamp{}));
    answer_bytes = answer.size();
    // Worked out after the last span is taken, so the stretch figures cost no stage any time.
    pieces = piece_figures(result, island_faces, iterations);
}

// The pin search alone, on the mesh as read, as the flattening does it.
Span pin_search(const gw::Mesh &mesh) {
    // The projection is made before the stamp, so the span holds just the boundary loop and the
    // pair search.
    const gw::Points2 projected = gw::local_projection(mesh.vertices).projected;
    const Stamp t;
    const auto loop = gw::boundary_loop(mesh.faces);
    // A pair needs two vertices; a surface without a boundary has no loop to search, and its span
    // covers the loop lookup alone.
    if (loop.size() >= 2)
        (void)gw::farthest_loop_pair(loop, projected);
    return between(t, Stamp{});
}

// The mesh vertex nearest to (x, y) in the xy-plane (the first on a tie).
gw::Vec3 nearest_in_xy(const gw::Mesh &mesh, double x, double y) {
    // The mesh needs at least one vertex. Squared distances are enough to compare, and the strict
    // test keeps the first vertex on a tie. Height is ignored, so of two vertices one above the
    // other the earlier wins.
    Eigen::Index best = 0;
    double best_distance = std::numeric_limits<double>::infinity();
    for (Eigen::Index i = 0; i < mesh.vertices.rows(); ++i) {
        const double dx = mesh.vertices(i, 0) - x;
        const double dy = mesh.vertices(i, 1) - y;
        if (dx * dx + dy * dy < best_distance) {
            best_distance = dx * dx + dy * dy;
            best = i;
        }
    }
    return mesh.vertices.row(best).transpose();
}

// A three-segment dart along the meridian y = centre from the rim at the largest x towards
// the centre: four vertices at 0, 20, 40 and 60 % of the quarter circle, mouth first.
std::vector<gw::Vec3> dart_polyline(const gw::Mesh &mesh) {
    // Corners of the bounding box; their midpoint gives the meridian's y and the x the dart runs
    // towards.
    const gw::Vec3 lo = mesh.vertices.colwise().minCoeff().transpose();
    const gw::Vec3 hi = mesh.vertices.colwise().maxCoeff().transpose();
    const gw::Vec3 centre = (lo + hi) / 2.0;
    std::vector<gw::Vec3> points;
    // The cosine turns a share of the quarter circle into a distance as seen from above. With the
    // centre at 0 and the rim at 100 the targets are 100, 95.1, 80.9 and 58.8. The nearest
    // vertices supply the heights; on a coarse mesh two targets can pick the same vertex.
    for (const double t : {0.0, 0.2, 0.4, 0.6})
        points.push_back(nearest_in_xy(
            mesh, centre.x() + (hi.x() - centre.x()) * std::cos(t * M_PI / 2.0), centre.y()));
    return points;
}

// A line across the region along y = centre: the vertices nearest to both ends and the centre.
std::vector<gw::Vec3> line_polyline(const gw::Mesh &mesh) {
    const gw::Vec3 lo = mesh.vertices.colwise().minCoeff().transpose();
    const gw::Vec3 hi = mesh.vertices.colwise().maxCoeff().transpose();
    const double y = (lo.y() + hi.y()) / 2.0;
    // Ordered from the lowest x to the highest. The points are mesh vertices, so all three lie on
    // the surface even when it is curved.
    return {nearest_in_xy(mesh, lo.x(), y), nearest_in_xy(mesh, (lo.x() + hi.x()) / 2.0, y),
            nearest_in_xy(mesh, hi.x(), y)};
}

// The outer list holds the polylines and the inner one the points of the single polyline sent:
// (0,0,0) and (1,0,0) become [[[0,0,0],[1,0,0]]].
std::string cut_request_body(const gw::Mesh &mesh, const std::vector<gw::Vec3> &polyline) {
    std::string members = "\"algorithm\":\"libigl-lscm\",\"cut_segments\":[[";
    char number[96];
    for (std::size_t i = 0; i < polyline.size(); ++i) {
        // 17 significant digits bring a double back unchanged when read. A number takes at most 24
        // characters this way, so three of them with brackets, commas and the end mark need 78 and
        // fit the buffer.
        std::snprintf(number, sizeof number, "%s[%.17g,%.17g,%.17g]", i > 0 ? "," : "",
                      polyline[i].x(), polyline[i].y(), polyline[i].z());
        members += number;
    }
    members += "]]";
    return bench::region_body(mesh, nullptr, members);
}

// The request's pieces as the route reads them.
gw::UnwrapInput read_unwrap_input(const std::string &body) {
    // Follows the same reading steps as `engine_run`, without its timing and debug dump; a change
    // in how the request is read has to be made in both.
    const gw::service::JsonBody json =
        gw::service::parse_json_body(body, gw::service::kRegionMatrixMembers);
    gw::service::Region region = gw::service::read_region(json, {"vertices", "faces", "indices"},
                                                          gw::service::ParamsReading::with_mesh);
    gw::UnwrapInput input;
    input.precut = gw::service::json_truthy(gw::service::member_or_null(json.tree, "precut"));
    input.cuts = gw::service::read_cut_input(json.tree, input.precut).cuts;
    input.flattening =
        gw::service::read_flattening(gw::service::member_or_null(json.tree, "flattening"));
    input.vertices = std::move(region.vertices);
    input.faces = std::move(region.faces);
    input.params = std::move(region.params);
    return input;
}

// One in-process run of an unwrap with a dart: the whole pipeline and answer writing, then
// the cut and dart steps one by one on the same input (the largest island flattened).
void dart_engine_run(const std::string &body, StageTimes &times, std::string &summary) {
    // `summary` is overwritten by each run, while the spans add up in `times`.
    Stamp t;
    const gw::UnwrapInput input = read_unwrap_input(body);
    times.add("JSON parsing + request arrays", between(t, Stamp{}));

    // The pipeline's own log events split its total: the time up to each event.
    std::vector<std::pair<std::string, Stamp>> events;
    const gw::LogSink sink = [&](std::string_view stage, const gw::Fields &) {
        events.emplace_back(std::string(stage), Stamp{});
    };
    t = Stamp{};
    const gw::UnwrapResult result = gw::unwrap_pattern(input, sink);
    times.add("pipeline total (engine)", between(t, Stamp{}));
    // `t` still holds the pipeline's start here, so the spans follow one another without gaps from
    // the start to the last event.
    Stamp previous = t;
    for (const auto &[stage, when] : events) {
        // The name is that of the event that ends the span. A name that occurs several times in a
        // run, for example once per island, adds several spans, and the median is taken over all
        // of them.
        times.add("  pipeline, up to \"" + stage + "\"", between(previous, when));
        previous = when;
    }
    t = Stamp{};
    const std::string answer = gw::service::unwrap_response_json(result, std::nullopt);
    times.add("JSON writing (answer)", between(t, Stamp{}));

    // The same steps one by one.
    t = Stamp{};
    // `input` is constant and left intact by the pipeline run above, so the separate steps start
    // from the same mesh and cuts.
    gw::WeldedMesh welded =
        gw::weld_vertices(input.vertices, input.faces, nullptr, gw::WeldGrid{gw::kUnwrapWeldStep});
    // Projected again after welding, because the projection must have one row for each welded
    // vertex.
    const gw::Points2 welded_projected = gw::local_projection(welded.vertices).projected;
    gw::PrimaryComponent surface =
        gw::retain_primary_mesh_component(welded.vertices, welded.faces, welded_projected, {});
    times.add("welding + projection + primary component", between(t, Stamp{}));

    t = Stamp{};
    // The cut's 2-D segments are needed again by the seam repair and by the dart steps further
    // down.
    const gw::PolylineSegments segments = gw::polyline_segments(input.cuts, surface.vertices);
    gw::SubdividedMesh cut = gw::subdivide_mesh_by_cut_segments(
        surface.vertices, surface.faces, surface.projected, segments.segments_2d, {});
    times.add("cut: subdivision", between(t, Stamp{}));

    t = Stamp{};
    gw::SeamRepair repaired = gw::repair_dart_seam_vertices(
        cut.vertices, cut.faces, cut.projected, cut.cut_edge_keys, segments.segments_2d);
    // When no vertex was duplicated, the subdivided mesh itself is taken over. The arrays are
    // moved, so from here on `repaired` is the one to read and `cut` must not be used.
    if (repaired.duplicated_vertex_count == 0) {
        repaired.vertices = std::move(cut.vertices);
        repaired.faces = std::move(cut.faces);
        repaired.projected = std::move(cut.projected);
        repaired.cut_edge_keys = std::move(cut.cut_edge_keys);
    }
    times.add("cut: seam repair", between(t, Stamp{}));

    t = Stamp{};
    const auto islands =
        gw::component_faces(gw::face_edge_table(repaired.faces), repaired.cut_edge_keys);
    // The first island wins a tie. There must be at least one, since `islands[largest]` is read
    // without a check.
    std::size_t largest = 0;
    for (std::size_t k = 1; k < islands.size(); ++k)
        if (islands[k].size() > islands[largest].size())
            largest = k;
    // -1 means that the vertex is not in the island. The 0 written while gathering is just a
    // "seen" mark that keeps a shared vertex from being listed twice; the real numbers come after
    // the sort.
    std::vector<gw::Index> local_of(static_cast<std::size_t>(repaired.vertices.rows()), -1);
    std::vector<gw::Index> island_vertices;
    for (const gw::Index f : islands[largest])
        for (int c = 0; c < 3; ++c)
            if (local_of[static_cast<std::size_t>(repaired.faces(f, c))] < 0) {
                local_of[static_cast<std::size_t>(repaired.faces(f, c))] = 0;
                island_vertices.push_back(repaired.faces(f, c));
            }
    // Sorting gives the island's vertices the same relative order as in the whole mesh: vertices
    // met as 9, 4, 7 become 4, 7, 9 with local numbers 0, 1, 2.
    std::sort(island_vertices.begin(), island_vertices.end());
    gw::Vertices vertices(static_cast<Eigen::Index>(island_vertices.size()), 3);
    gw::Points2 projected(static_cast<Eigen::Index>(island_vertices.size()), 2);
    for (std::size_t i = 0; i < island_vertices.size(); ++i) {
        local_of[static_cast<std::size_t>(island_vertices[i])] = static_cast<gw::Index>(i);
        vertices.row(static_cast<Eigen::Index>(i)) = repaired.vertices.row(island_vertices[i]);
        projected.row(static_cast<Eigen::Index>(i)) = repaired.projected.row(island_vertices[i]);
    }
    gw::Faces faces(static_cast<Eigen::Index>(islands[largest].size()), 3);
    // The faces are rewritten in local numbers, so they index the rows of `vertices` and
    // `projected` gathered above.
    for (std::size_t i = 0; i < islands[largest].size(); ++i)
        for (int c = 0; c < 3; ++c)
            faces(static_cast<Eigen::Index>(i), c) =
                local_of[static_cast<std::size_t>(repaired.faces(islands[largest][i], c))];
    // Carries the cut edges over into local numbers. An edge with an end outside this island is
    // dropped.
    gw::EdgeKeySet keys;
    for (const gw::EdgeKey &key : repaired.cut_edge_keys) {
        const gw::Index a = local_of[static_cast<std::size_t>(key.a)];
        const gw::Index b = local_of[static_cast<std::size_t>(key.b)];
        if (a >= 0 && b >= 0)
            keys.insert(gw::EdgeKey::of(a, b));
    }
    times.add("islands (largest gathered)", between(t, Stamp{}));

    t = Stamp{};
    // Row i of `uv` belongs to row i of `vertices` and `projected`; the dart steps below rely on
    // the three agreeing.
    const gw::Points2 uv = gw::flatten_component_lscm(vertices, faces, projected, {});
    times.add("flattening (LSCM)", between(t, Stamp{}));

    t = Stamp{};
    // The opening profile, the wedge and the opening distances are timed by themselves so that
    // they can be subtracted from the whole treatment.
    const auto profile = gw::dart_opening_profile(uv, projected, keys, segments.segments_2d);
    const Span profile_span = between(t, Stamp{});
    times.add("dart: opening profile", profile_span);

    t = Stamp{};
    const gw::IslandDarts darts =
        gw::treat_island_darts(uv, faces, projected, keys, segments.segments_2d, "bench", {});
    const Span treat = between(t, Stamp{});

    t = Stamp{};
    // Works on `darts.uv`, the layout after the treatment, and not on the flat `uv` that went into
    // it. The distances, the clipping and the emission do the same.
    const auto wedge = gw::dart_wedge_triangle(darts.uv, projected, keys, segments.segments_2d);
    const Span wedge_span = between(t, Stamp{});
    t = Stamp{};
    const auto gaps = gw::dart_opening_distances(darts.uv, projected, keys);
    const Span distances_span = between(t, Stamp{});
    // Subtracts on both clocks. A treatment of 10 ms less 2 for the profile, 1 for the wedge and 3
    // for the distances leaves 4 for the opening. The parts come from separate calls, so the
    // remainder is an estimate and can dip below zero on small meshes.
    const auto minus = [](Span a, Span b) {
        return Span{a.wall_ms - b.wall_ms, a.cpu_ms - b.cpu_ms};
    };
    times.add("dart: opening (treatment minus the rest)",
              minus(minus(minus(treat, profile_span), wedge_span), distances_span));
    times.add("dart: wedge building", wedge_span);
    times.add("dart: opening distances", distances_span);

    std::size_t clipped_triangles = 0;
    // Without a wedge the clipping and emission rows are not added for this run, and the summary
    // shows 0 kept triangles.
    if (wedge) {
        t = Stamp{};
        const gw::WedgeClip clip = gw::triangle_soup_minus_dart_wedge(darts.uv, faces, *wedge);
        const Span clip_span = between(t, Stamp{});
        times.add("dart: wedge clipping", clip_span);
        clipped_triangles = clip.triangles.size();

        // Emission as the pipeline does it: the island's points, then the clipped triangles.
        t = Stamp{};
        // The island's points go in before the emission call, and both fall within its span.
        gw::PatternOutput output;
        for (Eigen::Index i = 0; i < darts.uv.rows(); ++i)
            output.points.emplace_back(darts.uv.row(i).transpose());
        gw::emit_island_with_wedge(darts.uv, faces, *wedge, 0, 0, gw::bounding_diagonal(vertices),
                                   output, {});
        // The emission clips the same triangles once more by itself, so the clipping time measured
        // above is taken off: 5 ms less 3 leaves 2.
        times.add("dart: emission (minus its clipping)", minus(between(t, Stamp{}), clip_span));
    }
    char text[256];
    // `snprintf` cuts the text off at the buffer's size rather than writing past it.
    std::snprintf(text, sizeof text,
                  "islands %zu, largest %lld faces, cut edges %zu, paired edges %zu, wedge %s, "
                  "kept triangles %zu, answer %.1f MB",
                  islands.size(), static_cast<long long>(faces.rows()), keys.size(), gaps.size(),
                  wedge ? "yes" : "no", clipped_triangles,
                  static_cast<double>(answer.size()) / 1e6);
    summary = text;
}

// One in-process run of cut-pattern-mesh: the cut as the route calls it, then its pieces.
void line_engine_run(const std::string &body, StageTimes &times, std::string &summary) {
    Stamp t;
    gw::UnwrapInput input = read_unwrap_input(body);
    times.add("JSON parsing + request arrays", between(t, Stamp{}));

    t = Stamp{};
    // Copies, not moves, because the separate steps below need `input` again. The copying falls
    // within the total's span.
    gw::CutMeshInput cut_input;
    cut_input.vertices = input.vertices;
    cut_input.faces = input.faces;
    cut_input.cuts = input.cuts;
    const gw::CutMeshResult result = gw::cut_pattern_mesh(cut_input, {});
    times.add("cut_pattern_mesh total (engine)", between(t, Stamp{}));

    t = Stamp{};
    // These steps repeat part of the work inside the total above, so their rows are a breakdown
    // and not extra time.
    gw::WeldedMesh welded =
        gw::weld_vertices(input.vertices, input.faces, nullptr, gw::WeldGrid{gw::kUnwrapWeldStep});
    const gw::Points2 welded_projected = gw::local_projection(welded.vertices).projected;
    gw::PrimaryComponent surface =
        gw::retain_primary_mesh_component(welded.vertices, welded.faces, welded_projected, {});
    times.add("welding + projection + primary component", between(t, Stamp{}));

    t = Stamp{};
    const gw::PolylineSegments segments = gw::polyline_segments(input.cuts, surface.vertices);
    const gw::SubdividedMesh cut = gw::subdivide_mesh_by_cut_segments(
        surface.vertices, surface.faces, surface.projected, segments.segments_2d, {});
    times.add("cut: subdivision", between(t, Stamp{}));

    char text[160];
    // The counts come from the whole call's result, not from the separate subdivision.
    std::snprintf(text, sizeof text, "output V=%lld F=%lld, cut edges %zu",
                  static_cast<long long>(result.vertices.rows()),
                  static_cast<long long>(result.faces.rows()), result.cut_edges.size());
    summary = text;
}

// The service in a child process; returns its pid and writes its port.
pid_t start_server_process(const fs::path &scratch, int &port) {
    // The child sends its port number through this pipe. The parent's read blocks until then, so
    // no request is sent before the server has a port.
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        std::exit(1);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        // The child sets up a runtime of its own. Threads do not survive a fork, so main calls
        // this function before it starts its own runtime.
        gw::ProcessRuntime runtime;
        // Its start-up thread would run beside the timed runs.
        runtime.await_warmup();
        const auto paths = gw::service::make_service_paths(scratch / "install", scratch / "data");
        auto context = gw::service::setup_service(paths);
        gw::service::APIServer server(*context, gw::service::all_routes(*context));
        // Port 0 lets the system choose a free one, and the result is the port it chose.
        const int bound = server.bind(0);
        if (::write(pipe_fds[1], &bound, sizeof bound) != sizeof bound)
            std::_Exit(1);
        // Serves until the parent kills the process. `_Exit` skips exit handlers and does not
        // flush output buffers copied from the parent.
        server.serve();
        std::_Exit(0);
    }
    ::close(pipe_fds[1]);
    // The parent has closed its own write end, so if the child dies early the read returns 0 bytes
    // instead of waiting for ever, and the benchmark exits.
    if (::read(pipe_fds[0], &port, sizeof port) != sizeof port)
        std::exit(1);
    ::close(pipe_fds[0]);
    return pid;
}

} // namespace

int main(int argc, char **argv) {
    int repeat = 3;
    bool with_params = false;
    bool rss_trace = false;
    std::string flattening = "lscm";
    std::string cuts;
    fs::path answer_out;
    std::vector<fs::path> files;
    // Whatever is not a known option is taken as a file, so several files can be given in one
    // call.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--params")
            with_params = true;
        else if (arg == "--flattening" && i + 1 < argc)
            flattening = argv[++i];
        else if (arg == "--rss-trace")
            rss_trace = true;
        else if (arg == "--cuts" && i + 1 < argc)
            cuts = argv[++i];
        else if (arg == "--answer-out" && i + 1 < argc)
            answer_out = argv[++i];
        else
            files.emplace_back(arg);
    }
    // Rejects a missing file list and unknown values before any process is started or directory
    // made.
    if (files.empty() || !(cuts.empty() || cuts == "dart" || cuts == "line") ||
        !(flattening == "lscm" || flattening == "arap")) {
        std::fprintf(stderr, "usage: unwrap_bench [--repeat N] [--params] [--flattening lscm|arap] "
                             "[--rss-trace] [--cuts dart|line] [--answer-out DIR] "
                             "FILE.obj|FILE.stl ...\n");
        return 2;
    }
    // Returns before the scratch directory and the server exist. DIR must already be there, as
    // opening a file for writing creates no directories.
    if (!answer_out.empty()) {
        for (const fs::path &file : files) {
            const gw::Mesh mesh =
                file.extension() == ".obj" ? read_obj(file) : gw::read_stl_file(file);
            // A body with a cut carries neither params nor a flattening choice, so those two
            // options have no effect together with --cuts.
            const std::string body =
                cuts.empty() ? request_body(mesh, with_params, flattening == "arap")
                             : cut_request_body(mesh, cuts == "dart" ? dart_polyline(mesh)
                                                                     : line_polyline(mesh));
            const gw::UnwrapInput input = read_unwrap_input(body);
            // Runs the unwrap for either kind of cut, also for "line", which the timed runs send
            // to the cut route.
            const gw::UnwrapResult result = gw::unwrap_pattern(input, {});
            // The file name keeps its extension: part.stl becomes part.stl.json. Inputs with the
            // same name from different directories write to the same answer file.
            std::ofstream(answer_out / (file.filename().string() + ".json"))
                << gw::service::unwrap_response_json(
                       result, std::nullopt, gw::service::flattening_method(input.flattening));
        }
        return 0;
    }

    // The process number keeps the directories of benchmarks running at the same time apart.
    const fs::path scratch =
        fs::temp_directory_path() / ("unwrap_bench_" + std::to_string(::getpid()));
    // Both processes build their service paths from this install tree, so it has to be in place
    // before the server starts.
    fs::create_directories(scratch / "install" / "backend" / "static");
    std::ofstream(scratch / "install" / "backend" / "static" / "index.html") << "<html></html>";
    int port = 0;
    // Forks before this process starts its own runtime and curl, so the child inherits no
    // half-copied threads or library state.
    const pid_t server_pid = start_server_process(scratch, port);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) +
                            (cuts == "line" ? "/api/cut-pattern-mesh" : "/api/unwrap-pattern");

    // This one serves the in-process runs; the server has its own in the child.
    gw::ProcessRuntime runtime;

    // Its start-up thread would run beside the timed runs.

    runtime.await_warmup();
    // Shares the install tree with the server but has its own data directory, so the two
    // processes' debug dumps stay apart.
    const auto paths = gw::service::make_service_paths(scratch / "install", scratch / "local");
    auto context = gw::service::setup_service(paths);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    for (const fs::path &file : files) {
        const gw::Mesh mesh = file.extension() == ".obj" ? read_obj(file) : gw::read_stl_file(file);
        // Built once per file, so the in-process runs and the HTTP requests work on the same
        // bytes.
        const std::string body = cuts.empty()
                                     ? request_body(mesh, with_params, flattening == "arap")
                                     : cut_request_body(mesh, cuts == "dart" ? dart_polyline(mesh)
                                                                             : line_polyline(mesh));
        std::fprintf(stderr, "%s: V=%lld F=%lld, request %.1f MB%s\n", file.filename().c_str(),
                     static_cast<long long>(mesh.vertices.rows()),
                     static_cast<long long>(mesh.faces.rows()),
                     static_cast<double>(body.size()) / 1e6, with_params ? " (with params)" : "");

        // Fresh for each file, so medians do not mix meshes.
        StageTimes times;
        std::size_t answer_bytes = 0;
        std::string summary;
        std::vector<PieceFigures> pieces;
        for (int r = 0; r < repeat; ++r) {
            if (cuts == "dart")
                dart_engine_run(body, times, summary);
            else if (cuts == "line")
                line_engine_run(body, times, summary);
            else
                engine_run(*context, body, times, answer_bytes, pieces);
        }
        // Prints nothing for a run with cuts, as only `engine_run` fills the pieces.
        print_pieces(pieces);
        // Measured once per file, so this row is a single value and not a median over the runs.
        if (cuts.empty())
            times.add("pin search alone (boundary loop + pins)", pin_search(mesh));
        else
            std::fprintf(stderr, "  %s\n", summary.c_str());
        times.print();

        // Placed after the in-process runs and directly before the requests, so the peak belongs
        // to this file. Memory the server still holds from earlier files counts as its starting
        // level.
        reset_peak_rss(server_pid);
        std::vector<double> http_ms;
        long status = 0;
        std::size_t reply_bytes = 0;
        for (int r = 0; r < repeat; ++r) {
            // The span covers sending the body, the server's work and receiving the whole reply.
            const auto t = Clock::now();
            const bench::Reply reply = bench::http_request(url, &body);
            http_ms.push_back(ms_since(t));
            status = reply.status;
            reply_bytes = reply.body.size();
            // Shows at most 200 characters of the reply. A failed request is reported but not left
            // out: its time still enters the median and the minimum.
            if (reply.status != 200)
                std::fprintf(stderr, "  HTTP %ld: %.200s\n", reply.status, reply.body.c_str());
            if (rss_trace)
                std::fprintf(stderr, "  after request %d: server resident %.0f MiB\n", r + 1,
                             resident_mib(server_pid));
        }
        // Clears the dumps the server wrote for this file, so they do not build up over several
        // files. The error code keeps a missing directory from ending the benchmark.
        std::error_code ec;
        for (const auto &entry : fs::directory_iterator(scratch / "data" / "debug", ec))
            fs::remove(entry.path(), ec);
        // There is at least one time in the list, because `repeat` is never below 1, so the
        // minimum can be read directly. Status and size are those of the last request.
        std::fprintf(stderr,
                     "  end to end over HTTP: median %.1f ms, min %.1f ms (HTTP %ld, "
                     "answer %.1f MB)\n",
                     median(http_ms), *std::min_element(http_ms.begin(), http_ms.end()), status,
                     static_cast<double>(reply_bytes) / 1e6);
        std::fprintf(stderr, "  server peak RSS during these requests: %.0f MiB\n",
                     peak_rss_mib(server_pid));
        (void)answer_bytes;
    }
    curl_global_cleanup();
    ::kill(server_pid, SIGKILL);
    ::waitpid(server_pid, nullptr, 0);
    // The server has been waited for by now, so it can no longer write into the directory while it
    // is being removed. A failure to remove it does not change the exit code.
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return 0;
}
