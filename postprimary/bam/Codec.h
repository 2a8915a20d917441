#pragma once

#include <cstdint>

#include "bam/record/Frames.h"

namespace Zelvor::Primary {

// The lossy 8-bit frame-count code of base-level data: exact below 64
// frames, then ever coarser up to 952 frames. The tables are the BAM
// library's, computed once at compile time, so an event data object carries
// no copy of its own.
class Codec
{
public:
    // The largest frame count that has a code.
    static constexpr uint16_t maxFrame = BAM::Frames::maxFrameCount;

    uint16_t CodeToFrame(uint8_t code) const { return BAM::Frames::DecodeOne(code); }
    // Saturates: every count from the last coded one up gives code 255, so a
    // long pause never wraps round into a short one.
    uint8_t FrameToCode(uint32_t frames) const
    {
        return BAM::Frames::EncodeOne(static_cast<uint16_t>(frames < maxFrame ? frames : maxFrame));
    }
};

}  // namespace Zelvor::Primary
