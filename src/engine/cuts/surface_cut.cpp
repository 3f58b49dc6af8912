#include "cuts/surface_cut.hpp"

#include "core/errors.hpp"
#include "core/span.hpp"
#include "core/stop_request.hpp"
#include "core/tolerance.hpp"

#include <Eigen/Geometry>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <string>

namespace gw {

namespace {

using Corners = std::array<Index, 3>;

/// The closest point of triangle abc to p and its barycentric weights (Ericson, Real-Time
/// Collision Detection, 5.1.5).
struct ClosestPoint {
    Vec3 point;
    Vec3 weights;
};

ClosestPoint closest_on_triangle(const Vec3 &p, const Vec3 &a, const Vec3 &b, const Vec3 &c) {
    const Vec3 ab = b - a, ac = c - a, ap = p - a;
    const double d1 = ab.dot(ap), d2 = ac.dot(ap);
    if (d1 <= 0 && d2 <= 0)
        return {a, {1, 0, 0}};
    const Vec3 bp = p - b;
    const double d3 = ab.dot(bp), d4 = ac.dot(bp);
    if (d3 >= 0 && d4 <= d3)
        return {b, {0, 1, 0}};
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0 && d1 - d3 > 0) {
        const double v = d1 / (d1 - d3);
        return {a + v * ab, {1 - v, v, 0}};
    }
    const Vec3 cp = p - c;
    const double d5 = ab.dot(cp), d6 = ac.dot(cp);
    if (d6 >= 0 && d5 <= d6)
        return {c, {0, 0, 1}};
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0 && d2 - d6 > 0) {
        const double w = d2 / (d2 - d6);
        return {a + w * ac, {1 - w, 0, w}};
    }
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0 && (d4 - d3) + (d5 - d6) > 0) {
        const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return {b + w * (c - b), {0, 1 - w, w}};
    }
    const double sum = va + vb + vc;
    if (!(sum > 0)) // a face with no area: its first corner stands for it
        return {a, {1, 0, 0}};
    const double v = vb / sum, w = vc / sum;
    return {a + ab * v + ac * w, {1 - v - w, v, w}};
}

/// A bounding-volume tree over the faces, for the nearest point of the mesh.
class FaceTree {
public:
    FaceTree(const Vertices &vertices, const Faces &faces) : vertices_(vertices), faces_(faces) {
        order_.resize(static_cast<std::size_t>(faces.rows()));
        std::iota(order_.begin(), order_.end(), Index{0});
        centres_.resize(order_.size());
        for (Index f = 0; f < faces.rows(); ++f)
            centres_[static_cast<std::size_t>(f)] =
                (corner(f, 0) + corner(f, 1) + corner(f, 2)) / 3;
        if (!order_.empty()) {
            nodes_.resize(1);
            build(0, 0, order_.size());
        }
    }

    /// The nearest face to p and the closest point on it; face −1 for an empty mesh.
    std::pair<Index, ClosestPoint> nearest(const Vec3 &p) const {
        Index best_face = -1;
        ClosestPoint best{p, {1, 0, 0}};
        double best_d2 = std::numeric_limits<double>::infinity();
        if (nodes_.empty())
            return {best_face, best};
        std::vector<std::size_t> stack{0};
        while (!stack.empty()) {
            const Node &node = nodes_[stack.back()];
            stack.pop_back();
            const Vec3 outside = (node.lo - p).cwiseMax(p - node.hi).cwiseMax(Vec3::Zero());
            if (outside.squaredNorm() >= best_d2)
                continue;
            if (node.left == 0) {
                for (std::size_t i = node.begin; i < node.end; ++i) {
                    const Index f = order_[i];
                    const ClosestPoint c =
                        closest_on_triangle(p, corner(f, 0), corner(f, 1), corner(f, 2));
                    const double d2 = (c.point - p).squaredNorm();
                    if (d2 < best_d2) {
                        best_d2 = d2;
                        best = c;
                        best_face = f;
                    }
                }
                continue;
            }
            stack.push_back(node.left);
            stack.push_back(node.left + 1);
        }
        return {best_face, best};
    }

private:
    struct Node {
        Vec3 lo, hi;
        std::size_t begin = 0, end = 0;
        std::size_t left = 0; ///< first of two children; 0 for a leaf
    };

    Vec3 corner(Index f, int j) const { return vertices_.row(faces_(f, j)).transpose(); }

