// The three region metric records share their per-series reductions, so
// their constructors live together here.

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "common/zelvor/primary/SaturatingCast.h"
#include "postprimary/bam/BaseMetrics.h"
#include "postprimary/bam/PulseMetrics.h"
#include "postprimary/bam/SignalMetrics.h"

namespace Zelvor::Primary::Postprimary {

namespace {

// Stands for "no value". Ordered comparisons with it are false, which the greater-than-zero guards
// below rely on.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// The blocks [begin, end) of a region that a series has; a region reaching
// past the series, or running backwards, is cut to what exists.
struct Blocks
{
    size_t begin;
    // One past the last block. BlocksOf() and PulsesOf() keep it at or above begin, so size()
    // cannot wrap.
    size_t end;
    size_t size() const { return end - begin; }
};

Blocks BlocksOf(const MetricRegion& region, size_t seriesSize)
{
    // begin is cut first because std::clamp needs a lower bound no higher than the upper one. In a
    // series of 10, a region of 8 to 20 becomes 8 to 10, and one of 5 to 3 becomes the empty 5 to
    // 5.
    const size_t begin = std::min<uint64_t>(region.begin, seriesSize);
    const size_t end = std::clamp<uint64_t>(region.end, begin, seriesSize);
    return Blocks{begin, end};
}

// The value at position size / 2 once ordered: the middle one, or the upper
// of the two middle ones. NaN when there is none.
template <typename T>
float UpperMedian(std::vector<T>& values)
{
    if (values.empty()) return nan;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    // This reorders the caller's vector, so callers pass one they built for the purpose. For 4, 1,
    // 3, 2 the middle position is 2 and the result is 3.
    std::nth_element(values.begin(), middle, values.end());
    return static_cast<float>(*middle);
}

// Upper median of a region's slice, leaving out the values `skip` rejects.
template <typename Skip>
float MedianWithout(const std::vector<float>& series, const MetricRegion& region, Skip skip)
{
    const Blocks blocks = BlocksOf(region, series.size());
    std::vector<float> kept;
    kept.reserve(blocks.size());
    for (size_t i = blocks.begin; i < blocks.end; ++i) {
        if (!skip(series[i])) kept.push_back(series[i]);
    }
    return UpperMedian(kept);
}

float MedianOfNonZero(const std::vector<float>& series, const MetricRegion& region)
{
    // Blocks at exactly 0 would pull the median towards 0. Negative values stay in, and a region
    // of nothing but zeros gives NaN.
    return MedianWithout(series, region, [](float v) { return v == 0.0f; });
}

// Single-channel runs fill angles with -1, which must not count.
float MedianOfNonNegative(const std::vector<float>& series, const MetricRegion& region)
{
    return MedianWithout(series, region, [](float v) { return v < 0.0f; });
}

FilterMetricData<float> ComputeBaseline(const MetricRegion& region, const BlockLevelMetrics& metrics)
{
    const auto& mean = metrics.BaselineMean().data;
    FilterMetricData<float> result;
    result.red = MedianOfNonZero(mean.red, region);
    result.green = MedianOfNonZero(mean.green, region);
    return result;
}

FilterMetricData<float> ComputeBaselineSD(const MetricRegion& region, const BlockLevelMetrics& metrics)
{
    const auto& sd = metrics.BaselineSD().data;
    FilterMetricData<float> result;
    result.red = MedianOfNonZero(sd.red, region);
    result.green = MedianOfNonZero(sd.green, region);
    return result;
}

float MeanOver(const std::vector<float>& series, const MetricRegion& region)
{
    const Blocks blocks = BlocksOf(region, series.size());
    float sum = 0.0f;
    for (size_t i = blocks.begin; i < blocks.end; ++i) sum += series[i];
    // No block is left out here, and a region without blocks divides 0 by 0, which gives NaN.
    return sum / static_cast<float>(blocks.size());
}

FilterMetricData<float> ComputeChannelSnr(const MetricRegion& region, const BlockLevelMetrics& metrics)
{
    const auto& snr = metrics.ChannelSNR().data;
    // Filled by position, green ahead of red; swapping the two would still compile and exchange
    // the channels.
    return FilterMetricData<float>{MeanOver(snr.green, region), MeanOver(snr.red, region)};
}

// Weighs a block's value by the frames behind it, so blocks with few frames count little. Values
// of 100 and 200 over 30 and 10 frames give 5000 / 40 = 125, not 150.
float FrameWeightedMean(const std::vector<float>& values, const std::vector<float>& frames,
                        const MetricRegion& region)
{
    const Blocks blocks = BlocksOf(region, std::min(values.size(), frames.size()));
    float sumW = 0.0f;
    float sumWV = 0.0f;
    for (size_t i = blocks.begin; i < blocks.end; ++i) {
        if (frames[i] > 0.0f) {
            sumW += frames[i];
            sumWV += frames[i] * values[i];
        }
    }
    // Without any positive weight sumWV is still 0, so the result is 0 and not NaN, and an SNR
    // made from it is 0 wherever the noise is positive.
    return sumW > 0.0f ? sumWV / sumW : sumWV;
}

AnalogMetricData<float> ComputePkMid(const MetricRegion& region, const BlockLevelMetrics& metrics)
{
    const auto& pkMid = metrics.PkMid().data;
    const auto& frames = metrics.PkMidFrames().data;
    return AnalogMetricData<float>{
        FrameWeightedMean(pkMid.A, frames.A, region), FrameWeightedMean(pkMid.C, frames.C, region),
        FrameWeightedMean(pkMid.T, frames.T, region), FrameWeightedMean(pkMid.G, frames.G, region)};
}

AnalogMetricData<float> ComputeAngles(const MetricRegion& region, const BlockLevelMetrics& metrics)
{
    const auto& angle = metrics.Angle().data;
    const float red = MedianOfNonNegative(angle.red, region);
    const float green = MedianOfNonNegative(angle.green, region);
    // The positions are A, C, T, G: A and C take the red channel and T and G the green one, the
    // same pairing as for the SNRs in SignalMetrics.
    return AnalogMetricData<float>{red, red, green, green};
}

// The mean over the label's blocks of the per-block ratio of a summed width
// to its count (blocks without events count as 0), in seconds.
float MeanWidth(const FileHeader& header, const MetricRegion& region, const std::vector<float>& widths,
                const std::vector<float>& counts)
{
    const Blocks blocks = BlocksOf(region, std::min(widths.size(), counts.size()));
    if (blocks.size() == 0) return 0.0f;
    // Averaging the blocks' ratios lets a sparse block weigh as much as a full one. Widths of 100
    // and 60 frames over 10 and 2 events give (10 + 30) / 2 = 20 frames, where total over total
    // would give 13.3.
    float sum = 0.0f;
    for (size_t i = blocks.begin; i < blocks.end; ++i)
        sum += counts[i] != 0.0f ? widths[i] / counts[i] : 0.0f;
    const float mean = sum / static_cast<float>(blocks.size());
    return static_cast<float>(mean / header.frameRateHz_);
}

float ComputePulseWidth(const RegionLabel& label, const FileHeader& header, const BlockLevelMetrics& metrics)
{
    return MeanWidth(header, metrics.GetMetricRegion(label), metrics.PulseWidth().data,
                     metrics.NumPulses().data);
}

float ComputeBaseWidth(const RegionLabel& label, const FileHeader& header, const BlockLevelMetrics& metrics)
{
    return MeanWidth(header, metrics.GetMetricRegion(label), metrics.BaseWidth().data,
                     metrics.NumBases().data);
}

// Events per second of movie over a region.
float RatePerSecond(const SingleMetric& counts, const MetricRegion& region)
{
    const float blockSeconds = counts.BlockSeconds();
    // The negated form also catches a NaN duration.
    if (!(blockSeconds > 0.0f)) return 0.0f;
    const Blocks blocks = BlocksOf(region, counts.data.size());
    float sum = 0.0f;
    for (size_t i = blocks.begin; i < blocks.end; ++i) sum += counts.data[i];
    // Counts of 30 and 50 in 20-second blocks give 40 / 20 = 2 events per second. A region without
    // blocks gives NaN here, where MeanWidth() gives 0.
    return sum / static_cast<float>(blocks.size()) / blockSeconds;
}

float ComputeBaseRate(const RegionLabel& label, const BlockLevelMetrics& metrics)
{
    return RatePerSecond(metrics.NumBases(), metrics.GetMetricRegion(label));
}

// The label's pulse interval, cut to the events that have durations.
Blocks PulsesOf(const RegionLabel& label, const EventData& events)
{
    const size_t available = std::min(events.Ipds().size(), events.IsBase().size());
    // Clamping as signed numbers turns a negative bound into 0 before it becomes an unsigned
    // index. The interval is in pulses; CountBases() uses the label's begin and end instead, as it
    // indexes the base calls.
    const size_t begin = std::clamp<int64_t>(label.pulseBegin, 0, static_cast<int64_t>(available));
    const size_t end =
        std::clamp<int64_t>(label.pulseEnd, static_cast<int64_t>(begin), static_cast<int64_t>(available));
    return Blocks{begin, end};
}

float ComputeIpd(const RegionLabel& label, const FileHeader& header, const EventData& events)
{
    const Blocks pulses = PulsesOf(label, events);
    std::vector<uint32_t> ipds;
    ipds.reserve(pulses.size());
    for (size_t p = pulses.begin; p < pulses.end; ++p) {
        if (events.IsBase()[p]) ipds.push_back(events.Ipds()[p]);
    }
    if (ipds.empty()) return nan;
    const double median = UpperMedian(ipds);
    // For exponentially distributed gaps the median is ln 2 times the mean, so the division
    // estimates a mean that a few long pauses hardly move. A median of 69 frames gives about 99.5
    // frames, or 0.995 s at 100 Hz.
    return static_cast<float>(median / std::log(2.0) / header.frameRateHz_);
}

// The share of the label's bases whose IPD exceeds 2.5 seconds of frames.
// The IPDs are compared in frames, the unit of the threshold.
float ComputePausiness(const RegionLabel& label, const FileHeader& header, const EventData& events)
{
    const int32_t hqLength = label.Length();
    // This also keeps a zero or negative length away from the division at the end.
    if (hqLength < 2) return 0.0f;
    // At 100 Hz the threshold is 250 frames: an IPD of 250 is no pause, one of 251 is.
    const auto threshold = static_cast<uint32_t>(SaturatingCast<int64_t>(header.frameRateHz_ * 2.5));
    const Blocks pulses = PulsesOf(label, events);
    uint64_t pauses = 0;
    for (size_t p = pulses.begin; p < pulses.end; ++p) {
        if (events.IsBase()[p] && events.Ipds()[p] > threshold) ++pauses;
    }
    return static_cast<float>(static_cast<double>(pauses) / hqLength);
}

}  // namespace

SignalMetrics::SignalMetrics(const MetricRegion& region, const BlockLevelMetrics& metrics)
    : baseline{ComputeBaseline(region, metrics)},
      baselineSD{ComputeBaselineSD(region, metrics)},
      channelSnr{ComputeChannelSnr(region, metrics)},
      pkMid{ComputePkMid(region, metrics)},
      angle{ComputeAngles(region, metrics)}
{
    // Zero noise, or the NaN that MedianOfNonZero() gives for a channel without usable blocks,
    // makes the SNR NaN instead of infinite.
    const auto ratio = [](float amplitude, float noise) { return noise > 0.0f ? amplitude / noise : nan; };
    snr.A = ratio(pkMid.A, baselineSD.red);
    snr.C = ratio(pkMid.C, baselineSD.red);
    snr.T = ratio(pkMid.T, baselineSD.green);
    snr.G = ratio(pkMid.G, baselineSD.green);
}

PulseMetrics::PulseMetrics(const FileHeader& header, const RegionLabel& label,
                           const BlockLevelMetrics& metrics)
    : pulseWidth{ComputePulseWidth(label, header, metrics)}
{
    const MetricRegion region = metrics.GetMetricRegion(label);
    pulseRate = RatePerSecond(metrics.NumPulses(), region);
    const auto& counts = metrics.NumPulses().data;
    const Blocks blocks = BlocksOf(region, counts.size());
    // The total returns to int32_t after each block, but the sums are made in float, which cannot
    // hold every whole number above 16,777,216, so larger totals may be inexact.
    for (size_t i = blocks.begin; i < blocks.end; ++i)
        numPulses = SaturatingCast<int32_t>(static_cast<float>(numPulses) + counts[i]);
}

AnalogMetricData<uint32_t> CountBases(const RegionLabel& label, const EventData& events)
{
    AnalogMetricData<uint32_t> counts;
    const auto& calls = events.BaseCalls();
    const size_t begin = std::clamp<int64_t>(label.begin, 0, static_cast<int64_t>(calls.size()));
    const size_t end =
        std::clamp<int64_t>(label.end, static_cast<int64_t>(begin), static_cast<int64_t>(calls.size()));
    for (size_t i = begin; i < end; ++i) {
        switch (calls[i]) {
            case 'A':
                ++counts.A;
                break;
            case 'C':
                ++counts.C;
                break;
            case 'T':
                ++counts.T;
                break;
            case 'G':
                ++counts.G;
                break;
            // Other letters are passed over, so the four counts may add up to less than the number
            // of calls in the interval.
            default:
                break;
        }
    }
    return counts;
}

BaseMetrics::BaseMetrics(const FileHeader& header, const RegionLabel& label, const BlockLevelMetrics& metrics,
                         const EventData& events)
    : baseWidth{ComputeBaseWidth(label, header, metrics)},
      baseRate{ComputeBaseRate(label, metrics)},
      ipd{ComputeIpd(label, header, events)}
{
    const int32_t hqLength = label.Length();
    // The time the polymerase needs for the label's bases: as many widths,
    // and one gap fewer.
    const double activeTime = (static_cast<double>(baseWidth) + ipd) * hqLength - ipd;
    // Ten bases 0.1 s wide with gaps of 0.3 s take 0.4 * 10 - 0.3 = 3.7 s, or 2.7 bases per
    // second. A label without bases has a NaN ipd; activeTime is then NaN, fails the comparison
    // and gives a rate of 0.
    localBaseRate = activeTime > 0.0 ? static_cast<float>(hqLength / activeTime) : 0.0f;
    hqRegionFraction = static_cast<float>(hqLength) / static_cast<float>(events.NumBases());
    pausiness = ComputePausiness(label, header, events);
    baseCounts = CountBases(label, events);
}

}  // namespace Zelvor::Primary::Postprimary
