#include "bam/stitch/HoleNumberRanges.h"

#include <algorithm>
#include <iterator>
#include <limits>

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

HoleNumberRanges HoleNumberRanges::All()
{
    HoleNumberRanges all;
    all.Add(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    return all;
}

HoleNumberRanges HoleNumberRanges::Intersection(const HoleNumberRanges& other) const
{
    HoleNumberRanges both;
    auto a = ranges_.begin();
    auto b = other.ranges_.begin();
    while (a != ranges_.end() && b != other.ranges_.end()) {
        const int32_t first = std::max(a->first, b->first);
        const int32_t last = std::min(a->second, b->second);
        if (first <= last) both.ranges_.emplace_hint(both.ranges_.end(), first, last);
        // The range that ends first can meet no later range of the other set.
        if (a->second < b->second) {
            ++a;
        } else {
            ++b;
        }
    }
    return both;
}

HoleNumberRanges HoleNumberRanges::Complement() const
{
    HoleNumberRanges rest;
    // 64 bits: the gap after a range that ends at the highest int is empty.
    int64_t next = std::numeric_limits<int32_t>::min();
    for (const auto& [first, last] : ranges_) {
        if (first > next)
            rest.ranges_.emplace_hint(rest.ranges_.end(), static_cast<int32_t>(next), first - 1);
        next = int64_t{last} + 1;
    }
    if (next <= std::numeric_limits<int32_t>::max()) {
        rest.ranges_.emplace_hint(rest.ranges_.end(), static_cast<int32_t>(next),
                                  std::numeric_limits<int32_t>::max());
    }
    return rest;
}

}  // namespace Zelvor::BAM
