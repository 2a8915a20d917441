#pragma once

#include <cstdint>

namespace Zelvor::BAM {

// What the coordinates handed to BamRecord::Clip refer to.
enum class ClipType : int32_t
{
    CLIP_NONE = 0,
    CLIP_TO_QUERY = 1,
    CLIP_TO_REFERENCE = 2
};

}  // namespace Zelvor::BAM
