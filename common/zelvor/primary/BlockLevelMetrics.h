#pragma once

#include <cstdint>
#include <vector>

#include "common/zelvor/primary/FileHeader.h"
#include "common/zelvor/primary/Metric.h"
#include "common/zelvor/primary/MetricFieldName.h"
#include "common/zelvor/primary/RegionLabel.h"

namespace Zelvor::Primary {

// One ZMW's per-block metrics: the base caller's raw per-block integers,
// scaled into typed series, with the series derived from them, and the
// mapping from a label's pulse interval to the blocks it covers.
//
// GetMetricRegion caches its last answer, so one object must not be queried
// from two threads at once.
class BlockLevelMetrics
{
public:
    // `raw` holds one array per MetricFieldName value (MetricFieldName::count
    // of them), each with one integer per block, or empty where the run lacks
    // the field. Throws when an array that is converted has a different
    // number of blocks than the first non-empty one.
    BlockLevelMetrics(const std::vector<std::vector<int>>& raw, const FileHeader& header,
                      MetricFrequency frequency, bool internal);

    // The blocks covered by the label's pulse interval; a label without one
    // (pulseBegin and pulseEnd both 0) covers none.
    MetricRegion GetMetricRegion(const RegionLabel& label) const;
    // Every block.
    MetricRegion GetFullRegion() const;

    const SingleMetric& NumFrames() const { return numFrames_; }
    const SingleMetric& NumPulses() const { return numPulses_; }
    const SingleMetric& PulseWidth() const { return pulseWidth_; }
    const SingleMetric& BaseWidth() const { return baseWidth_; }
    const SingleMetric& NumSandwiches() const { return numSandwiches_; }
    const SingleMetric& NumHalfSandwiches() const { return numHalfSandwiches_; }
    const SingleMetric& NumPulseLabelStutters() const { return numPulseLabelStutters_; }
    const SingleMetric& PulseDetectionScore() const { return pulseDetectionScore_; }
    const SingleMetric& TraceAutocorr() const { return traceAutocorr_; }
    const FilterMetric& BaselineSD() const { return baselineSD_; }
    const FilterMetric& BaselineMean() const { return baselineMean_; }
    const FilterMetric& Angle() const { return angle_; }
    const FilterMetric& ChannelSNR() const { return channelSnr_; }
    const AnalogMetric& PkMax() const { return pkMax_; }
    const AnalogMetric& PkMid() const { return pkMid_; }
    const AnalogMetric& PkMidFrames() const { return pkMidFrames_; }
    const AnalogMetric& NumBasesByAnalog() const { return numBasesByAnalog_; }
    const AnalogMetric& PkzVar() const { return pkzVar_; }
    const AnalogMetric& BpzVar() const { return bpzVar_; }
    const SingleIntMetric& PixelChecksum() const { return pixelChecksum_; }
    const SingleIntMetric& DmeStatus() const { return dmeStatus_; }
    const SingleMetric& NumBases() const { return numBases_; }
    const SingleMetric& MinAnalogSNR() const { return minAnalogSnr_; }
    const SingleMetric& MinChannelSNR() const { return minChannelSnr_; }
    const SingleMetric& MaxPkMaxDelta() const { return maxPkMaxDelta_; }
    const SingleMetric& PkzVarMean() const { return pkzVarMean_; }
    const SingleMetric& BpzVarMean() const { return bpzVarMean_; }
    // Bases per minute per analog.
    const AnalogMetric& BaseRate() const { return baseRate_; }
    // Labels count pulses (true) or bases (false).
    bool Internal() const { return internal_; }

private:
    class FieldConverter;

    void ComputeChannelSeries(const std::vector<std::vector<int>>& raw, const FileHeader& header,
                              const FieldConverter& convert);
    void ComputeBlockSeries();
    // The block in which the pulse (or base) at `position` lies.
    uint64_t BlockOf(const std::vector<float>& counts, int32_t position) const;

    SingleMetric numFrames_;
    SingleMetric numPulses_;
    SingleMetric pulseWidth_;
    SingleMetric baseWidth_;
    SingleMetric numSandwiches_;
    SingleMetric numHalfSandwiches_;
    SingleMetric numPulseLabelStutters_;
    SingleMetric pulseDetectionScore_;
    SingleMetric traceAutocorr_;
    FilterMetric baselineSD_;
    FilterMetric baselineMean_;
    FilterMetric angle_;
    FilterMetric channelSnr_;
    AnalogMetric pkMax_;
    AnalogMetric pkMid_;
    AnalogMetric pkMidFrames_;
    AnalogMetric numBasesByAnalog_;
    AnalogMetric pkzVar_;
    AnalogMetric bpzVar_;
    SingleIntMetric pixelChecksum_;
    SingleIntMetric dmeStatus_;
    SingleMetric numBases_;
    SingleMetric minAnalogSnr_;
    SingleMetric minChannelSnr_;
    SingleMetric maxPkMaxDelta_;
    SingleMetric pkzVarMean_;
    SingleMetric bpzVarMean_;
    AnalogMetric baseRate_;
    bool internal_;

    MetricFrequency frequency_;
    float frameRate_ = 0.0f;
    uint64_t framesPerBlock_ = 0;

    mutable int32_t cachedPulseBegin_ = -1;
    mutable int32_t cachedPulseEnd_ = -1;
    mutable MetricRegion cachedRegion_;
};

}  // namespace Zelvor::Primary
