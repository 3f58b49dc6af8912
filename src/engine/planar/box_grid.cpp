/*
 * Files boxes, each read as minimum x, minimum y, maximum x, maximum y, into a uniform grid of
 * square cells. The constructor picks a cell size, coarsens it until the filing is small enough,
 * then counts and fills one packed array. The indices of the boxes touching cell c = y * nx_ + x
 * lie in filed_ from offsets_[c] up to but excluding offsets_[c + 1], in ascending order.
 */
#include "planar/box_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace gw {

BoxGrid::BoxGrid(const std::vector<Box> &boxes) {
    if (boxes.empty())
        return;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    Box whole = {kInf, kInf, -kInf, -kInf};
    double extents = 0.0;
    for (const Box &box : boxes) {
        for (const double v : box)
            if (!std::isfinite(v))
                return;
        whole = {std::min(whole[0], box[0]), std::min(whole[1], box[1]), std::max(whole[2], box[2]),
                 std::max(whole[3], box[3])};
        extents += std::max(box[2] - box[0], box[3] - box[1]);
    }
    constexpr double kMaxCellsPerAxis = 1024.0;
    const double width = whole[2] - whole[0], height = whole[3] - whole[1];
    // The mean longer side, but at least 1/1024 of the whole extent: sides 1 and 3 in a 10 by 10
    // area give cells of 2, so 6 by 6.
    cell_ = std::max({extents / static_cast<double>(boxes.size()), width / kMaxCellsPerAxis,
                      height / kMaxCellsPerAxis});
    // Coincident points give size zero, and finite corners can still overflow when subtracted.
    if (!(cell_ > 0.0) || !std::isfinite(cell_) || !std::isfinite(width) || !std::isfinite(height))
        return;
    x0_ = whole[0];
    y0_ = whole[1];
    const auto cell_of = [&](double v, double origin, long count) {
        return std::clamp(static_cast<long>((v - origin) / cell_), 0L, count - 1);
    };
    const std::size_t most_entries = std::max<std::size_t>(8 * boxes.size(), 1 << 20);
    std::vector<std::array<long, 4>> spans(boxes.size());
    for (;;) {
        nx_ = static_cast<long>(width / cell_) + 1;
        ny_ = static_cast<long>(height / cell_) + 1;
        std::size_t entries = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            spans[i] = {cell_of(boxes[i][0], x0_, nx_), cell_of(boxes[i][1], y0_, ny_),
                        cell_of(boxes[i][2], x0_, nx_), cell_of(boxes[i][3], y0_, ny_)};
            entries += static_cast<std::size_t>((spans[i][2] - spans[i][0] + 1) *
                                                (spans[i][3] - spans[i][1] + 1));
        }
        // A single cell ends the doubling, since each box then has one entry.
        if (entries <= most_entries || (nx_ == 1 && ny_ == 1))
            break;
        cell_ *= 2.0;
    }
    offsets_.assign(static_cast<std::size_t>(nx_ * ny_) + 1, 0);
    const auto for_cells = [&](const std::array<long, 4> &span, auto &&visit) {
        for (long y = span[1]; y <= span[3]; ++y)
            for (long x = span[0]; x <= span[2]; ++x)
                visit(static_cast<std::size_t>(y * nx_ + x));
    };
    // Counting one slot up lets the running sum yield starts: counts 2, 0, 3 become 0, 2, 2, 5.
    for (const auto &span : spans)
        for_cells(span, [&](std::size_t c) { ++offsets_[c + 1]; });
    for (std::size_t c = 0; c + 1 < offsets_.size(); ++c)
        offsets_[c + 1] += offsets_[c];
    filed_.resize(offsets_.back());
    // Write cursors are a copy, so offsets_ keeps the starts.
    std::vector<std::size_t> fill(offsets_.begin(), offsets_.end() - 1);
    for (std::size_t i = 0; i < spans.size(); ++i)
        for_cells(spans[i], [&](std::size_t c) { filed_[fill[c]++] = i; });
}

} // namespace gw
