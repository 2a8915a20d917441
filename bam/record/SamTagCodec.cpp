#include "bam/record/SamTagCodec.h"

namespace Zelvor::BAM {

std::string MakeSamTag(std::string tag, std::string value)
{
    std::string field;
    field.reserve(tag.size() + value.size() + 2);
    field += '\t';
    field += tag;
    field += ':';
    field += value;
    return field;
}

}  // namespace Zelvor::BAM
