#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bam/index/ZviRawData.h"

namespace Zelvor::BAM {

// Finds the rows of a read index that hold a hole number without testing
// every row: by binary search over the hole-number column, which is already
// in order for files written in hole-number order, else over a row order
// sorted once. Refers to the index, which must outlive it.
class HoleNumberRows
{
public:
    explicit HoleNumberRows(const ZviRawData& index);

    bool Contains(int32_t holeNumber) const;
    // Ascending.
    std::vector<size_t> Rows(int32_t holeNumber) const;
    // Each hole number of the index once, ascending.
    std::vector<int32_t> HoleNumbers() const;
    // Whether the index lists its hole numbers in ascending order, as it does
    // for a file written in hole-number order.
    bool InHoleNumberOrder() const { return order_.empty(); }

private:
    const std::vector<int32_t>& holeNumbers_;
    // Rows ordered by hole number, then row; empty when the column is in order.
    std::vector<uint32_t> order_;
};

}  // namespace Zelvor::BAM
