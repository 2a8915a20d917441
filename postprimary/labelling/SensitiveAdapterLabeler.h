#pragma once

#include <cstdint>

namespace Zelvor::Primary::Postprimary {

// Settings of the labeller that searches again, looser, in subreads that
// look too long for the read's other passes. The run's own thresholds never
// apply to it: the re-search only runs where an adapter is already expected.
struct SensitiveAdapterLabeler
{
    static constexpr float minSoftAccuracy = 0.65f;
    static constexpr float minHardAccuracy = 0.5f;
    static constexpr int32_t minFlankingScore = 214;
    static constexpr bool localAlnFlanking = true;
    static constexpr int32_t flankLength = 250;
};

}  // namespace Zelvor::Primary::Postprimary
