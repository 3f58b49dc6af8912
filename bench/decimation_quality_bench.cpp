// Decimation quality: for each STL file and each kept fraction, the reached face count against
// the target and the sampled symmetric Hausdorff distance between the input and the reduced
// surface, as a percentage of the input's bounding-box diagonal.
//
// Usage: decimation_quality_bench FILE.stl... [--fractions 0.5,0.25,0.1] [--samples-per-face 2]
//
// Samples: every vertex plus `samples-per-face` uniform random points per triangle of each
// surface (fixed seed); each sample's distance is the exact distance to the nearest triangle of
// the other surface (bounding-volume tree, exact point-triangle distance).

#include "decimate/decimate.hpp"
#include "io/stl.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using gw::Index;
using gw::Vec3;

// Starts inside out, with lo at plus and hi at minus infinity, so the first added point becomes
// both corners. A box with no points is infinitely far from everything.
struct Box {
    Vec3 lo = Vec3::Constant(std::numeric_limits<double>::infinity());
    Vec3 hi = Vec3::Constant(-std::numeric_limits<double>::infinity());
    void add(const Vec3 &p) {
        lo = lo.cwiseMin(p);
        hi = hi.cwiseMax(p);
    }
    double squared_distance(const Vec3 &p) const {
        // On each axis at most one of the two differences is positive, and inside the box neither
        // is. For a box from 0 to 1 and p = (3, 0.5, -2) the gaps are (2, 0, 2), giving 8.
        const Vec3 d = (lo - p).cwiseMax(p - hi).cwiseMax(Vec3::Zero());
        return d.squaredNorm();
    }
};

// Closest point on triangle abc to p (Ericson, Real-Time Collision Detection, 5.1.5).
Vec3 closest_on_triangle(const Vec3 &p, const Vec3 &a, const Vec3 &b, const Vec3 &c) {
    // Finds which part of the triangle faces p, testing corners and edges first and the interior
    // last. The dot products of each corner are reused by the edge tests, so the order of the
    // blocks matters.
    const Vec3 ab = b - a, ac = c - a, ap = p - a;
    const double d1 = ab.dot(ap), d2 = ac.dot(ap);
    if (d1 <= 0 && d2 <= 0)
        return a;
    const Vec3 bp = p - b;
    const double d3 = ab.dot(bp), d4 = ac.dot(bp);
    if (d3 >= 0 && d4 <= d3)
        return b;
    // vc carries the sign of c's weight; at or below zero, p lies beyond edge ab. Since d1 - d3 is
    // the squared length of ab, the quotient is the position along it: a = (0,0,0), b = (4,0,0), c
    // = (0,4,0), p = (1,-2,0) give 4 / 16 and the point (1,0,0).
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return a + ab * (d1 / (d1 - d3));
    const Vec3 cp = p - c;
    const double d5 = ab.dot(cp), d6 = ac.dot(cp);
    if (d6 >= 0 && d5 <= d6)
        return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return a + ac * (d2 / (d2 - d6));
    // The same test for edge bc: the two differences are the projections measured from b and from
    // c, and their sum is the squared length of bc.
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    // The sum is the squared length of the cross product of ab and ac, so it is zero just when the
    // triangle has no area.
    const double denom = va + vb + vc;
    if (denom == 0)
        return a; // degenerate triangle: its corners were tested above
    const double v = vb / denom, w = vc / denom;
    return a + ab * v + ac * w;
}

// Tree of boxes for nearest-triangle queries. Building reorders face numbers so that each leaf
// owns one run of order_; queries only read. It refers to the mesh without copying it, so the mesh
// must outlive the tree and stay unchanged.
class SurfaceTree {
public:
    explicit SurfaceTree(const gw::Mesh &mesh) : mesh_(mesh) {
        const auto n = static_cast<std::size_t>(mesh.faces.rows());
        order_.resize(n);
        // order_ and centres_ must be complete before build, which reads both. A mesh without
        // faces gives a single root with an empty box, and every query then returns infinity.
        std::iota(order_.begin(), order_.end(), Index{0});
        centres_.resize(n);
        for (std::size_t f = 0; f < n; ++f) {
            centres_[f] = (corner(static_cast<Index>(f), 0) + corner(static_cast<Index>(f), 1) +
                           corner(static_cast<Index>(f), 2)) /
                          3.0;
        }
        build(0, n);
    }

