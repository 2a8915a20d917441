#pragma once

#include <cstdint>

namespace Zelvor::BAM {

// The kind of a ZMW as stored in the sz tag of a scraps record.
enum class ZmwType : uint8_t
{
    CONTROL = 'C',
    TYPE_M = 'M',
    NORMAL = 'N',
    TYPE_S = 'S'
};

}  // namespace Zelvor::BAM
