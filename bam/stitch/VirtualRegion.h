#pragma once

#include <cstdint>

#include "bam/record/LocalContextFlags.h"
#include "bam/record/VirtualRegionType.h"

namespace Zelvor::BAM {

// One typed stretch of a stitched ZMW read, in query positions of the ZMW.
// Context flags and barcodes are only known for subreads; every other region
// carries no context and the barcodes -1.
struct VirtualRegion
{
    VirtualRegion(VirtualRegionType regionType, int32_t regionBegin, int32_t regionEnd)
        : type{regionType}, begin{regionBegin}, end{regionEnd}
    {
    }

    VirtualRegion(VirtualRegionType regionType, int32_t regionBegin, int32_t regionEnd,
                  LocalContextFlags flags, int32_t barcodeLeft, int32_t barcodeRight)
        : type{regionType},
          begin{regionBegin},
          end{regionEnd},
          contextFlags{flags},
          leftBarcode{barcodeLeft},
          rightBarcode{barcodeRight}
    {
    }

    bool operator==(const VirtualRegion&) const = default;

    VirtualRegionType type;
    int32_t begin;
    int32_t end;
    LocalContextFlags contextFlags = NO_LOCAL_CONTEXT;
    int32_t leftBarcode = -1;
    int32_t rightBarcode = -1;
    int32_t score = 0;
};

}  // namespace Zelvor::BAM
