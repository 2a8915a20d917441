#pragma once

#include <cstdint>

#include "common/zelvor/primary/RegionLabel.h"

namespace Zelvor::Primary::Postprimary {

// One subread interval of a polymerase read with what bounds it: the adapter
// calls and barcodes on either side. Index, accuracy and flank score of an
// adapter side copy the adapter's label; they stay set when the interval is
// clipped at the HQ region, only the hasAdapter flag goes.
struct SubreadContext
{
    int32_t begin = -1;
    int32_t end = -1;
    int32_t barcodeBefore = -1;
    int32_t barcodeAfter = -1;
    int32_t adapterIndexBefore = -1;
    int32_t adapterIndexAfter = -1;
    bool hasAdapterBefore = false;
    bool hasAdapterAfter = false;
    // What the interval becomes: 'I' subread, 'F' filtered, 'P' whole read,
    // 'L' low quality.
    RegionLabelType type = RegionLabelType::NONE;
    float accuracyBefore = 0.0f;
    float accuracyAfter = 0.0f;
    int32_t flankScoreBefore = -1;
    int32_t flankScoreAfter = -1;
};

}  // namespace Zelvor::Primary::Postprimary
