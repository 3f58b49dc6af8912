#pragma once
/// Boxes in the plane filed by the cells of a uniform grid, so that a query near a point looks
/// at the boxes of a few cells instead of all of them.

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace gw {

class BoxGrid {
public:
    /// min x, min y, max x, max y.
    using Box = std::array<double, 4>;

    /// Files `boxes` by every cell they overlap. Cells start as wide as the boxes' mean extent
    /// (and at most 1024 across the whole), then grow while a few long boxes among many short
    /// ones would fill more than 8 entries a box (or 2^20). No grid (empty()) without boxes,
    /// with a box that is not finite, or when the boxes span nothing.
    explicit BoxGrid(const std::vector<Box> &boxes);
    BoxGrid() = default;

    bool empty() const { return offsets_.empty(); }
    double x0() const { return x0_; }
    double y0() const { return y0_; }
    double cell() const { return cell_; }
    long columns() const { return nx_; }
    long rows() const { return ny_; }

    /// The indices of the boxes filed in cell (`x`, `y`), each in 0 .. columns() - 1 and
    /// 0 .. rows() - 1, in ascending order.
    std::span<const std::size_t> in_cell(long x, long y) const {
        const auto c = static_cast<std::size_t>(y * nx_ + x);
        return {filed_.data() + offsets_[c], offsets_[c + 1] - offsets_[c]};
    }

private:
    double x0_ = 0.0, y0_ = 0.0, cell_ = 1.0;
    long nx_ = 0, ny_ = 0;
    std::vector<std::size_t> offsets_; ///< per cell, into `filed_`
    std::vector<std::size_t> filed_;   ///< box indices, cell by cell
};

} // namespace gw