    void build(std::size_t at, std::size_t begin, std::size_t end) {
        Vec3 lo = Vec3::Constant(std::numeric_limits<double>::infinity()), hi = -lo;
        for (std::size_t i = begin; i < end; ++i)
            for (int j = 0; j < 3; ++j) {
                lo = lo.cwiseMin(corner(order_[i], j));
                hi = hi.cwiseMax(corner(order_[i], j));
            }
        nodes_[at].lo = lo;
        nodes_[at].hi = hi;
        nodes_[at].begin = begin;
        nodes_[at].end = end;
        if (end - begin <= 4)
            return;
        int axis = 0;
        (hi - lo).maxCoeff(&axis);
        const std::size_t mid = begin + (end - begin) / 2;
        std::nth_element(order_.begin() + static_cast<std::ptrdiff_t>(begin),
                         order_.begin() + static_cast<std::ptrdiff_t>(mid),
                         order_.begin() + static_cast<std::ptrdiff_t>(end), [&](Index l, Index r) {
                             return centres_[static_cast<std::size_t>(l)][axis] <
                                    centres_[static_cast<std::size_t>(r)][axis];
                         });
        // Children sit next to each other so that a node needs one link.
        const std::size_t left = nodes_.size();
        nodes_.resize(left + 2);
        nodes_[at].left = left;
        build(left, begin, mid);
        build(left + 1, mid, end);
    }

    const Vertices &vertices_;
    const Faces &faces_;
    std::vector<Index> order_;
    std::vector<Vec3> centres_;
    std::vector<Node> nodes_;
};

/// The mesh while it is split: faces keep their row when split, the pieces beyond the first
/// are appended.
struct WorkMesh {
    std::vector<Vec3> points;
    std::vector<Corners> faces;
    std::vector<Index> source_faces;              ///< per face: the input face it is part of
    std::vector<Index> vertex_source_faces;       ///< per vertex, −1 for input vertices
    std::vector<std::vector<Index>> vertex_faces; ///< per vertex: the faces around it
    std::vector<std::vector<Index>> pieces;       ///< per input face: its added pieces
    EdgeKeySet cut;
    /// The cut edges the current walk added, with the halves of those it split since, so that
    /// a walk that got lost can be undone without touching the cuts of earlier walks.
    EdgeKeySet journal;

    void attach(Index f) {
        for (const Index v : faces[static_cast<std::size_t>(f)])
            vertex_faces[static_cast<std::size_t>(v)].push_back(f);
    }
    void detach(Index f) {
        for (const Index v : faces[static_cast<std::size_t>(f)]) {
            auto &list = vertex_faces[static_cast<std::size_t>(v)];
            list.erase(std::find(list.begin(), list.end(), f));
        }
    }
    Index add_vertex(const Vec3 &p, Index source_face) {
        points.push_back(p);
        vertex_source_faces.push_back(source_face);
        vertex_faces.emplace_back();
        return static_cast<Index>(points.size()) - 1;
    }
    void replace(Index f, const Corners &corners) {
        detach(f);
        faces[static_cast<std::size_t>(f)] = corners;
        attach(f);
    }
    void add_face(Index like, const Corners &corners) {
        const auto f = static_cast<Index>(faces.size());
        faces.push_back(corners);
        const Index source = source_faces[static_cast<std::size_t>(like)];
        source_faces.push_back(source);
        pieces[static_cast<std::size_t>(source)].push_back(f);
        attach(f);
    }
    const Vec3 &at(Index v) const { return points[static_cast<std::size_t>(v)]; }

    /// Splits face f at p (inside it) into three; returns the new vertex.
    Index split_face(Index f, const Vec3 &p) {
        const Corners c = faces[static_cast<std::size_t>(f)];
        const Index v = add_vertex(p, source_faces[static_cast<std::size_t>(f)]);
        replace(f, {c[0], c[1], v});
        add_face(f, {c[1], c[2], v});
        add_face(f, {c[2], c[0], v});
        return v;
    }

