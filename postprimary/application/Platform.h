#pragma once

#include <cstdint>

namespace Zelvor::Primary::Postprimary {

// The instrument platform that recorded the input run. It picks the adapter
// and control thresholds and the chip layout. The run driver sets 1 to 3 from
// the read groups' platform models; 4 is accepted by the labeller but never
// produced from a header.
enum class Platform : int32_t
{
    UNKNOWN = 0,
    VD = 1,
    OSTREL = 2,
    OSTRELII = 3,
    PLATFORM4 = 4
};

}  // namespace Zelvor::Primary::Postprimary
