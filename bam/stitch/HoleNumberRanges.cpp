#include "bam/stitch/HoleNumberRanges.h"

#include <iterator>

namespace Zelvor::BAM {

void HoleNumberRanges::Add(int32_t first, int32_t last)
{
    if (first > last) return;
    // Joins every range that overlaps or touches first..last; 64-bit sums keep
    // the ends of the int range from wrapping.
    auto it = ranges_.upper_bound(first);
    if (it != ranges_.begin()) {
        const auto before = std::prev(it);
        if (int64_t{before->second} + 1 >= first) {
            first = before->first;
            if (before->second > last) last = before->second;
            it = ranges_.erase(before);
        }
    }
    while (it != ranges_.end() && int64_t{it->first} <= int64_t{last} + 1) {
        if (it->second > last) last = it->second;
        it = ranges_.erase(it);
    }
    ranges_.emplace(first, last);
}

bool HoleNumberRanges::Contains(const int32_t holeNumber) const
{
    auto it = ranges_.upper_bound(holeNumber);
    if (it == ranges_.begin()) return false;
    return std::prev(it)->second >= holeNumber;
}

}  // namespace Zelvor::BAM
