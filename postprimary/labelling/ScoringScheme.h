#pragma once

#include <cstdint>
#include <limits>

namespace Zelvor::Primary::Postprimary {

// Scores of one alignment step. A scheme that was never set holds the
// smallest int32 everywhere, so that using it by mistake can never look like
// a good alignment.
struct ScoringScheme
{
    static constexpr int32_t unset = std::numeric_limits<int32_t>::min();

    int32_t match = unset;
    int32_t mismatch = unset;
    // Consumes a read base only.
    int32_t insertion = unset;
    // Consumes a base of the first sequence (adapter or flank) only.
    int32_t deletion = unset;
    // Replaces `insertion` when the inserted read base repeats the next base
    // of the first sequence: the polymerase tends to stutter on such bases.
    int32_t branch = unset;

    friend bool operator==(const ScoringScheme&, const ScoringScheme&) = default;
};

}  // namespace Zelvor::Primary::Postprimary