    /// Splits edge ab at p (on it) and every face that has it; returns the new vertex.
    Index split_edge(Index a, Index b, const Vec3 &p) {
        std::vector<Index> sharing;
        for (const Index f : vertex_faces[static_cast<std::size_t>(a)]) {
            const Corners &c = faces[static_cast<std::size_t>(f)];
            if (std::find(c.begin(), c.end(), b) != c.end())
                sharing.push_back(f);
        }
        const Index v = add_vertex(
            p, sharing.empty() ? -1 : source_faces[static_cast<std::size_t>(sharing.front())]);
        for (const Index f : sharing) {
            const Corners c = faces[static_cast<std::size_t>(f)];
            // Rotate so that the edge runs c[0] → c[1] in the face's own order.
            int j = 0;
            while (!((c[j] == a || c[j] == b) && (c[(j + 1) % 3] == a || c[(j + 1) % 3] == b)))
                ++j;
            const Index s = c[j], e = c[(j + 1) % 3], o = c[(j + 2) % 3];
            replace(f, {s, v, o});
            add_face(f, {v, e, o});
        }
        if (cut.erase(EdgeKey::of(a, b)) > 0) {
            cut.insert(EdgeKey::of(a, v));
            cut.insert(EdgeKey::of(v, b));
            if (journal.erase(EdgeKey::of(a, b)) > 0) {
                journal.insert(EdgeKey::of(a, v));
                journal.insert(EdgeKey::of(v, b));
            }
        }
        return v;
    }

    /// Whether u lies on the rim: an edge from it that only one face has.
    bool on_rim(Index u) const {
        std::vector<Index> around;
        for (const Index f : vertex_faces[static_cast<std::size_t>(u)])
            for (const Index v : faces[static_cast<std::size_t>(f)])
                if (v != u)
                    around.push_back(v);
        std::sort(around.begin(), around.end());
        for (std::size_t i = 0; i < around.size();) {
            std::size_t j = i;
            while (j < around.size() && around[j] == around[i])
                ++j;
            if (j - i == 1)
                return true;
            i = j;
        }
        return false;
    }

    /// Whether u is an end of a cut edge that an earlier walk made (one not in `journal`).
    bool on_earlier_cut(Index u) const {
        for (const Index f : vertex_faces[static_cast<std::size_t>(u)])
            for (const Index v : faces[static_cast<std::size_t>(f)])
                if (v != u && cut.count(EdgeKey::of(u, v)) > 0 &&
                    journal.count(EdgeKey::of(u, v)) == 0)
                    return true;
        return false;
    }

    bool adjacent(Index u, Index w) const {
        for (const Index f : vertex_faces[static_cast<std::size_t>(u)]) {
            const Corners &c = faces[static_cast<std::size_t>(f)];
            if (std::find(c.begin(), c.end(), w) != c.end())
                return true;
        }
        return false;
    }
};

/// A drawn point placed on the input surface.
struct Placed {
    Index face = -1; ///< input face
    Vec3 point;
};

Vec3 face_normal(const Vertices &vertices, const Faces &faces, Index f) {
    const Vec3 a = vertices.row(faces(f, 0)).transpose();
    const Vec3 n = (Vec3(vertices.row(faces(f, 1)).transpose()) - a)
                       .cross(Vec3(vertices.row(faces(f, 2)).transpose()) - a);
    const double length = n.norm();
    return length > 0 ? Vec3(n / length) : Vec3::Zero();
}

/// Makes the placed point a vertex of the work mesh: an existing corner or a point on an edge
/// within the snap fraction, else a new vertex inside the piece of its face that holds it.
Index insert_point(WorkMesh &mesh, const Placed &placed) {
    Index best_face = placed.face;
    double best_d2 = std::numeric_limits<double>::infinity();
    ClosestPoint best{placed.point, {1, 0, 0}};
    const auto consider = [&](Index f) {
        const Corners &c = mesh.faces[static_cast<std::size_t>(f)];
        const ClosestPoint cp =
            closest_on_triangle(placed.point, mesh.at(c[0]), mesh.at(c[1]), mesh.at(c[2]));
        const double d2 = (cp.point - placed.point).squaredNorm();
        if (d2 < best_d2) {
            best_d2 = d2;
            best = cp;
            best_face = f;
        }
    };
    consider(placed.face);
    for (const Index f : mesh.pieces[static_cast<std::size_t>(placed.face)])
        consider(f);

    const Corners c = mesh.faces[static_cast<std::size_t>(best_face)];
    int top = 0;
    best.weights.maxCoeff(&top);
    if (best.weights[top] >= 1 - kSurfaceCutSnapFraction)
        return c[static_cast<std::size_t>(top)];
    int low = 0;
    best.weights.minCoeff(&low);
    if (best.weights[low] <= kSurfaceCutSnapFraction) {
        const Index a = c[static_cast<std::size_t>((low + 1) % 3)];
        const Index b = c[static_cast<std::size_t>((low + 2) % 3)];
        const Vec3 ab = mesh.at(b) - mesh.at(a);
        const double length2 = ab.squaredNorm();
        const double t =
            length2 > 0 ? std::clamp((best.point - mesh.at(a)).dot(ab) / length2, 0.0, 1.0) : 0.0;
        if (t <= kSurfaceCutSnapFraction)
            return a;
        if (t >= 1 - kSurfaceCutSnapFraction)
            return b;
        return mesh.split_edge(a, b, mesh.at(a) + t * ab);
    }
    return mesh.split_face(best_face, best.point);
}

