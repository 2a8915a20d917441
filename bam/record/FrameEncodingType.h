#pragma once

#include <cstdint>

namespace Zelvor::BAM {

// How a frame tag is stored: 8-bit CodecV1 codes, or 16-bit counts as they are.
enum class FrameEncodingType : int32_t
{
    LOSSY = 0,
    LOSSLESS = 1
};

}  // namespace Zelvor::BAM
