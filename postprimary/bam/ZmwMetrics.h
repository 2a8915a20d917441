#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/zelvor/primary/BlockLevelMetrics.h"
#include "common/zelvor/primary/FileHeader.h"
#include "common/zelvor/primary/RegionLabel.h"
#include "postprimary/bam/BaseMetrics.h"
#include "postprimary/bam/EventData.h"
#include "postprimary/bam/InsertState.h"
#include "postprimary/bam/ProductivityInfo.h"
#include "postprimary/bam/PulseMetrics.h"
#include "postprimary/bam/SignalMetrics.h"
#include "postprimary/labelling/ControlMetrics.h"

namespace Zelvor::Primary::Postprimary {

// A metric group that exists only when it was computed.
template <typename T>
using ZVOptional = std::optional<T>;

// Subread lengths within the HQ region, the adapters cutting it.
struct SubreadMetrics
{
    SubreadMetrics() = default;
    // An HQ region shorter than 50 bases gives all zeros.
    SubreadMetrics(const RegionLabel& hq, std::vector<RegionLabel> adapters);

    // Of the subreads with an adapter on both sides.
    double meanInsertLength = 0.0;
    // Of all subreads, the partial ones at the ends of the HQ region included.
    double maxSubreadLength = 0.0;
    // Upper median of the subreads with an adapter on both sides.
    double medianInsertLength = 0.0;
    double insertReadQuality = 0.0;
};

// Facts of the polymerase read.
struct ReadMetrics
{
    ReadMetrics() = default;
    ReadMetrics(const FileHeader& header, const RegionLabel& hq, const EventData& events,
                const ProductivityInfo& productivity);

    uint32_t unitFeatures = 0;
    int32_t hqLength = 0;
    uint32_t readLength = 0;
    uint32_t zmwNumber = 0;
    bool internalMode = false;
    // 1.0 when every base is well represented in the HQ region: more than
    // 100 of each per hour of movie.
    float baseCompositionPass = 0.0f;
};

// Runs and pulses per insert state: a run is a stretch of events with one
// state. Each EXCLUDED_1 pulse is a run of its own and does not break the
// run around it.
struct ExcludedPulseMetrics
{
    ExcludedPulseMetrics() = default;
    explicit ExcludedPulseMetrics(const std::vector<InsertState>& states);

    std::array<uint32_t, 4> runCounts{};
    std::array<uint32_t, 4> pulseCounts{};
};

// The metrics record of one ZMW, built by the worker that labels it and
// handed with its result packets to the result writer.
class ZmwMetrics
{
public:
    // What the run driver builds for every ZMW: the classification and the
    // control verdict, with subread lengths when asked for; all else zero.
    ZmwMetrics(const RegionLabel& hq, const std::vector<RegionLabel>& adapters,
               const ProductivityInfo& productivity, const ControlMetrics& control,
               bool computeSubreadMetrics);
    // Everything, from the run's block metrics and the ZMW's event data; the
    // HQ-region groups only when the HQ region is not empty.
    ZmwMetrics(const FileHeader& header, const RegionLabel& hq, const std::vector<RegionLabel>& adapters,
               const BlockLevelMetrics& metrics, const EventData& events,
               const ProductivityInfo& productivity, const ControlMetrics& control);

    // Over the whole movie.
    const SignalMetrics& ZmwSignal() const { return zmwSignalMetrics_; }
    const ExcludedPulseMetrics& ExcludedPulses() const { return excludedPulseMetrics_; }
    const ReadMetrics& Read() const { return readMetrics_; }
    const ZVOptional<BaseMetrics>& HqBase() const { return hqBaseMetrics_; }
    const ZVOptional<PulseMetrics>& HqPulse() const { return hqPulseMetrics_; }
    const ZVOptional<SignalMetrics>& HqSignal() const { return hqSignalMetrics_; }
    const ZVOptional<SubreadMetrics>& Subreads() const { return subreadMetrics_; }
    const ProductivityInfo& Productivity() const { return productivityInfo_; }
    const ControlMetrics& Control() const { return controlMetrics_; }

private:
    SignalMetrics zmwSignalMetrics_;
    ExcludedPulseMetrics excludedPulseMetrics_;
    ReadMetrics readMetrics_;
    ZVOptional<BaseMetrics> hqBaseMetrics_;
    ZVOptional<PulseMetrics> hqPulseMetrics_;
    ZVOptional<SignalMetrics> hqSignalMetrics_;
    ZVOptional<SubreadMetrics> subreadMetrics_;
    ProductivityInfo productivityInfo_;
    ControlMetrics controlMetrics_;
};

}  // namespace Zelvor::Primary::Postprimary