    // Returns the square of the distance, which is enough for comparing; one_sided takes the root
    // once at the end.
    double squared_distance(const Vec3 &p) const {
        double best = std::numeric_limits<double>::infinity();
        // The root is node 0, because build adds a node before descending to its children.
        std::vector<std::size_t> stack = {0};
        while (!stack.empty()) {
            const Node &node = nodes_[stack.back()];
            stack.pop_back();
            // Tested when a node is taken off the stack, not when it is put on, because best may
            // have shrunk in between. Nothing inside a box can be nearer than the box itself.
            if (node.box.squared_distance(p) >= best)
                continue;
            if (node.count > 0) {
                for (std::size_t i = node.first; i < node.first + node.count; ++i) {
                    const Index f = order_[i];
                    const Vec3 q = closest_on_triangle(p, corner(f, 0), corner(f, 1), corner(f, 2));
                    best = std::min(best, (q - p).squaredNorm());
                }
                continue;
            }
            // Nearer child last, so it is searched first.
            const double dl = nodes_[node.left].box.squared_distance(p);
            const double dr = nodes_[node.right].box.squared_distance(p);
            if (dl < dr) {
                stack.push_back(node.right);
                stack.push_back(node.left);
            } else {
                stack.push_back(node.left);
                stack.push_back(node.right);
            }
        }
        return best;
    }

private:
    // A count above zero marks a leaf holding order_[first] to order_[first + count - 1];
    // otherwise left and right are indices into nodes_.
    struct Node {
        Box box;
        std::size_t first = 0, count = 0, left = 0, right = 0;
    };

    Vec3 corner(Index f, Index c) const {
        return mesh_.vertices.row(mesh_.faces(f, c)).transpose();
    }

    // Builds the node for order_[first, last) and returns its index, halving the range until at
    // most 8 triangles are left.
    std::size_t build(std::size_t first, std::size_t last) {
        // An index rather than a reference, because the recursive calls grow nodes_ and may move
        // its elements.
        const std::size_t id = nodes_.size();
        nodes_.emplace_back();
        // box encloses whole triangles and serves the queries; centre_box encloses only their
        // centres and serves to choose the split axis.
        Box box, centre_box;
        for (std::size_t i = first; i < last; ++i) {
            for (Index c = 0; c < 3; ++c)
                box.add(corner(order_[i], c));
            centre_box.add(centres_[static_cast<std::size_t>(order_[i])]);
        }
        nodes_[id].box = box;
        if (last - first <= 8) {
            nodes_[id].first = first;
            nodes_[id].count = last - first;
            return id;
        }
        int axis = 0;
        (centre_box.hi - centre_box.lo).maxCoeff(&axis);
        // Splits by count, not by position, so both halves are non-empty even when all centres
        // coincide, and the depth stays logarithmic: 20 triangles become 10 and 10, then four
        // leaves of 5.
        const std::size_t mid = (first + last) / 2;
        // Full sorting is not needed: it is enough that no centre before mid lies beyond one after
        // it on this axis.
        std::nth_element(order_.begin() + static_cast<std::ptrdiff_t>(first),
                         order_.begin() + static_cast<std::ptrdiff_t>(mid),
                         order_.begin() + static_cast<std::ptrdiff_t>(last), [&](Index a, Index b) {
                             return centres_[static_cast<std::size_t>(a)](axis) <
                                    centres_[static_cast<std::size_t>(b)](axis);
                         });
        const std::size_t left = build(first, mid);
        const std::size_t right = build(mid, last);
        nodes_[id].left = left;
        nodes_[id].right = right;
        return id;
    }

    const gw::Mesh &mesh_;
    std::vector<Index> order_;
    // Indexed by face number, not by position in order_, so reordering leaves it valid.
    std::vector<Vec3> centres_;
    std::vector<Node> nodes_;
};