/// Where the walk goes next from a vertex: an existing vertex, or a point on an edge.
struct Step {
    Index vertex = -1; ///< −1: the crossing of edge (a, b) at `point`
    Index a = -1, b = -1;
    Vec3 point;
    double progress = 0.0;
};

enum class Walked { reached, rim, lost };

/// Walks from vertex u0 to vertex w over the work mesh along the section by the plane through
/// both that holds `normal`, setting out along `heading` (1: towards w, −1: away), marking the
/// edges it makes or takes (those it adds are listed in `mesh.journal`) and appending the
/// vertices it passes to `path`. Lost when it ran out of steps or length first.
Walked walk_once(WorkMesh &mesh, Index u0, Index w, const Vec3 &normal, double heading,
                 Index step_budget, std::vector<Index> &path) {
    const Vec3 origin = mesh.at(u0);
    const Vec3 chord = mesh.at(w) - origin;
    Vec3 plane = chord.cross(normal);
    if (!(plane.norm() > 0))
        return Walked::lost;
    plane.normalize();
    Vec3 direction = chord - chord.dot(normal) * normal;
    if (!(direction.norm() > 0))
        direction = chord;
    direction.normalize();
    direction *= heading;
    // The section is a closed curve on a closed surface: one heading reaches w the short way,
    // the other only around the model, which is not the line that was drawn.
    const double length_limit = kSurfaceWalkLengthFactor * chord.norm();
    double length = 0.0;

    Index u = u0, previous = -1;
    for (Index steps = 0; u != w; ++steps) {
        throw_if_stopped();
        if (steps > step_budget)
            return Walked::lost;
        const Vec3 &here = mesh.at(u);
        Step best;
        best.progress = 0.0;
        bool found = false;
        const auto offer = [&](Step step) {
            if (step.vertex == u || (step.vertex >= 0 && step.vertex == previous))
                return;
            step.progress = (step.point - here).dot(direction);
            if (step.progress > best.progress) {
                best = step;
                found = true;
            }
        };
        // Which side of the section a point is on: of the plane through the walk's start, or,
        // when that finds no way on, of the same plane through `here`. A vertex the walk
        // snapped to lies off the plane by up to the snap fraction of an edge, and the plane
        // may then pass between it and all its neighbours ahead.
        const auto look_around = [&](const Vec3 &anchor) {
            for (const Index f : mesh.vertex_faces[static_cast<std::size_t>(u)]) {
                const Corners &c = mesh.faces[static_cast<std::size_t>(f)];
                int j = 0;
                while (c[static_cast<std::size_t>(j)] != u)
                    ++j;
                const Index x = c[static_cast<std::size_t>((j + 1) % 3)];
                const Index y = c[static_cast<std::size_t>((j + 2) % 3)];
                const double dx = plane.dot(mesh.at(x) - anchor);
                const double dy = plane.dot(mesh.at(y) - anchor);
                if (dx == 0 && dy == 0) {
                    offer({x, -1, -1, mesh.at(x), 0.0});
                    offer({y, -1, -1, mesh.at(y), 0.0});
                    continue;
                }
                if ((dx > 0 && dy > 0) || (dx < 0 && dy < 0))
                    continue;
                const double t = dx / (dx - dy);
                if (t <= kSurfaceCutSnapFraction)
                    offer({x, -1, -1, mesh.at(x), 0.0});
                else if (t >= 1 - kSurfaceCutSnapFraction)
                    offer({y, -1, -1, mesh.at(y), 0.0});
                else
                    offer({-1, x, y, mesh.at(x) + t * (mesh.at(y) - mesh.at(x)), 0.0});
            }
        };
        // Next to w the walk steps onto it, whichever way it heads: snapped a sliver off its
        // plane, it may pass w at the side. Only the first step the other way round leaves it.
        if (mesh.adjacent(u, w) && (heading > 0 || u != u0)) {
            best = {w, -1, -1, mesh.at(w), 0.0};
            found = true;
        } else {
            look_around(origin);
            if (!found && u != u0)
                look_around(here);
        }
        if (!found)
            return Walked::rim;
        const Index next =
            best.vertex >= 0 ? best.vertex : mesh.split_edge(best.a, best.b, best.point);
        if (mesh.cut.insert(EdgeKey::of(u, next)).second)
            mesh.journal.insert(EdgeKey::of(u, next));
        const Vec3 step = mesh.at(next) - mesh.at(u);
        length += step.norm();
        if (length > length_limit)
            return Walked::lost;
        if (step.norm() > 0)
            direction = step.normalized();
        path.push_back(next);
        previous = u;
        u = next;
    }
    return Walked::reached;
}

