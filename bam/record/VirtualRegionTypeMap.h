#pragma once

#include <map>

#include "bam/record/VirtualRegionType.h"

namespace Zelvor::BAM {

// The letters an sc tag may hold; a subread is never a scrap, so 'S' is absent.
struct VirtualRegionTypeMap
{
    static const std::map<char, VirtualRegionType> ParseChar;

    // The region type of a letter, or the value 0 when the map lacks it.
    static VirtualRegionType Lookup(char c);
};

}  // namespace Zelvor::BAM
