#pragma once

#include <cstdint>

#include "common/zelvor/primary/AnalogMetricData.h"
#include "common/zelvor/primary/BlockLevelMetrics.h"
#include "common/zelvor/primary/FileHeader.h"
#include "common/zelvor/primary/RegionLabel.h"
#include "postprimary/bam/EventData.h"

namespace Zelvor::Primary::Postprimary {

// Base width, rates, IPD, pausiness and base composition of one ZMW over a
// label (normally its HQ region), from its block metrics and event data.
struct BaseMetrics
{
    BaseMetrics() = default;
    BaseMetrics(const FileHeader& header, const RegionLabel& label, const BlockLevelMetrics& metrics,
                const EventData& events);

    // Seconds.
    float baseWidth = 0.0f;
    // Bases per second of movie.
    float baseRate = 0.0f;
    // Bases per second of polymerase activity.
    float localBaseRate = 0.0f;
    // Median IPD of the label's bases, seconds.
    float ipd = 0.0f;
    // Label length over the number of bases of the whole read.
    float hqRegionFraction = 0.0f;
    // Share of the label's bases that follow a pause of more than 2.5 s.
    float pausiness = 0.0f;
    // Counts of A, C, T and G among the label's bases.
    AnalogMetricData<uint32_t> baseCounts;
};

// The numbers of A, C, T and G among the bases [label.begin, label.end) of
// the read; a label reaching past the read counts what lies inside it.
AnalogMetricData<uint32_t> CountBases(const RegionLabel& label, const EventData& events);

}  // namespace Zelvor::Primary::Postprimary
