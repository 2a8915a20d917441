/*
 * Turns a stored letter into its ZMW type by a search in a constant map.
 */
#include "bam/record/ZmwTypeMap.h"

namespace Zelvor::BAM {

const std::map<char, ZmwType> ZmwTypeMap::ParseChar = {
    {'C', ZmwType::CONTROL},
    {'M', ZmwType::TYPE_M},
    {'N', ZmwType::NORMAL},
    {'S', ZmwType::TYPE_S},
};

ZmwType ZmwTypeMap::Lookup(const char c)
{
    const auto found = ParseChar.find(c);
    // The 0 for an unknown letter matches no enumerator.
    return found == ParseChar.end() ? static_cast<ZmwType>(0) : found->second;
}

}  // namespace Zelvor::BAM
