#pragma once

#include <cstdint>

#include "common/zelvor/primary/AnalogMetricData.h"
#include "common/zelvor/primary/BlockLevelMetrics.h"
#include "common/zelvor/primary/Metric.h"
#include "common/zelvor/primary/RegionLabel.h"
#include "common/zelvor/primary/VectorView.h"
#include "postprimary/bam/ProductivityInfo.h"

namespace Zelvor::Primary {
class ChipLayout;
}

namespace Zelvor::Primary::Postprimary {

// The productivity rules: the plain P1 test every ZMW gets, and the full
// classification from a ZMW's block metrics where the run has them. All
// tests read the per-analog base rate (bases per minute per block).
//
// Holds only its settings, so any number of threads may use one object; a
// BlockLevelMetrics, though, must be classified by one thread at a time.
class ProductivityMetrics
{
public:
    // minSnr: the lowest analog SNR a ZMW needs for a read accuracy of 0.8.
    // windowMinutes: the start window of the movie the sequencing test looks
    // at; 0 for the whole movie. minSequencingMinutes: how many minutes of
    // blocks may fall below the base-rate threshold and still pass; 0 for
    // none.
    ProductivityMetrics(double minSnr, uint32_t windowMinutes, uint32_t minSequencingMinutes);

    // An HQ region longer than 50 bases and a read accuracy of at least 0.8.
    static bool IsP1(const RegionLabel& hq, float readAccuracy);
    // Whether the hole number's unit cell (x in the high 16 bits, y in the
    // low ones) is a sequencing cell.
    static bool IsSequencingZmw(const ChipLayout& layout, uint64_t holeNumber);
    // Whether more than nOutlier blocks of the views have every analog at 11.25
    // bases per minute or more. False, with an error logged, when nOutlier
    // leaves no block to test.
    static bool IsSequencingInRegion(const AnalogMetricData<VectorView<float>>& baseRates, uint64_t nOutlier);

    // The full classification, with the sequencing flag from the chip layout.
    ProductivityInfo ComputeProductivityInfo(const ChipLayout& layout, uint64_t holeNumber,
                                             const RegionLabel& hq, const BlockLevelMetrics& metrics) const;
    // The full classification, with the sequencing flag given.
    ProductivityInfo ComputeProductivityInfo(const RegionLabel& hq, const BlockLevelMetrics& metrics,
                                             bool isSequencing) const;

    ReadTypeClass ReadType(const RegionLabel& hq, const BlockLevelMetrics& metrics) const;
    ProductivityClass Productivity(const RegionLabel& hq, const BlockLevelMetrics& metrics,
                                   float readAccuracy) const;
    LoadingClass Loading(ReadTypeClass readType) const;
    // Whether the start window of the base rates shows no sequencing.
    bool IsEmpty(const AnalogMetric& baseRate) const;

private:
    // The sequencing test over the movie's start window.
    bool StartWindowIsSequencing(const AnalogMetric& baseRate) const;

    double minSnr_;
    uint32_t windowMinutes_;
    uint32_t minSequencingMinutes_;
};

}  // namespace Zelvor::Primary::Postprimary
