#include "flatten/farthest_pair.hpp"

#include <algorithm>
#include <limits>

namespace gw {

namespace {

constexpr std::size_t kTreeMinLoop = 64; // below this the plain scan is as fast
constexpr std::size_t kLeafSize = 16;
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

using Pair = std::pair<std::size_t, std::size_t>;

Pair exhaustive_pair(const std::vector<Index> &loop, const Points2 &points) {
    double best = -std::numeric_limits<double>::infinity();
    Pair winner{0, 0};
    for (std::size_t i = 0; i < loop.size(); ++i)
        for (std::size_t j = 0; j < loop.size(); ++j) {
            const double d = loop_point_distance(points, loop[i], loop[j]);
            if (d > best) {
                best = d;
                winner = {i, j};
            }
        }
    return winner;
}

struct Node {
    double min_x, min_y, max_x, max_y;
    std::size_t begin, end;  // range of `order`
    std::size_t left, right; // children, kNone for a leaf
};

/// A k-d tree over loop positions, split at the median of the wider box side.
class LoopTree {
public:
    LoopTree(const std::vector<Index> &loop, const Points2 &points)
        : loop_(loop), points_(points), order_(loop.size()) {
        for (std::size_t i = 0; i < order_.size(); ++i)
            order_[i] = i;
        nodes_.reserve(2 * (loop.size() / kLeafSize + 1));
        build(0, order_.size());
    }

    /// Updates (best, winner) with position i as the first member: the largest distance from
    /// i that beats `best` strictly, at the smallest position j reaching it.
    void query(std::size_t i, double &best, Pair &winner) const {
        const double px = points_(loop_[i], 0);
        const double py = points_(loop_[i], 1);
        double found = best;
        std::size_t found_j = kNone;
        std::size_t stack[128];
        std::size_t top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const Node &node = nodes_[stack[--top]];
            if (bound(node, px, py) < found)
                continue;
            if (node.left == kNone) {
                for (std::size_t k = node.begin; k < node.end; ++k) {
                    const std::size_t j = order_[k];
                    const double d = loop_point_distance(points_, loop_[i], loop_[j]);
                    if (d > found) {
                        found = d;
                        found_j = j;
                    } else if (d == found && found_j != kNone && j < found_j) {
                        found_j = j;
                    }
                }
                continue;
            }
            // The more promising child goes on top of the stack.
            const double bl = bound(nodes_[node.left], px, py);
            const double br = bound(nodes_[node.right], px, py);
            if (bl < br) {
                stack[top++] = node.left;
                stack[top++] = node.right;
            } else {
                stack[top++] = node.right;
                stack[top++] = node.left;
            }
        }
        if (found_j != kNone) {
            best = found;
            winner = {i, found_j};
        }
    }

private:
    // The farthest any point of the box can be from (px, py), by the very expression of
    // loop_point_distance: each |px − x| of a point in the box rounds to at most the larger of
    // the two corner differences, and squaring, adding and sqrt all round monotonically.
    static double bound(const Node &n, double px, double py) {
        const double dx = std::max(std::abs(px - n.min_x), std::abs(px - n.max_x));
        const double dy = std::max(std::abs(py - n.min_y), std::abs(py - n.max_y));
        return std::sqrt(dx * dx + dy * dy);
    }

    std::size_t build(std::size_t begin, std::size_t end) {
        Node node{};
        node.begin = begin;
        node.end = end;
        node.min_x = node.min_y = std::numeric_limits<double>::infinity();
        node.max_x = node.max_y = -std::numeric_limits<double>::infinity();
        for (std::size_t k = begin; k < end; ++k) {
            const Index row = loop_[order_[k]];
            node.min_x = std::min(node.min_x, points_(row, 0));
            node.max_x = std::max(node.max_x, points_(row, 0));
            node.min_y = std::min(node.min_y, points_(row, 1));
            node.max_y = std::max(node.max_y, points_(row, 1));
        }
        node.left = node.right = kNone;
        const std::size_t id = nodes_.size();
        nodes_.push_back(node);
        if (end - begin <= kLeafSize)
            return id;
        const int axis = (node.max_x - node.min_x) >= (node.max_y - node.min_y) ? 0 : 1;
        const std::size_t mid = begin + (end - begin) / 2;
        std::nth_element(order_.begin() + static_cast<std::ptrdiff_t>(begin),
                         order_.begin() + static_cast<std::ptrdiff_t>(mid),
                         order_.begin() + static_cast<std::ptrdiff_t>(end),
                         [&](std::size_t a, std::size_t b) {
                             return points_(loop_[a], axis) < points_(loop_[b], axis);
                         });
        const std::size_t left = build(begin, mid);
        const std::size_t right = build(mid, end);
        nodes_[id].left = left;
        nodes_[id].right = right;
        return id;
    }

    const std::vector<Index> &loop_;
    const Points2 &points_;
    std::vector<std::size_t> order_;
    std::vector<Node> nodes_;
};

} // namespace

std::pair<std::size_t, std::size_t> farthest_loop_pair(const std::vector<Index> &loop,
                                                       const Points2 &points) {
    bool finite = true;
    for (Index row : loop)
        finite = finite && std::isfinite(points(row, 0)) && std::isfinite(points(row, 1));
    if (loop.size() < kTreeMinLoop || !finite)
        return exhaustive_pair(loop, points);

    const LoopTree tree(loop, points);
    double best = -std::numeric_limits<double>::infinity();
    Pair winner{0, 0};
    for (std::size_t i = 0; i < loop.size(); ++i)
        tree.query(i, best, winner);
    return winner;
}

} // namespace gw
