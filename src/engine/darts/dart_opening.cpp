/*
 * Opens a dart in the flat pattern by placing its seam vertices on a straight-sided V and
 * smoothing their moves into the vertices nearby. The main function first returns early when there
 * is nothing to open, then groups the seam vertices from mouth to tip, gives each one a bank, and
 * computes targets for both ways of laying the banks on the flat axis. The cheaper set of targets
 * seeds a displacement field, which is relaxed over the face edge graph with the seam held fixed.
 * Bank sides and distances come from the reference plane, while targets and moves are in flat
 * coordinates.
 */
#include "darts/dart_opening.hpp"

#include "core/stop_request.hpp"
#include "core/tolerance.hpp"
#include "darts/dart_geometry.hpp"
#include "darts/input_checks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace gw {

namespace {

// Vertices this far (fraction of the dart's length) from the dart follow its banks.
constexpr double kInfluenceRadiusFraction = 0.72;
constexpr double kInfluenceRadiusFloor = 1e-6;
// Share of the way to its neighbours' mean that a vertex moves in one pass. A full step could make
// neighbours swap values back and forth for ever, since all are updated from the same old state;
// at 0.88 such an alternating pattern shrinks by a factor of 0.76 per pass (1 − 2 × 0.88 = −0.76).
constexpr double kRelaxationStep = 0.88;

struct EdgeGraph {
    std::vector<std::pair<Index, Index>> edges; // ascending, each (smaller, larger)
    std::vector<Index> degrees;
};

// Indices in `faces` must already lie in [0, vertex_count), because the degrees are written
// without a check. A vertex that no face edge touches keeps degree 0.
EdgeGraph edge_graph(const Faces &faces, Index vertex_count) {
    EdgeGraph graph;
    graph.edges.reserve(static_cast<std::size_t>(faces.rows()) * 3);
    for (Index f = 0; f < faces.rows(); ++f)
        for (int k = 0; k < 3; ++k) {
            const Index a = faces(f, k);
            const Index b = faces(f, (k + 1) % 3);
            // A face that repeats a vertex would otherwise make that vertex its own neighbour.
            if (a != b)
                graph.edges.emplace_back(std::min(a, b), std::max(a, b));
        }
    // An edge shared by two faces is listed twice. Sorting puts the copies side by side, as
    // std::unique needs, so a degree counts distinct neighbours.
    std::sort(graph.edges.begin(), graph.edges.end());
    graph.edges.erase(std::unique(graph.edges.begin(), graph.edges.end()), graph.edges.end());
    graph.degrees.assign(static_cast<std::size_t>(vertex_count), 0);
    for (const auto &[a, b] : graph.edges) {
        ++graph.degrees[static_cast<std::size_t>(a)];
        ++graph.degrees[static_cast<std::size_t>(b)];
    }
    return graph;
}

void log_skipped(const LogSink &log, std::string_view label, const char *reason) {
    emit(log, "dart.opening_skipped", {{"label", std::string(label)}, {"reason", reason}});
}

// The group must not be empty, as the sum is divided by its size.
Vec2 mean_uv(const Points2 &uv, const std::vector<Index> &group) {
    Vec2 sum = Vec2::Zero();
    for (const Index v : group)
        sum += uv.row(v).transpose();
    return sum / static_cast<double>(group.size());
}

// −1 or +1: the side of the dart the faces around v lie on, or `fallback` when they all lie
// on the line. `face_sides` holds each face's side once measured (NaN before: a face round a
// seam is round two or three of its vertices).
int bank_side(Index v, int fallback, const VertexFaces &around, const Faces &faces,
              const Points2 &projected, const DartSides &sides, double tolerance,
              std::vector<double> &face_sides) {
    double sum = 0.0;
    int kept = 0;
    for (const Index *f = around.begin(v); f != around.end(v); ++f) {
        double &side = face_sides[static_cast<std::size_t>(*f)];
        // A side that comes out as NaN is measured again on the next visit; it also fails the
        // comparison below, so it never enters the mean.
        if (std::isnan(side))
            side = sides.signed_side(face_plane_centroid(projected, faces, *f));
        if (std::abs(side) > tolerance) {
            sum += side;
            ++kept;
        }
    }
    if (kept == 0)
        return fallback;
    // Larger sides weigh more: sides of 3 and −1 average 1 and give +1. A mean of exactly 0 gives
    // +1 too.
    return sum / kept < 0.0 ? -1 : 1;
}

// Damped Jacobi smoothing of `displacement` over the graph; only free vertices change.
void relax(Points2 &displacement, const EdgeGraph &graph, const std::vector<bool> &free,
           double opening_gap) {
    std::vector<Index> free_vertices;
    for (std::size_t v = 0; v < free.size(); ++v)
        if (free[v])
            free_vertices.push_back(static_cast<Index>(v));
    if (free_vertices.empty())
        return;
    const int passes = dart_opening_pass_count(displacement.rows());
    // Only the free vertices' neighbour sums are used, and they are few next to the island:
    // list each free vertex's neighbours once, in edge order, so that every sum adds the same
    // terms in the same order as a pass over all edges would.
    std::vector<Index> slot_of(free.size(), -1);
    for (std::size_t i = 0; i < free_vertices.size(); ++i)
        slot_of[static_cast<std::size_t>(free_vertices[i])] = static_cast<Index>(i);
    // Counts are stored one place ahead so that the running sum turns them into start offsets: two
    // free vertices with 2 and 3 neighbours give {0, 2, 3}, then {0, 2, 5}.
    std::vector<std::size_t> first_neighbour(free_vertices.size() + 1, 0);
    for (const auto &[a, b] : graph.edges) {
        if (const Index slot = slot_of[static_cast<std::size_t>(a)]; slot >= 0)
            ++first_neighbour[static_cast<std::size_t>(slot) + 1];
        if (const Index slot = slot_of[static_cast<std::size_t>(b)]; slot >= 0)
            ++first_neighbour[static_cast<std::size_t>(slot) + 1];
    }
    for (std::size_t i = 0; i < free_vertices.size(); ++i)
        first_neighbour[i + 1] += first_neighbour[i];
    std::vector<Index> neighbours(first_neighbour.back());
    // Write positions, one per free vertex, starting at its offset. The last offset is the total
    // and belongs to no vertex, so it is dropped.
    std::vector<std::size_t> filled(first_neighbour.begin(), first_neighbour.end() - 1);
    for (const auto &[a, b] : graph.edges) {
        if (const Index slot = slot_of[static_cast<std::size_t>(a)]; slot >= 0)
            neighbours[filled[static_cast<std::size_t>(slot)]++] = b;
        if (const Index slot = slot_of[static_cast<std::size_t>(b)]; slot >= 0)
            neighbours[filled[static_cast<std::size_t>(slot)]++] = a;
    }
    // Sums for a whole pass are taken before any displacement changes, so the result does not
    // depend on the order of the free vertices.
    std::vector<Eigen::RowVector2d> sums(free_vertices.size());
    for (int pass = 0; pass < passes; ++pass) {
        throw_if_stopped();
        for (std::size_t i = 0; i < free_vertices.size(); ++i) {
            Eigen::RowVector2d sum = Eigen::RowVector2d::Zero();
            for (std::size_t k = first_neighbour[i]; k < first_neighbour[i + 1]; ++k)
                sum += displacement.row(neighbours[k]);
            sums[i] = sum;
        }
        double largest_change = 0.0;
        for (std::size_t i = 0; i < free_vertices.size(); ++i) {
            const Index v = free_vertices[i];
            // The mean runs over all neighbours: seam vertices contribute their fixed move, and
            // vertices that are neither seam nor free contribute zero, which makes the movement
            // fade out towards them.
            const double degree =
                static_cast<double>(std::max<Index>(graph.degrees[static_cast<std::size_t>(v)], 1));
            // With a sum of (6, 0), degree 3 and a present displacement of (1, 0), the change is
            // (1, 0) and the new displacement (1.88, 0).
            const Eigen::RowVector2d change = sums[i] / degree - displacement.row(v);
            largest_change = std::max(largest_change, change.norm());
            displacement.row(v) += kRelaxationStep * change;
        }
        if (largest_change <= opening_gap * kOpeningSettledFraction)
            break;
    }
}

} // namespace

