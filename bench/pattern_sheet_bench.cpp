// The pattern sheet of a large pattern, two ways: the mesh cut in two halves by the plane
// x = centre (faces by their centroid), each half unwrapped on its own, so the halves share
// one seam across two answers; and the whole mesh unwrapped with a dart up the side at +x
// from the lowest rim (made for a dome). Times make_pattern_sheet alone (best of --repeat
// runs).
//
//   build/bench/pattern_sheet_bench [--repeat N] MESH.stl

#include "dart_fixtures.hpp"
#include "io/stl.hpp"
#include "pattern/pattern_sheet.hpp"
#include "pattern/unwrap_answer.hpp"
#include "pipeline/unwrap_pipeline.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace gw;

// The faces of `mesh` that `keep` selects, with only the vertices they use.
Mesh sub_mesh(const Mesh &mesh, const std::vector<bool> &keep) {
    // Maps an old vertex number to its new one, with -1 for a vertex no kept face has used yet;
    // `old_of` is the way back. New numbers follow first use: kept faces (7,2,9) and (2,9,4)
    // become (0,1,2) and (1,2,3), and `old_of` ends as 7,2,9,4.
    std::vector<Index> new_index(static_cast<std::size_t>(mesh.vertices.rows()), -1);
    std::vector<Index> old_of;
    std::vector<std::array<Index, 3>> faces;
    for (Index f = 0; f < mesh.faces.rows(); ++f) {
        if (!keep[static_cast<std::size_t>(f)])
            continue;
        std::array<Index, 3> face{};
        for (int k = 0; k < 3; ++k) {
            // A reference, so that the assignment below also records the number for later faces
            // that share this vertex.
            Index &slot = new_index[static_cast<std::size_t>(mesh.faces(f, k))];
            if (slot < 0) {
                slot = static_cast<Index>(old_of.size());
                old_of.push_back(mesh.faces(f, k));
            }
            face[static_cast<std::size_t>(k)] = slot;
        }
        faces.push_back(face);
    }
    Mesh out;
    out.vertices.resize(static_cast<Index>(old_of.size()), 3);
    for (std::size_t i = 0; i < old_of.size(); ++i)
        out.vertices.row(static_cast<Index>(i)) = mesh.vertices.row(old_of[i]);
    out.faces.resize(static_cast<Index>(faces.size()), 3);
    for (std::size_t f = 0; f < faces.size(); ++f)
        out.faces.row(static_cast<Index>(f)) << faces[f][0], faces[f][1], faces[f][2];
    return out;
}

// Takes the dart by value and moves it in as a single cut polyline; an empty one leaves the input
// without cuts. The log callback does nothing.
PatternAnswer unwrap_answer(const Mesh &mesh, std::vector<Vec3> dart = {}) {
    UnwrapInput input;
    input.vertices = mesh.vertices;
    input.faces = mesh.faces;
    if (!dart.empty())
        input.cuts.polylines = {{std::move(dart), std::nullopt}};
    return pattern_answer_from(unwrap_pattern(input, [](std::string_view, const Fields &) {}));
}

// The answers arrive finished, so unwrapping is outside the measured time. Needs `repeat` of at
// least 1, which main ensures; the counts and seam rows come from the last run's sheet.
void measure(const char *name, const std::vector<PatternAnswer> &answers, int repeat) {
    double best = 1e300;
    PatternSheet sheet;
    for (int run = 0; run < repeat; ++run) {
        const auto start = std::chrono::steady_clock::now();
        sheet = make_pattern_sheet(answers, PatternSheetOptions{});
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        // The shortest run is the one least disturbed by other work on the machine.
        best = std::min(best, took.count());
    }
    std::size_t faces = 0, outline = 0;
    for (const PatternAnswer &a : answers)
        faces += a.triangles.size();
    for (const SheetPiece &piece : sheet.pieces)
        outline += piece.stitch.outer.size();
    std::printf("%s: %zu faces in %zu answers, pieces %zu, outline points %zu, unioned %d\n", name,
                faces, answers.size(), sheet.pieces.size(), outline, sheet.unioned_answer_count);
    for (const SeamReportRow &row : sheet.seams)
        std::printf("  %s %d: pieces %d/%d, %.3f / %.3f, mismatch %.2f %%\n",
                    row.dart ? "dart" : "seam", row.seam_number, row.piece_a, row.piece_b,
                    row.length_a, row.length_b, row.mismatch_percent);
    std::printf("  make_pattern_sheet: best of %d %.3f s\n", repeat, best);
}

} // namespace

int main(int argc, char **argv) {
    int repeat = 5;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // `atoi` gives 0 for text that is no number, and the maximum raises that to one run.
        if (arg == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else
            path = arg;
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: pattern_sheet_bench [--repeat N] MESH.stl\n");
        return 2;
    }
    const Mesh mesh = read_stl_file(path);
    // The middle of the bounding box in x, not the mean of the vertices: x from -10 to 30 gives 10
    // however the vertices are spread.
    const double centre = (mesh.vertices.col(0).minCoeff() + mesh.vertices.col(0).maxCoeff()) / 2;
    std::vector<bool> left(static_cast<std::size_t>(mesh.faces.rows()));
    for (Index f = 0; f < mesh.faces.rows(); ++f) {
        double x = 0.0;
        for (int k = 0; k < 3; ++k)
            x += mesh.vertices(mesh.faces(f, k), 0);
        // The strict comparison sends a centroid exactly on the plane to the right half.
        left[static_cast<std::size_t>(f)] = x / 3.0 < centre;
    }
    // The exact complement of `left`, so each face lands in one half and none in both. Vertices
    // along the border are used by both sides, and `sub_mesh` copies them into each.
    std::vector<bool> right(left.size());
    std::transform(left.begin(), left.end(), right.begin(), [](bool b) { return !b; });
    measure("two halves",
            {unwrap_answer(sub_mesh(mesh, left)), unwrap_answer(sub_mesh(mesh, right))}, repeat);
    measure("with a dart", {unwrap_answer(mesh, test::dart_up_the_side(mesh))}, repeat);
    return 0;
}
