/*
 * Classifies a ZMW by productivity, read type and loading, from its HQ region and its per-block
 * metrics. ComputeProductivityInfo() drives the work: it derives SignalMetrics for the HQ blocks,
 * turns the lowest analog SNR into a read accuracy for Productivity(), and passes the result of
 * ReadType() on to Loading(). Productivity() and ReadType() share one test of the movie's start
 * window, so P0 goes with EMPTY and P2 never does. A ZMW that is not a sequencing cell skips all
 * this and comes back as UNDEFINED.
 */
#include "postprimary/bam/ProductivityMetrics.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/api/logging/ZVLogger.h"
#include "common/zelvor/primary/ChipLayout.h"
#include "common/zelvor/primary/SaturatingCast.h"
#include "postprimary/bam/SignalMetrics.h"

namespace Zelvor::Primary::Postprimary {

namespace {

// Bases per minute every analog needs for a block to count as sequencing.
constexpr double minBaseRate = 11.25;
// HQ regions of this many bases or fewer tell nothing about the read type.
constexpr int32_t minHqLength = 50;

// The blocks [begin, end) of each analog's base rate.
AnalogMetricData<VectorView<float>> ViewOf(const AnalogMetric& baseRate, uint64_t begin, uint64_t end)
{
    const auto& d = baseRate.data;
    const auto view = [begin, end](const std::vector<float>& values) {
        const uint64_t last = std::min<uint64_t>(end, values.size());
        // The end is cut first, then begin to that end, so a view never runs backwards: blocks 10
        // to 12 of a series of 8 become the empty view 8 to 8.
        return VectorView<float>{values, std::min(begin, last), last};
    };
    return AnalogMetricData<VectorView<float>>{view(d.A), view(d.C), view(d.T), view(d.G)};
}

}  // namespace

ProductivityMetrics::ProductivityMetrics(double minSnr, uint32_t windowMinutes, uint32_t minSequencingMinutes)
    : minSnr_{minSnr}, windowMinutes_{windowMinutes}, minSequencingMinutes_{minSequencingMinutes}
{
}

bool ProductivityMetrics::IsP1(const RegionLabel& hq, float readAccuracy)
{
    // 0.8f widens to about 0.80000001, so the accuracy set in ComputeProductivityInfo() passes
    // against the double 0.8. A region of 50 bases fails, one of 51 passes.
    return hq.Length() > minHqLength && static_cast<double>(readAccuracy) >= 0.8;
}

bool ProductivityMetrics::IsSequencingZmw(const ChipLayout& layout, uint64_t holeNumber)
{
    // Hole number 4194370 is 64 * 65536 + 66, so x is 64 and y is 66.
    return layout.IsSequencing(static_cast<uint16_t>(holeNumber >> 16), static_cast<uint16_t>(holeNumber & 0xFFFF));
}

bool ProductivityMetrics::IsSequencingInRegion(const AnalogMetricData<VectorView<float>>& baseRates,
                                               uint64_t nOutlier)
{
    // The views come as one per analog of equal size; a shorter one limits.
    const uint64_t n =
        std::min({baseRates.A.size(), baseRates.C.size(), baseRates.T.size(), baseRates.G.size()});
    // An empty slice is an ordinary input and has to return before the next check, which would log
    // it as an error.
    if (n == 0) return false;
    if (n <= nOutlier) {
        ZV_LOG(ERROR) << "nOutlier too large "
                      << ": size=" << n << ", nOutlier=" << nOutlier;
        return false;
    }

    std::vector<double> slowest;
    slowest.reserve(n);
    for (uint64_t i = 0; i < n; ++i) {
        const float a = baseRates.A[i];
        const float c = baseRates.C[i];
        const float t = baseRates.T[i];
        const float g = baseRates.G[i];
        const float red = a > c ? c : a;
        const float green = t < g ? t : g;
        slowest.push_back(green < red ? green : red);
    }
    // The (nOutlier + 1)-th fastest block decides.
    const auto k = slowest.begin() + static_cast<std::ptrdiff_t>(n - 1 - nOutlier);
    // Position k alone needs its sorted value. With n = 10 and nOutlier = 2, k is 7, and a pass
    // there means the three fastest blocks, 7 to 9 in ascending order, all reach the threshold.
    std::nth_element(slowest.begin(), k, slowest.end());
    return *k >= minBaseRate;
}

bool ProductivityMetrics::StartWindowIsSequencing(const AnalogMetric& baseRate) const
{
    // 2400 frames per block at 80 frames per second make a block of 0.5 minutes. A 5-minute window
    // is then 10 blocks, and minSequencingMinutes_ = 1 gives nOutlier = 2, so three of the ten
    // must be fast enough.
    const float blockMinutes = static_cast<float>(baseRate.framesPerBlock) / baseRate.frameRate / 60.0f;
    uint64_t numBlocks = baseRate.data.A.size();
    if (windowMinutes_ > 0) {
        numBlocks =
            std::min(numBlocks,
                     SaturatingCast<uint64_t>(std::ceil(static_cast<float>(windowMinutes_) / blockMinutes)));
    }
    uint64_t nOutlier = 0;
    if (minSequencingMinutes_ > 0) {
        const auto allowance =
            SaturatingCast<uint64_t>(std::round(static_cast<float>(minSequencingMinutes_) / blockMinutes));
        // The cap turns a large allowance into the demand that all blocks pass, instead of a
        // failure as too large. With no blocks the subtraction wraps, but IsSequencingInRegion()
        // returns false for empty views before it looks at nOutlier.
        nOutlier = std::min(numBlocks - 1, allowance);
    }
    return IsSequencingInRegion(ViewOf(baseRate, 0, numBlocks), nOutlier);
}

bool ProductivityMetrics::IsEmpty(const AnalogMetric& baseRate) const
{
    return !StartWindowIsSequencing(baseRate);
}

ReadTypeClass ProductivityMetrics::ReadType(const RegionLabel& hq, const BlockLevelMetrics& metrics) const
{
    const AnalogMetric& baseRate = metrics.BaseRate();
    if (!StartWindowIsSequencing(baseRate)) return ReadTypeClass::EMPTY;
    if (hq.Length() <= minHqLength) return ReadTypeClass::INDETERMINATE;

    const MetricRegion region = metrics.GetMetricRegion(hq);
    const uint64_t numBlocks = baseRate.data.A.size();
    // Cut to the existing blocks, so that the slices before and after the region stay in range.
    const uint64_t begin = std::min(region.begin, numBlocks);
    const uint64_t end = std::clamp(region.end, begin, numBlocks);
    // With nOutlier = 0 a single fast block outside the region counts as activity there.
    const bool beforeSequencing = begin > 0 && IsSequencingInRegion(ViewOf(baseRate, 0, begin), 0);
    const bool afterSequencing =
        end != numBlocks && IsSequencingInRegion(ViewOf(baseRate, end, numBlocks), 0);

    if (begin == 0) return afterSequencing ? ReadTypeClass::PARTIALHQREAD1 : ReadTypeClass::FULLHQREAD0;
    // Activity before the region decides by itself, whatever comes after it; this is the one type
    // that Loading() turns into MULTI.
    if (beforeSequencing) return ReadTypeClass::PARTIALHQREAD0;
    return afterSequencing ? ReadTypeClass::PARTIALHQREAD2 : ReadTypeClass::FULLHQREAD1;
}

ProductivityClass ProductivityMetrics::Productivity(const RegionLabel& hq, const BlockLevelMetrics& metrics,
                                                    float readAccuracy) const
{
    // P1 is settled without the start window, so a P1 ZMW can still have the read type EMPTY.
    if (IsP1(hq, readAccuracy)) return ProductivityClass::P1;
    return StartWindowIsSequencing(metrics.BaseRate()) ? ProductivityClass::P2 : ProductivityClass::P0;
}

LoadingClass ProductivityMetrics::Loading(ReadTypeClass readType) const
{
    switch (readType) {
        case ReadTypeClass::EMPTY:
            return LoadingClass::EMPTY;
        case ReadTypeClass::FULLHQREAD0:
        case ReadTypeClass::FULLHQREAD1:
        case ReadTypeClass::PARTIALHQREAD1:
        case ReadTypeClass::PARTIALHQREAD2:
            return LoadingClass::SINGLE;
        case ReadTypeClass::PARTIALHQREAD0:
            return LoadingClass::MULTI;
        default:
            return LoadingClass::INDETERMINATE;
    }
}

ProductivityInfo ProductivityMetrics::ComputeProductivityInfo(const ChipLayout& layout, uint64_t holeNumber,
                                                              const RegionLabel& hq,
                                                              const BlockLevelMetrics& metrics) const
{
    return ComputeProductivityInfo(hq, metrics, IsSequencingZmw(layout, holeNumber));
}

ProductivityInfo ProductivityMetrics::ComputeProductivityInfo(const RegionLabel& hq,
                                                              const BlockLevelMetrics& metrics,
                                                              bool isSequencing) const
{
    ProductivityInfo info;
    info.isSequencing = isSequencing;
    if (!isSequencing) {
        info.readAccuracy = 0.0f;
        info.productivity = ProductivityClass::UNDEFINED;
        info.readType = ReadTypeClass::UNDEFINED;
        info.loading = LoadingClass::UNDEFINED;
        return info;
    }

    const SignalMetrics signal{metrics.GetMetricRegion(hq), metrics};
    info.snr = signal.snr;
    float lowestSnr = signal.snr.T;
    for (const float snr : {signal.snr.G, signal.snr.C, signal.snr.A})
        lowestSnr = lowestSnr < snr ? lowestSnr : snr;
    const double lowest = lowestSnr;

    // A NaN lowest SNR fails this comparison as well and gives 0, which rules out P1.
    info.readAccuracy = lowest >= minSnr_ ? 0.8f : 0.0f;
    info.productivity = Productivity(hq, metrics, info.readAccuracy);
    info.readType = ReadType(hq, metrics);
    info.loading = Loading(info.readType);
    // Otherwise both flags keep their defaults. With minSnr_ = 3, a lowest SNR of 2 sets the first
    // flag alone and one of -1 sets both.
    if (info.productivity == ProductivityClass::P2 && hq.Length() > 0 && !std::isnan(lowest)) {
        info.failedSnrFilter = minSnr_ > lowest;
        info.failedDme = lowest < 0.0;
    }
    return info;
}

}  // namespace Zelvor::Primary::Postprimary
