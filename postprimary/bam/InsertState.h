#pragma once

#include <cstdint>

namespace Zelvor::Primary::Postprimary {

// One per event: a base, or the code for which a pulse was kept out of the
// bases. Values are the pulse-exclusion codes of the input, taken over one
// to one, so codes past 3 may occur and are kept.
enum class InsertState : uint8_t
{
    BASE = 0,
    EXCLUDED_1 = 1,
    EXCLUDED_2 = 2,
    EXCLUDED_3 = 3
};

}  // namespace Zelvor::Primary::Postprimary
