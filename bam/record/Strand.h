/*
 * Fixes the 32-bit values of the two strand directions.
 */
#pragma once

#include <cstdint>

namespace Zelvor::BAM {

enum class Strand : int32_t
{
    FORWARD = 0,
    REVERSE = 1
};

}  // namespace Zelvor::BAM
