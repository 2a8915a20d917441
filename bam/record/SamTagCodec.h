#pragma once

#include <string>

#include "bam/record/Tag.h"

namespace Zelvor::BAM {

// Converts tags to and from the optional fields of a SAM line. Decoding picks
// the narrowest integer kind that holds a value; the type letter of an integer
// field is not used.
class SamTagCodec
{
public:
    // Tab-separated fields in name order; blank tags are left out.
    static std::string Encode(const TagCollection& tags);

    static TagCollection Decode(const std::string& tagString);
};

// One field of a SAM header line: a tab, the tag, ':' and the value. Neither
// part is checked; callers that take text from outside check it themselves.
std::string MakeSamTag(std::string tag, std::string value);

}  // namespace Zelvor::BAM
