#pragma once

#include <cstdint>

namespace Zelvor::BAM {

// Which elements of a per-pulse tag to return: only those at pulses called as
// bases, or those of every pulse.
enum class PulseBehavior : int32_t
{
    BASECALLS_ONLY = 0,
    ALL = 1
};

}  // namespace Zelvor::BAM
