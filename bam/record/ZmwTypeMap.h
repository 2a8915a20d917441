#pragma once

#include <map>

#include "bam/record/ZmwType.h"

namespace Zelvor::BAM {

struct ZmwTypeMap
{
    static const std::map<char, ZmwType> ParseChar;

    // The ZMW type of a letter, or the value 0 when the map lacks it.
    static ZmwType Lookup(char c);
};

}  // namespace Zelvor::BAM
