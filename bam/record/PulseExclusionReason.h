#pragma once

#include <cstdint>

namespace Zelvor::BAM {

// The per-pulse code of tag pe. The values are only stored and handed on: 0
// is a pulse called as a base, the others are exclusion codes.
enum class PulseExclusionReason : uint8_t
{
    BASE = 0,
    EXCLUDED_1 = 1,
    EXCLUDED_2 = 2,
    EXCLUDED_3 = 3
};

}  // namespace Zelvor::BAM
