/*
 * Turns a stored letter into its region type by a search in a constant map.
 */
#include "bam/record/VirtualRegionTypeMap.h"

namespace Zelvor::BAM {

const std::map<char, VirtualRegionType> VirtualRegionTypeMap::ParseChar = {
    {'A', VirtualRegionType::ADAPTER},  {'B', VirtualRegionType::BARCODE},
    {'H', VirtualRegionType::HQREGION}, {'F', VirtualRegionType::FILTERED},
    {'L', VirtualRegionType::LQREGION},
};

VirtualRegionType VirtualRegionTypeMap::Lookup(const char c)
{
    const auto found = ParseChar.find(c);
    // No enumerator has the value 0, so callers can tell an unknown letter from a known one.
    return found == ParseChar.end() ? static_cast<VirtualRegionType>(0) : found->second;
}

}  // namespace Zelvor::BAM
