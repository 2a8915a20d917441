#pragma once

#include <cmath>
#include <limits>

namespace Zelvor::Primary {

// A floating value as an integer type, truncated toward zero. Block metrics
// of a field the run does not scale hold infinities and NaN; those must not
// reach a plain conversion, which is undefined out of range. NaN gives 0,
// values beyond the type's range give its nearest bound.
template <typename Int>
Int SaturatingCast(double value)
{
    if (std::isnan(value)) return 0;
    constexpr Int lowest = std::numeric_limits<Int>::lowest();
    constexpr Int highest = std::numeric_limits<Int>::max();
    if (value <= static_cast<double>(lowest)) return lowest;
    // The bound itself may round up when taken as a double: compare with >=.
    if (value >= static_cast<double>(highest)) return highest;
    return static_cast<Int>(value);
}

}  // namespace Zelvor::Primary
