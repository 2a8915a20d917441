#pragma once

#include <cstdint>
#include <vector>

#include "common/zelvor/primary/AnalogMetricData.h"
#include "common/zelvor/primary/FilterMetricData.h"

namespace Zelvor::Primary::Postprimary {

// One float per contributing ZMW in each series, in the order the ZMWs were
// written. Which ZMWs contribute to which series is ChipStats::AddData's
// business; the chip statistics document reads the series directly.
struct ChipMetricsCollection
{
    using Series = std::vector<float>;
    using AnalogSeries = AnalogMetricData<Series>;
    using FilterSeries = FilterMetricData<Series>;

    // Room for expectedZmws values in every series, so that a whole chip is
    // gathered without regrowing.
    explicit ChipMetricsCollection(uint64_t expectedZmws = 0);

    AnalogSeries hqPkmid;
    AnalogSeries angleEstimate;
    AnalogSeries snr;
    AnalogSeries hqSnr;
    AnalogSeries numBasesByAnalog;
    // A and C hold the red channel's values, G and T the green one's.
    AnalogSeries baselineSd;
    AnalogSeries baselineLevel;
    FilterSeries sequencingBaseline;
    FilterSeries scatteringMetrologyBaseline;
    Series pulseWidth;
    Series baseWidth;
    Series hqReadLength;
    Series insertReadLength;
    Series numUnfilteredBases;
    Series controlReadLength;
    // Nothing fills it yet; the document leaves it out while it is empty.
    Series readScore;
    Series controlReadScore;
    Series readAccuracy;
    Series insertReadQuality;
    Series pulseRate;
    Series baseRate;
    Series localBaseRate;
    Series baseIpd;
    Series hqBaseFraction;
    Series isSequencing;
    Series failedSnr;
    Series failedDme;
    Series internalMode;
    Series medianInsertLength;
    Series productivity;
    Series loading;
    Series readType;
    Series isRead;
    Series pausiness;
};

}  // namespace Zelvor::Primary::Postprimary