std::vector<Vec3> surface_samples(const gw::Mesh &mesh, int per_face, std::uint64_t seed) {
    std::vector<Vec3> samples;
    // Vertices that no face uses are left out: they are not on the surface and could add a
    // distance that belongs to no triangle.
    std::vector<bool> used(static_cast<std::size_t>(mesh.vertices.rows()), false);
    for (Index f = 0; f < mesh.faces.rows(); ++f)
        for (Index c = 0; c < 3; ++c)
            used[static_cast<std::size_t>(mesh.faces(f, c))] = true;
    for (Index v = 0; v < mesh.vertices.rows(); ++v)
        if (used[static_cast<std::size_t>(v)])
            samples.push_back(mesh.vertices.row(v).transpose());
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (Index f = 0; f < mesh.faces.rows(); ++f) {
        const Vec3 a = mesh.vertices.row(mesh.faces(f, 0)).transpose();
        const Vec3 b = mesh.vertices.row(mesh.faces(f, 1)).transpose();
        const Vec3 c = mesh.vertices.row(mesh.faces(f, 2)).transpose();
        // Every triangle gets the same number of points whatever its area, so large triangles are
        // sampled more thinly. With per_face at 0 only the vertices remain.
        for (int k = 0; k < per_face; ++k) {
            double u = unit(random), v = unit(random);
            // Folds the far half of the unit square back onto the triangle, which keeps the points
            // uniform without drawing again: (0.7, 0.6) becomes (0.3, 0.4).
            if (u + v > 1) {
                u = 1 - u;
                v = 1 - v;
            }
            samples.push_back(a + (b - a) * u + (c - a) * v);
        }
    }
    return samples;
}

// Largest of the nearest distances, in one direction only. Without samples it is 0.
double one_sided(const std::vector<Vec3> &samples, const SurfaceTree &other) {
    double worst = 0;
    for (const Vec3 &p : samples)
        worst = std::max(worst, other.squared_distance(p));
    return std::sqrt(worst);
}

// An item that is not a number, or an empty one as in "0.5,,0.1", makes stod throw.
std::vector<double> parse_list(const std::string &text) {
    std::vector<double> values;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        values.push_back(std::stod(item));
    return values;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> files;
    std::vector<double> fractions = {0.5, 0.25, 0.1};
    int per_face = 2;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--fractions" && i + 1 < argc) {
            fractions = parse_list(argv[++i]);
        } else if (arg == "--samples-per-face" && i + 1 < argc) {
            per_face = std::atoi(argv[++i]);
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr,
                     "usage: %s FILE.stl... [--fractions 0.5,0.25,0.1] "
                     "[--samples-per-face 2]\n",
                     argv[0]);
        return 2;
    }
    std::printf("| mesh | faces | kept | target | reached | reached/target | Hausdorff %% diag "
                "| time s |\n|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const std::string &file : files) {
        const gw::Mesh mesh = gw::read_stl_file(file);
        const Vec3 lo = mesh.vertices.colwise().minCoeff().transpose();
        const Vec3 hi = mesh.vertices.colwise().maxCoeff().transpose();
        const double diagonal = (hi - lo).norm();
        // The tree and samples of the input are made once per file and serve every fraction.
        const SurfaceTree original_tree(mesh);
        const std::vector<Vec3> original_samples = surface_samples(mesh, per_face, 1);
        // Without a slash find_last_of gives npos, and adding 1 wraps to 0, so the whole name is
        // kept.
        const std::string name = file.substr(file.find_last_of('/') + 1);
        for (const double fraction : fractions) {
            // Rounds down: 1001 faces at 0.25 give a target of 250.
            const auto target =
                static_cast<Index>(static_cast<double>(mesh.faces.rows()) * fraction);
            const auto start = std::chrono::steady_clock::now();
            const gw::Decimation reduced = gw::decimate_mesh(mesh, target);
            // Read before the reduced tree is built, so the time covers the decimation alone.
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const SurfaceTree reduced_tree(reduced.mesh);
            // Both directions are needed: if a part of the input vanished, the samples of the
            // reduced surface could still all lie on the input, and only the input's samples would
            // show the loss.
            const double distance =
                std::max(one_sided(original_samples, reduced_tree),
                         one_sided(surface_samples(reduced.mesh, per_face, 2), original_tree));
            std::printf("| %s | %lld | %.0f%% | %lld | %lld | %.3f | %.3f | %.3f |\n", name.c_str(),
                        static_cast<long long>(mesh.faces.rows()), fraction * 100,
                        static_cast<long long>(target), static_cast<long long>(reduced.face_count),
                        static_cast<double>(reduced.face_count) / static_cast<double>(target),
                        100.0 * distance / diagonal, seconds);
            // Shows each row as soon as it is ready, also when the output goes to a file or pipe.
            std::fflush(stdout);
        }
    }
    return 0;
}
