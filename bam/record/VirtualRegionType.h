#pragma once

#include <cstdint>

namespace Zelvor::BAM {

// The kind of a region of a stitched ZMW read; the values are the letters
// stored in the sc tag of a scraps record.
enum class VirtualRegionType : int32_t
{
    ADAPTER = 'A',
    BARCODE = 'B',
    FILTERED = 'F',
    HQREGION = 'H',
    LQREGION = 'L',
    SUBREAD = 'S'
};

}  // namespace Zelvor::BAM
