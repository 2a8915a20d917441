#pragma once

#include <cstdint>
#include <limits>

namespace Zelvor::SparseAlignment {

// Scores of the sparse chaining that picks the best reference region for a
// read from its exact-match seeds.
struct ChainSettings
{
    // Number of best chains kept over all references.
    uint64_t candidates = 1;
    // Smallest chain score that counts.
    int64_t minScore = 0;
    // Per base that a linked seed adds.
    int32_t matchScore = 5;
    // Per base of the gap between two linked seeds.
    int32_t unmatchedScore = 0;
    // Per diagonal step towards more read bases.
    int32_t insertionScore = -5;
    // Per diagonal step towards more reference bases.
    int32_t deletionScore = -10;
    // Largest gap allowed between two linked seeds.
    int32_t maxUnmatched = std::numeric_limits<int32_t>::max();
};

}  // namespace Zelvor::SparseAlignment
