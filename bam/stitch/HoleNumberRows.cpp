/*
 * Answers hole-number queries by binary search, either straight on the column or through a sorted
 * list of row numbers. The constructor picks the route once, and each query tells it from whether
 * order_ is empty. The column must not change afterwards, or the searches would run on a stale
 * order.
 */
#include "bam/stitch/HoleNumberRows.h"

#include <algorithm>
#include <numeric>

namespace Zelvor::BAM {

HoleNumberRows::HoleNumberRows(const ZviRawData& index) : holeNumbers_{index.basicData_.holeNumber_}
{
    // A column that is out of order has at least two rows, so an empty order_ can only mean a
    // sorted column.
    if (std::is_sorted(holeNumbers_.begin(), holeNumbers_.end())) return;
    order_.resize(holeNumbers_.size());
    std::iota(order_.begin(), order_.end(), uint32_t{0});
    // Stability keeps rows of the same hole ascending, which Rows relies on: holes 7, 3, 7 give
    // order 1, 0, 2, and Rows(7) gives 0, 2.
    std::stable_sort(order_.begin(), order_.end(), [this](const uint32_t a, const uint32_t b) {
        return holeNumbers_[a] < holeNumbers_[b];
    });
}

bool HoleNumberRows::Contains(const int32_t holeNumber) const
{
    if (order_.empty()) return std::binary_search(holeNumbers_.begin(), holeNumbers_.end(), holeNumber);
    const auto found =
        std::lower_bound(order_.begin(), order_.end(), holeNumber,
                         [this](const uint32_t row, const int32_t h) { return holeNumbers_[row] < h; });
    return found != order_.end() && holeNumbers_[*found] == holeNumber;
}

std::vector<size_t> HoleNumberRows::Rows(const int32_t holeNumber) const
{
    std::vector<size_t> rows;
    if (order_.empty()) {
        const auto [first, last] = std::equal_range(holeNumbers_.begin(), holeNumbers_.end(), holeNumber);
        for (auto it = first; it != last; ++it)
            rows.push_back(static_cast<size_t>(it - holeNumbers_.begin()));
        return rows;
    }
    auto byHole = [this](const uint32_t row, const int32_t h) { return holeNumbers_[row] < h; };
    for (auto it = std::lower_bound(order_.begin(), order_.end(), holeNumber, byHole);
         it != order_.end() && holeNumbers_[*it] == holeNumber; ++it) {
        rows.push_back(*it);
    }
    return rows;
}

std::vector<int32_t> HoleNumberRows::HoleNumbers() const
{
    std::vector<int32_t> holes;
    const auto add = [&holes](const int32_t h) {
        // Comparing with the last hole alone is enough because both loops deliver them in
        // ascending order.
        if (holes.empty() || holes.back() != h) holes.push_back(h);
    };
    if (order_.empty()) {
        for (const int32_t h : holeNumbers_) add(h);
    } else {
        for (const uint32_t row : order_) add(holeNumbers_[row]);
    }
    return holes;
}

}  // namespace Zelvor::BAM
