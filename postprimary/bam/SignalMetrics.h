#pragma once

#include "common/zelvor/primary/AnalogMetricData.h"
#include "common/zelvor/primary/BlockLevelMetrics.h"
#include "common/zelvor/primary/FilterMetricData.h"
#include "common/zelvor/primary/Metric.h"

namespace Zelvor::Primary::Postprimary {

// Baseline, noise, amplitude, SNR and angle of one ZMW over a range of
// blocks. Analogs A and C take the red channel's values, T and G the green
// one's. Empty ranges and zero noise give NaN where a value cannot be had.
struct SignalMetrics
{
    // All zero.
    SignalMetrics() = default;
    SignalMetrics(const MetricRegion& region, const BlockLevelMetrics& metrics);

    // Upper median of the baseline level, zeros left out.
    FilterMetricData<float> baseline;
    // Upper median of the baseline noise, zeros left out.
    FilterMetricData<float> baselineSD;
    // Mean of the block-level channel SNR.
    FilterMetricData<float> channelSnr;
    // Pulse amplitude, weighted by pulse frames.
    AnalogMetricData<float> pkMid;
    // pkMid over the baseline noise of the analog's channel.
    AnalogMetricData<float> snr;
    // Upper median of the channel's non-negative angles.
    AnalogMetricData<float> angle;
};

}  // namespace Zelvor::Primary::Postprimary
