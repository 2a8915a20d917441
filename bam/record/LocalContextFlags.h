#pragma once

#include <cstdint>

namespace Zelvor::BAM {

// What surrounds a subread in its ZMW read (tag cx); flags combine with '|'.
enum LocalContextFlags : uint8_t
{
    NO_LOCAL_CONTEXT = 0,
    ADAPTER_BEFORE = 1,
    ADAPTER_AFTER = 2,
    BARCODE_BEFORE = 4,
    BARCODE_AFTER = 8,
    FORWARD_PASS = 16,
    REVERSE_PASS = 32,
    ADAPTER_BEFORE_BAD = 64,
    ADAPTER_AFTER_BAD = 128
};

inline LocalContextFlags operator|(const LocalContextFlags lhs, const LocalContextFlags rhs)
{
    return static_cast<LocalContextFlags>(static_cast<uint8_t>(lhs) | static_cast<uint8_t>(rhs));
}

inline LocalContextFlags& operator|=(LocalContextFlags& lhs, const LocalContextFlags rhs)
{
    lhs = lhs | rhs;
    return lhs;
}

}  // namespace Zelvor::BAM
