#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "common/zelvor/primary/RegionLabel.h"

namespace Zelvor::Primary::Postprimary {

// Every label of one ZMW read, in base positions of the polymerase read.
struct RegionLabels
{
    // In read order (ascending begin): read cutting depends on it.
    std::vector<RegionLabel> adapters;
    std::vector<RegionLabel> barcodes;
    // Stretches the input marked as filtered.
    std::vector<RegionLabel> filtered;
    // begin == end means the read has no HQ region.
    RegionLabel hqRegion;
    // cx of the input's subreads in read order, when the input's adapter
    // calls are kept; empty otherwise.
    std::vector<uint8_t> contextFlags;
    // The barcode pair (left, right) the input's subreads or HQ regions carry,
    // when the input's calls are kept: the pair every subread is given. None
    // when they carry none.
    std::optional<std::pair<int32_t, int32_t>> inputBarcodes;
};

}  // namespace Zelvor::Primary::Postprimary
