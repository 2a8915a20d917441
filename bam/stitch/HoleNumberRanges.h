#pragma once

#include <cstdint>
#include <map>

namespace Zelvor::BAM {

// A set of hole numbers kept as disjoint inclusive ranges, so that a range
// as wide as every possible hole number costs no more than a single number.
// Overlapping and touching ranges are joined as they are added.
class HoleNumberRanges
{
public:
    // Adds first..last; nothing when first > last.
    void Add(int32_t first, int32_t last);
    void Add(int32_t holeNumber) { Add(holeNumber, holeNumber); }

    bool Empty() const { return ranges_.empty(); }
    bool Contains(int32_t holeNumber) const;

    // Every hole number, from the lowest to the highest int.
    static HoleNumberRanges All();
    // The numbers both sets hold.
    HoleNumberRanges Intersection(const HoleNumberRanges& other) const;
    // The numbers this set does not hold.
    HoleNumberRanges Complement() const;

    // First to last of each range, ascending.
    const std::map<int32_t, int32_t>& Ranges() const { return ranges_; }

    bool operator==(const HoleNumberRanges& other) const = default;

private:
    std::map<int32_t, int32_t> ranges_;
};

}  // namespace Zelvor::BAM