/// Walks from u0 to w (`walk_once`) heading towards w first, then, when that gets lost, the
/// other way. A walk that gets lost, or reaches the rim the other way, leaves no cut edges and
/// no path points behind (the faces it split stay split: they are no thinner than the snap
/// fraction allows); one that reaches the rim heading towards w keeps what it walked. True
/// when w was reached.
enum class WalkEnd { reached, left, stuck };

WalkEnd walk(WorkMesh &mesh, Index u0, Index w, const Vec3 &normal, Index step_budget,
             std::vector<Index> &path, bool last_try = false) {
    for (const double heading : {1.0, -1.0}) {
        mesh.journal.clear();
        const std::size_t path_size = path.size();
        const Walked walked = walk_once(mesh, u0, w, normal, heading, step_budget, path);
        if (walked == Walked::reached)
            return WalkEnd::reached;
        // Out of ways on at the rim, or on a cut made before (which parts the surface as the
        // rim does): the line left the region there. Anywhere else the
        // section turned back on itself (a plane can cut a bumpy surface in a hairpin), which
        // is no way to the point.
        if (walked == Walked::rim && heading > 0 &&
            (last_try || mesh.on_rim(path.back()) || mesh.on_earlier_cut(path.back())))
            return WalkEnd::left;
        for (const EdgeKey &e : mesh.journal)
            mesh.cut.erase(e);
        path.resize(path_size);
    }
    return WalkEnd::stuck;
}

std::string point_name(const SurfacePolyline &polyline, std::size_t line, std::size_t point) {
    return (polyline.name.empty() ? "Cut line " + std::to_string(line) : polyline.name) +
           " point " + std::to_string(point);
}

} // namespace

