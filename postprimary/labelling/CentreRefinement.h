#pragma once

#include <cstdint>
#include <vector>

#include "postprimary/labelling/PalindromePairs.h"

namespace Zelvor::Primary::Postprimary {

// Turns each chained palindrome centre into the point near it that the most
// palindrome pairs straddle, and returns those points in order. `pairs` must
// be sorted by centre. A pair lies as near to a point as the distances of
// its two ends add up to; the `neighbours` nearest pairs weigh in, and among
// pairs equally near the one earlier in `pairs` comes first, so the result
// depends on nothing but the arguments. A point within `mergeDistance` of
// the one before replaces it when it is better supported.
std::vector<uint64_t> RefineCentres(const std::vector<uint64_t>& chain, const std::vector<PositionPair>& pairs,
                                    uint64_t period, uint64_t k, uint64_t neighbours, uint64_t mergeDistance);

}  // namespace Zelvor::Primary::Postprimary
