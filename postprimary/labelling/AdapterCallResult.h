#pragma once

#include <vector>

#include "common/zelvor/primary/RegionLabel.h"

namespace Zelvor::Primary::Postprimary {

// What adapter calling gives for one ZMW: its HQ region, widened to cover
// every adapter found, and the final adapter calls sorted by begin.
struct AdapterCallResult
{
    RegionLabel hqRegion;
    std::vector<RegionLabel> adapters;
};

}  // namespace Zelvor::Primary::Postprimary