SurfaceCut cut_surface_along_polylines(const Vertices &vertices, const Faces &faces,
                                       const std::vector<SurfacePolyline> &polylines) {
    ENGINE_ASSERT(indices_within(faces, vertices.rows()));
    const Index face_count = faces.rows();
    const double reach = kSurfaceCutReach.of(bounding_diagonal(vertices));
    const FaceTree tree(vertices, faces);

    // Every point is placed on the input surface before any face is split.
    std::vector<std::vector<Placed>> placed(polylines.size());
    for (std::size_t l = 0; l < polylines.size(); ++l) {
        const SurfacePolyline &line = polylines[l];
        for (std::size_t i = 0; i < line.points.size(); ++i) {
            throw_if_stopped();
            const Vec3 &p = line.points[i];
            if (!p.allFinite())
                throw InputError(point_name(line, l, i) + " is not a finite point");
            const Index named = i < line.faces.size() ? line.faces[i] : -1;
            if (named >= face_count || named < -1)
                throw InputError(point_name(line, l, i) + " names face " + std::to_string(named) +
                                 ", which the region does not have");
            Placed here;
            if (named >= 0) {
                const ClosestPoint c =
                    closest_on_triangle(p, vertices.row(faces(named, 0)).transpose(),
                                        vertices.row(faces(named, 1)).transpose(),
                                        vertices.row(faces(named, 2)).transpose());
                if ((c.point - p).norm() <= reach)
                    here = {named, c.point};
            }
            if (here.face < 0) {
                const auto [f, c] = tree.nearest(p);
                if (f < 0 || !((c.point - p).norm() <= reach))
                    throw InputError(point_name(line, l, i) +
                                     " lies too far from the region's surface to be cut there");
                here = {f, c.point};
            }
            placed[l].push_back(here);
        }
    }

    WorkMesh mesh;
    mesh.points.reserve(static_cast<std::size_t>(vertices.rows()));
    for (Index v = 0; v < vertices.rows(); ++v)
        mesh.points.push_back(vertices.row(v).transpose());
    mesh.vertex_source_faces.assign(mesh.points.size(), -1);
    mesh.vertex_faces.resize(mesh.points.size());
    mesh.pieces.resize(static_cast<std::size_t>(face_count));
    for (Index f = 0; f < face_count; ++f) {
        mesh.faces.push_back({faces(f, 0), faces(f, 1), faces(f, 2)});
        mesh.source_faces.push_back(f);
        mesh.attach(f);
    }

    SurfaceCut out;
    const Index step_budget = 2 * face_count + 16;
    // From a to b, each given with the normal of its face. A walk that finds no way on is
    // tried again in two halves, through the point of the surface nearest the chord's middle
    // on the same side: a shorter section is a flatter curve.
    std::vector<Index> path;
    const std::function<WalkEnd(Index, Index, const Vec3 &, const Vec3 &, int)> walk_between =
        [&](Index a, Index b, const Vec3 &a_normal, const Vec3 &b_normal, int depth) {
            Vec3 normal = a_normal + b_normal;
            if (normal.norm() < 0.5) // normals facing apart: the start's face decides
                normal = a_normal.norm() > 0 ? a_normal : b_normal;
            if (normal.norm() > 0)
                normal.normalize();
            const WalkEnd end = walk(mesh, a, b, normal, step_budget, path);
            // Past the last halving, the line ends where the walk found no way on, with what
            // it walked that way kept.
            const auto give_up = [&] { return walk(mesh, a, b, normal, step_budget, path, true); };
            if (end != WalkEnd::stuck)
                return end;
            if (depth >= kSurfaceWalkHalvings)
                return give_up();
            const Vec3 middle = 0.5 * (mesh.at(a) + mesh.at(b));
            const double half = 0.5 * (mesh.at(b) - mesh.at(a)).norm();
            const auto [f, c] = tree.nearest(middle);
            if (f < 0 || !((c.point - middle).norm() <= half))
                return give_up();
            const Vec3 m_normal = face_normal(vertices, faces, f);
            if (!(m_normal.dot(normal) > 0))
                return give_up(); // the nearest surface there is another layer
            const Index m = insert_point(mesh, {f, c.point});
            if (m == a || m == b)
                return give_up();
            const WalkEnd first = walk_between(a, m, a_normal, m_normal, depth + 1);
            if (first != WalkEnd::reached)
                return first;
            return walk_between(m, b, m_normal, b_normal, depth + 1);
        };
    for (std::size_t l = 0; l < polylines.size(); ++l) {
        path.clear();
        Index u = -1;
        Vec3 u_normal = Vec3::Zero();
        for (const Placed &p : placed[l]) {
            throw_if_stopped();
            const Index w = insert_point(mesh, p);
            const Vec3 w_normal = face_normal(vertices, faces, p.face);
            if (u < 0) {
                u = w;
                u_normal = w_normal;
                path.push_back(u);
                continue;
            }
            if (w == u)
                continue; // a repeated point
            if (walk_between(u, w, u_normal, w_normal, 0) != WalkEnd::reached)
                break; // the line left the region (or found no way on): it ends here
            u = w;
            u_normal = w_normal;
        }
        if (path.size() < 2)
            path.clear();
        std::vector<Vec3> points;
        for (const Index v : path)
            points.push_back(mesh.at(v));
        out.traced_paths.push_back(std::move(points));
        out.traced_vertices.push_back(path);
    }

    out.vertices.resize(static_cast<Index>(mesh.points.size()), 3);
    for (std::size_t v = 0; v < mesh.points.size(); ++v)
        out.vertices.row(static_cast<Index>(v)) = mesh.points[v].transpose();
    out.faces.resize(static_cast<Index>(mesh.faces.size()), 3);
    for (std::size_t f = 0; f < mesh.faces.size(); ++f)
        for (int j = 0; j < 3; ++j)
            out.faces(static_cast<Index>(f), j) = mesh.faces[f][static_cast<std::size_t>(j)];
    for (const auto &list : mesh.pieces)
        out.split_face_count += list.empty() ? 0 : 1;
    out.cut_edge_keys = std::move(mesh.cut);
    out.vertex_source_faces = std::move(mesh.vertex_source_faces);
    return out;
}

} // namespace gw
