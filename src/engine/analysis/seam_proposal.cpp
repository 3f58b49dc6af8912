#include "analysis/seam_proposal.hpp"

#include "mesh/components.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

namespace gw {

namespace {

// The second leg of a cut across ends at rim farther than this many times the first leg from
// where the first ended: across a strip of even width the far side lies at twice.
constexpr double kFarRim = 1.5;

struct Graph {
    std::vector<std::vector<std::pair<Index, double>>> next; // per vertex: (neighbour, length)
};

Graph edge_graph(const Vertices &vertices, const Faces &faces) {
    Graph g;
    g.next.resize(static_cast<std::size_t>(vertices.rows()));
    for (Index f = 0; f < faces.rows(); ++f)
        for (int k = 0; k < 3; ++k) {
            const Index a = faces(f, k), b = faces(f, (k + 1) % 3);
            const double length = (vertices.row(a) - vertices.row(b)).norm();
            g.next[static_cast<std::size_t>(a)].push_back({b, length});
            g.next[static_cast<std::size_t>(b)].push_back({a, length});
        }
    return g;
}

// Distances from the nearest source, and each vertex's step towards it.
struct Reach {
    std::vector<double> distance;
    std::vector<Index> towards;
};

Reach reach_from(const Graph &g, const std::vector<Index> &sources) {
    Reach r;
    r.distance.assign(g.next.size(), std::numeric_limits<double>::infinity());
    r.towards.assign(g.next.size(), -1);
    using Item = std::pair<double, Index>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
    for (const Index s : sources) {
        r.distance[static_cast<std::size_t>(s)] = 0.0;
        queue.push({0.0, s});
    }
    while (!queue.empty()) {
        const auto [d, v] = queue.top();
        queue.pop();
        if (d > r.distance[static_cast<std::size_t>(v)])
            continue;
        for (const auto &[w, length] : g.next[static_cast<std::size_t>(v)])
            if (d + length < r.distance[static_cast<std::size_t>(w)]) {
                r.distance[static_cast<std::size_t>(w)] = d + length;
                r.towards[static_cast<std::size_t>(w)] = v;
                queue.push({d + length, w});
            }
    }
    return r;
}

// From `v` down its steps to the source that reached it.
std::vector<Index> walk_down(const Reach &r, Index v) {
    std::vector<Index> path{v};
    while (r.towards[static_cast<std::size_t>(path.back())] >= 0)
        path.push_back(r.towards[static_cast<std::size_t>(path.back())]);
    return path;
}

// A piece as the paths over it need it: its edge graph, its rim vertices with the loop of the
// rim each is on, and every vertex's distance from the rim. Built once per proposal.
struct PieceSurface {
    Graph graph;
    std::vector<Index> rim;
    std::vector<Index> loop_of; // per vertex: which loop of the rim it is on, −1 off the rim
    Reach from_rim;
};

PieceSurface piece_surface(const Vertices &vertices, const Faces &faces) {
    PieceSurface out;
    const std::vector<std::pair<Index, Index>> outline = boundary_edges(faces, {});
    for (const auto &[a, b] : outline)
        out.rim.push_back(a);
    out.loop_of.assign(static_cast<std::size_t>(vertices.rows()), -1);
    std::vector<Index> next(static_cast<std::size_t>(vertices.rows()), -1);
    for (const auto &[a, b] : outline)
        next[static_cast<std::size_t>(a)] = b;
    Index loops = 0;
    for (const Index start : out.rim) {
        if (out.loop_of[static_cast<std::size_t>(start)] >= 0)
            continue;
        for (Index v = start; v >= 0 && out.loop_of[static_cast<std::size_t>(v)] < 0;
             v = next[static_cast<std::size_t>(v)])
            out.loop_of[static_cast<std::size_t>(v)] = loops;
        ++loops;
    }
    out.graph = edge_graph(vertices, faces);
    out.from_rim = reach_from(out.graph, out.rim);
    return out;
}

bool reaches_rim(const PieceSurface &piece, Index v) {
    return !piece.rim.empty() && v >= 0 && v < static_cast<Index>(piece.from_rim.distance.size()) &&
           std::isfinite(piece.from_rim.distance[static_cast<std::size_t>(v)]);
}

std::vector<Index> rim_to_rim(const Vertices &vertices, const PieceSurface &piece, Index through) {
    if (!reaches_rim(piece, through))
        return {};
    std::vector<Index> first = walk_down(piece.from_rim, through); // through → rim
    const Vec3 start = vertices.row(first.back()).transpose();
    const double leg = std::max(piece.from_rim.distance[static_cast<std::size_t>(through)], 1e-12);
    // A cut from one loop of the rim to another (across a tube) opens the piece without
    // parting it; with one loop, the cut goes to its far side.
    std::vector<Index> far_rim;
    const Index first_loop = piece.loop_of[static_cast<std::size_t>(first.back())];
    for (const Index v : piece.rim)
        if (piece.loop_of[static_cast<std::size_t>(v)] != first_loop)
            far_rim.push_back(v);
    if (far_rim.empty())
        for (const Index v : piece.rim)
            if ((Vec3(vertices.row(v).transpose()) - start).norm() > kFarRim * leg)
                far_rim.push_back(v);
    std::reverse(first.begin(), first.end()); // rim → through
    if (far_rim.empty())
        return first;
    const Reach other = reach_from(piece.graph, far_rim);
    if (!std::isfinite(other.distance[static_cast<std::size_t>(through)]))
        return first;
    const std::vector<Index> second = walk_down(other, through); // through → far rim
    first.insert(first.end(), second.begin() + 1, second.end());
    return first;
}

std::vector<Index> rim_slit(const PieceSurface &piece, Index through) {
    if (!reaches_rim(piece, through))
        return {};
    const std::vector<double> &depth = piece.from_rim.distance;
    Index middle = through;
    for (std::size_t v = 0; v < depth.size(); ++v)
        if (std::isfinite(depth[v]) && depth[v] > depth[static_cast<std::size_t>(middle)])
            middle = static_cast<Index>(v);
    std::vector<Index> path = walk_down(piece.from_rim, through);
    std::reverse(path.begin(), path.end()); // rim → through
    const Reach from_middle = reach_from(piece.graph, {middle});
    const double way = from_middle.distance[static_cast<std::size_t>(through)];
    if (!std::isfinite(way) || middle == through)
        return path;
    // On from `through` towards the middle, while less than two thirds of the way is gone.
    for (Index v = from_middle.towards[static_cast<std::size_t>(through)]; v >= 0;
         v = from_middle.towards[static_cast<std::size_t>(v)]) {
        if (way - from_middle.distance[static_cast<std::size_t>(v)] > 2.0 / 3.0 * way)
            break;
        path.push_back(v);
    }
    return path;
}

} // namespace

std::vector<Index> rim_to_rim_path(const Vertices &vertices, const Faces &faces, Index through) {
    return rim_to_rim(vertices, piece_surface(vertices, faces), through);
}

std::vector<Index> rim_slit_path(const Vertices &vertices, const Faces &faces, Index through) {
    return rim_slit(piece_surface(vertices, faces), through);
}

std::vector<Index> proposed_seam_path(const Vertices &vertices, const Faces &faces,
                                      const FlatteningFigures &figures, double stretch_limit) {
    if (figures.overlap_faces[0] >= 0) {
        // The two layers over one point are two places of the surface: parting the piece
        // halfway between them over the surface leaves each part short of the other.
        // Of the vertices about halfway, the one deepest inside, so the cut runs across.
        const PieceSurface piece = piece_surface(vertices, faces);
        const Reach reach = reach_from(piece.graph, {faces(figures.overlap_faces[0], 0)});
        const double half =
            0.5 * reach.distance[static_cast<std::size_t>(faces(figures.overlap_faces[1], 0))];
        if (!std::isfinite(half))
            return {};
        double edge_sum = 0.0;
        std::size_t edge_count = 0;
        for (const auto &list : piece.graph.next)
            for (const auto &[w, length] : list) {
                edge_sum += length;
                ++edge_count;
            }
        const double band =
            2 * edge_sum / static_cast<double>(std::max<std::size_t>(edge_count, 1));
        const std::vector<double> &depth = piece.from_rim.distance;
        Index middle = -1;
        for (std::size_t v = 0; v < reach.distance.size(); ++v)
            if (std::fabs(reach.distance[v] - half) <= band &&
                (middle < 0 || depth[v] > depth[static_cast<std::size_t>(middle)]))
                middle = static_cast<Index>(v);
        return rim_to_rim(vertices, piece, middle);
    }
    if (figures.worst_stretch_face >= 0 && figures.stretch_max > stretch_limit)
        return rim_slit(piece_surface(vertices, faces), faces(figures.worst_stretch_face, 0));
    return {};
}

} // namespace gw
