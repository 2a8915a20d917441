#pragma once

#include <cstdint>

namespace Zelvor::BAM {

// NATIVE is the order in which the polymerase read the molecule; GENOMIC the
// order of the reference's forward strand.
enum class Orientation : int32_t
{
    NATIVE = 0,
    GENOMIC = 1
};

}  // namespace Zelvor::BAM
