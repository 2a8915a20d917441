/*
 * Reserves memory for every series of the chip statistics before the first ZMW is added. Only
 * capacity changes: the series stay empty, and one that gets fewer values than expected just
 * leaves room unused.
 */
#include "postprimary/bam/ChipMetricsCollection.h"

namespace Zelvor::Primary::Postprimary {

ChipMetricsCollection::ChipMetricsCollection(uint64_t expectedZmws)
{
    // With 4-byte floats the 57 series take 228 bytes per expected ZMW, about 228 MB for a
    // million.
    const auto reserve = [expectedZmws](Series& s) { s.reserve(expectedZmws); };
    for (AnalogSeries* group : {&hqPkmid, &angleEstimate, &snr, &hqSnr, &numBasesByAnalog, &baselineSd,
                                &baselineLevel}) {
        reserve(group->A);
        reserve(group->C);
        reserve(group->T);
        reserve(group->G);
    }
    for (FilterSeries* group : {&sequencingBaseline, &scatteringMetrologyBaseline}) {
        reserve(group->green);
        reserve(group->red);
    }
    // A series added to the struct must be listed here too, or it regrows while filling.
    for (Series* single :
         {&pulseWidth, &baseWidth, &hqReadLength, &insertReadLength, &numUnfilteredBases, &controlReadLength,
          &readScore, &controlReadScore, &readAccuracy, &insertReadQuality, &pulseRate, &baseRate,
          &localBaseRate, &baseIpd, &hqBaseFraction, &isSequencing, &failedSnr, &failedDme, &internalMode,
          &medianInsertLength, &productivity, &loading, &readType, &isRead, &pausiness}) {
        reserve(*single);
    }
}

}  // namespace Zelvor::Primary::Postprimary
