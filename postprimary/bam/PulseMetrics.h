#pragma once

#include <cstdint>

#include "common/zelvor/primary/BlockLevelMetrics.h"
#include "common/zelvor/primary/FileHeader.h"
#include "common/zelvor/primary/RegionLabel.h"

namespace Zelvor::Primary::Postprimary {

// Pulse width, rate and count of one ZMW over the blocks a label covers
// (normally its HQ region).
struct PulseMetrics
{
    PulseMetrics() = default;
    PulseMetrics(const FileHeader& header, const RegionLabel& label, const BlockLevelMetrics& metrics);

    // Seconds.
    float pulseWidth = 0.0f;
    // Pulses per second.
    float pulseRate = 0.0f;
    int32_t numPulses = 0;
};

}  // namespace Zelvor::Primary::Postprimary
