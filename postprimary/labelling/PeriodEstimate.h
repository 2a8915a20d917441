#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/zelvor/primary/RegionLabel.h"
#include "postprimary/labelling/PalindromePairs.h"

namespace Zelvor::Primary::Postprimary {

struct PeriodEstimate
{
    // One lap of the template in bases: insert plus adapter.
    uint64_t period = 0;
    // Taken from the adapter calls rather than from direct repeats.
    bool fromAdapters = false;
    // False when the adapter calls give no usable spacing.
    bool valid = false;
};

// The lap length of the HQ sequence that starts at read position `hqBegin`,
// from the distances of its direct repeats when there are enough of them
// (more than `expected` and than a quarter of the palindrome pairs), checked
// against the spacing of the adapter calls.
PeriodEstimate EstimatePeriod(const std::vector<PositionPair>& palindromes, const std::vector<PositionPair>& repeats,
                              const std::vector<RegionLabel>& adapters, const std::string& sequence,
                              uint64_t expected, uint64_t hqBegin);

}  // namespace Zelvor::Primary::Postprimary