int dart_opening_pass_count(Index vertex_count) {
    // 900 vertices give 75, raised to 80; 2500 give 125; 10000 give 250, cut to 240.
    const double scaled = std::floor(std::sqrt(static_cast<double>(vertex_count)) * 2.5);
    return static_cast<int>(std::min(240.0, std::max(80.0, scaled)));
}

Points2 apply_dart_opening_to_uv(const Points2 &uv, const Faces &faces, const Points2 &projected,
                                 const EdgeKeySet &cut_edge_keys, const MeasuredDart &line,
                                 std::string_view label, double existing_mouth_gap,
                                 const LogSink &log) {
    constexpr const char *kStep = "dart opening";
    const Index n = uv.rows();
    require_rows(projected.rows(), n, kStep, "projected");
    require_face_indices(faces, n, kStep);
    if (cut_edge_keys.empty() || line.segments.empty() || n == 0)
        return uv;
    const double dart_length = line.length;
    // Written as a negated comparison so that a NaN length is turned away as well.
    if (!(dart_length > kDegenerateLength) || !std::isfinite(dart_length))
        return uv;
    const double target = target_dart_mouth_width(dart_length);
    const double existing = existing_mouth_gap > 0.0 ? existing_mouth_gap : 0.0;
    // A dart of length 10 has a target of 3.8; with a mouth already 3 wide, the opening gap is
    // 0.8.
    const double opening_gap = std::max(target - existing, 0.0);
    if (opening_gap <= kNegligibleOpening.of(target))
        return uv;

    const double tolerance = seam_tolerance(projected);
    const auto groups =
        seam_groups_by_progress(seam_groups(projected, cut_edge_keys, tolerance), projected, line);
    // Three groups mean that at least one lies between the mouth and the tip.
    if (groups.size() < 3) {
        log_skipped(log, label, "dart-seam-too-short");
        return uv;
    }
    const Vec2 mouth_centre = mean_uv(uv, groups.front());
    const Vec2 tip_centre = mean_uv(uv, groups.back());
    const Vec2 axis = mouth_centre - tip_centre;
    const double axis_length = axis.norm();
    if (!(axis_length > kDegenerateLength) || !std::isfinite(axis_length)) {
        log_skipped(log, label, "flat-dart-axis-collapsed");
        return uv;
    }
    // Divided by the axis length to be a unit vector, so half gaps scale it directly in flat
    // units: an axis of (0, 2) gives (−1, 0).
    const Vec2 perpendicular = Vec2(-axis.y(), axis.x()) / axis_length;

    // Bank sides; 0 marks the tip group, whose vertices count as +1 if they are not at the tip.
    const VertexFaces around = vertex_faces(faces, n);
    const DartSides &dart_sides = line.sides;
    std::vector<int> sides(static_cast<std::size_t>(n), 0);
    // Shared by the calls below, so a face met from several seam vertices has its centroid looked
    // up once.
    std::vector<double> face_sides(static_cast<std::size_t>(faces.rows()),
                                   std::numeric_limits<double>::quiet_NaN());
    for (std::size_t g = 0; g + 1 < groups.size(); ++g) {
        const auto &group = groups[g]; // ascending index already
        for (std::size_t i = 0; i < group.size(); ++i) {
            // A pair splits into −1 and +1; in a group of three the first two get −1 and the last
            // +1; a lone vertex gets −1.
            const int fallback = 2 * i < group.size() ? -1 : 1;
            sides[static_cast<std::size_t>(group[i])] = bank_side(
                group[i], fallback, around, faces, projected, dart_sides, tolerance, face_sides);
        }
    }

    // Seam targets for one orientation, in group order, and their total squared move.
    struct Targets {
        std::vector<std::pair<Index, Vec2>> positions;
        double cost = 0.0;
    };
    // Each group's progress, measured once for both orientations.
    std::vector<double> group_progress;
    group_progress.reserve(groups.size());
    for (const auto &group : groups) {
        if (group_progress.size() % 256 == 255)
            throw_if_stopped();
        group_progress.push_back(
            std::clamp(line.progress(projected.row(group.front()).transpose()), 0.0, 1.0));
    }
    const auto targets_for = [&](int orientation) {
        Targets out;
        std::size_t visited = 0;
        for (const auto &group : groups) {
            const double p = group_progress[visited];
            if (++visited % 256 == 0)
                throw_if_stopped();
            const Vec2 centre = mouth_centre * (1.0 - p) + tip_centre * p;
            // With a target of 4 and p = 0.25 the half gap is 1.5, so the banks stand 3 apart.
            const double half_gap = target * 0.5 * (1.0 - p);
            for (const Index v : group) {
                const int bank = sides[static_cast<std::size_t>(v)];
                const double s = p >= kDartTipProgress ? 0.0 : (bank == 0 ? 1.0 : bank);
                const Vec2 position = centre + perpendicular * (s * orientation * half_gap);
                out.cost += (position - uv.row(v).transpose()).squaredNorm();
                out.positions.emplace_back(v, position);
            }
        }
        return out;
    };
    // A bank's sign comes from the reference plane and does not tell which side of the flat axis
    // it lies on, so both layouts are costed against the present coordinates.
    const Targets negative = targets_for(-1);
    const Targets positive = targets_for(1);
    const Targets &targets = negative.cost < positive.cost ? negative : positive;

    Points2 displacement = Points2::Zero(n, 2);
    std::vector<bool> free(static_cast<std::size_t>(n), false);
    const EdgeGraph graph = edge_graph(faces, n);
    for (const auto &[v, position] : targets.positions)
        displacement.row(v) = (position - uv.row(v).transpose()).transpose();
    if (!graph.edges.empty()) {
        // Seam vertices are kept out of the free set so that smoothing cannot alter the moves that
        // drive it.
        std::vector<bool> seam(static_cast<std::size_t>(n), false);
        for (const auto &entry : targets.positions)
            seam[static_cast<std::size_t>(entry.first)] = true;
        // Measured in the plane, like the dart's length: a dart of length 10 reaches 7.2.
        const double radius =
            std::max(kInfluenceRadiusFraction * dart_length, kInfluenceRadiusFloor);
        for (Index v = 0; v < n; ++v) {
            const auto i = static_cast<std::size_t>(v);
            // The cheap tests come first, so the distance lookup is skipped for seam and isolated
            // vertices.
            free[i] = !seam[i] && graph.degrees[i] > 0 &&
                      dart_sides.within(projected.row(v).transpose(), radius);
        }
        relax(displacement, graph, free, opening_gap);
    }

    Points2 opened = uv + displacement;
    // Adding a difference back to `uv` can be off by rounding, so the targets are written over the
    // sums; vertices meeting at the tip then share identical coordinates.
    for (const auto &[v, position] : targets.positions)
        opened.row(v) = position.transpose();
    Index moved = 0;
    // Counts seam and free vertices alike, by the length of their displacement.
    for (Index v = 0; v < n; ++v)
        if (displacement.row(v).norm() > opening_gap * kMovedVertexFraction)
            ++moved;
    Index seam_vertex_count = 0;
    for (const auto &group : groups)
        seam_vertex_count += static_cast<Index>(group.size());
    const auto cut_edge_count = static_cast<Index>(cut_edge_keys.size());
    emit(log, "dart.opening_applied",
         {{"label", std::string(label)},
          {"cut_edges", cut_edge_count},
          {"moved_edges", cut_edge_count},
          {"seam_vertices", seam_vertex_count},
          {"moved_vertices", moved},
          {"dart_length", dart_length},
          {"existing_mouth_gap", existing_mouth_gap},
          {"added_mouth_gap", opening_gap},
          {"target_mouth_gap", target}});
    return opened;
}

} // namespace gw
