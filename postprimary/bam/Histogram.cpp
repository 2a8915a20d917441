/*
 * Reduces the samples of a metric to summary statistics and equal-width bin counts, and prints
 * them as XML elements. The data constructor and the two factories only set up fields that tell
 * Bin how to choose the range: empty binCounts means a variable number of bins, a NaN minBinValue
 * an automatic range, anything else a fixed first edge. Bin replaces these markers with the
 * resolved range, so it must run only once per object. The stream operator then reads the finished
 * fields.
 */
#include "postprimary/bam/Histogram.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <boost/accumulators/accumulators.hpp>
#include <boost/accumulators/statistics/count.hpp>
#include <boost/accumulators/statistics/max.hpp>
#include <boost/accumulators/statistics/mean.hpp>
#include <boost/accumulators/statistics/min.hpp>
#include <boost/accumulators/statistics/stats.hpp>
#include <boost/accumulators/statistics/sum.hpp>
#include <boost/accumulators/statistics/variance.hpp>

#include "common/api/logging/ZVLogger.h"
#include "common/zelvor/primary/SaturatingCast.h"
#include "postprimary/bam/XmlEscape.h"

namespace Zelvor::Primary::Postprimary {

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr int32_t automaticBinCount = 30;
// Bins further than this many standard deviations from the median are not worth drawing.
constexpr float automaticRangeStds = 5.0f;
constexpr float outlierWarningFraction = 0.25f;

// NaN samples go last, so that they cannot land in the middle of the order
// and make the median or the percentile depend on where they happened to be.
bool NanLast(float a, float b)
{
    // Two NaNs compare as equivalent and a NaN follows every number, which gives std::sort the
    // strict weak ordering it requires; plain < on NaN would not.
    if (std::isnan(a)) return false;
    return std::isnan(b) || a < b;
}

// NaN marks a value that is unknown or does not apply, and comes out as 0, so a reader of the XML
// cannot tell it from a real zero.
void WriteFloatElement(std::ostream& out, const char* name, float value)
{
    out << '<' << name << '>';
    if (std::isnan(value))
        out << 0;
    else
        out << value;
    out << "</" << name << '>';
}

}  // namespace

// The NaN lower bound together with a non-empty binCounts selects the automatic range in Bin.
Histogram::Histogram(const std::vector<float>& data, const std::string& description)
    : minBinValue{NaN},
      maxBinValue{NaN},
      binCounts(automaticBinCount, 0),
      metricDescription{description}
{
    Bin(data);
}

Histogram::Histogram(const std::string& description, float width, float numBins)
    : binWidth{width},
      binCounts(SaturatingCast<std::size_t>(numBins), 0),
      metricDescription{description}
{
}

Histogram Histogram::FixedBinCount(const std::vector<float>& data, const std::string& description,
                                   float width, float firstEdge, double numBins)
{
    Histogram h;
    h.binWidth = width;
    h.minBinValue = firstEdge;
    // Bin works out the upper bound from the first edge, the width and the number of bins.
    h.maxBinValue = NaN;
    h.binCounts.assign(SaturatingCast<std::size_t>(numBins), 0);
    h.metricDescription = description;
    h.Bin(data);
    return h;
}

Histogram Histogram::VariableBinCount(const std::vector<float>& data, const std::string& description,
                                      float width, float cap)
{
    Histogram h;
    h.binWidth = width;
    // binCounts stays empty on purpose: that is what makes Bin size it from the data, with
    // maxBinValue serving as the cap.
    h.minBinValue = NaN;
    h.maxBinValue = cap;
    h.metricDescription = description;
    h.Bin(data);
    return h;
}

void Histogram::Bin(const std::vector<float>& data)
{
    namespace acc = boost::accumulators;

    const std::size_t n = data.size();
    sampleSize = n;
    // Without samples the statistics stay 0 and the range keeps its markers.
    if (n == 0) return;

    acc::accumulator_set<float, acc::stats<acc::tag::count, acc::tag::sum, acc::tag::mean, acc::tag::min,
                                           acc::tag::max, acc::tag::variance>>
        stats;
    for (const float v : data) stats(v);
    const float min = acc::min(stats);
    const float max = acc::max(stats);

    std::vector<float> sorted = data;
    std::sort(sorted.begin(), sorted.end(), NanLast);

    minOutlierValue = min;
    maxOutlierValue = max;
    sampleMean = acc::mean(stats);
    sampleMedian = sorted[n / 2];
    sampleStd = std::sqrt(acc::variance(stats));

    // For 100 samples the index is 95, the 96th smallest value; for one sample 0.95 is limited to
    // index 0. NaN samples count towards n and sit at the top of the order.
    const auto pct = static_cast<float>(0.95 * static_cast<double>(n));
    const float last = static_cast<float>(n - 1);
    const auto k = static_cast<std::size_t>(std::floor(std::max(0.0f, std::min(pct, last))));
    // Both bounds are rounded to single precision; the index must still fall inside.
    sample95thPct = sorted[std::min(k, n - 1)];

    if (binCounts.empty()) {
        // Variable bin count: from 0 up to the cap, or the largest sample when
        // that is smaller, rounded up to a whole bin.
        minBinValue = 0.0f;
        if (maxBinValue > max) {
            maxBinValue = max;
            minOutlierValue = NaN;
            maxOutlierValue = NaN;
        }
        // With width 0.5, cap 10 and a largest sample of 3.2, the bound becomes ceil(6.4) * 0.5 =
        // 3.5, giving 7 bins. With a largest sample of 12 the cap holds and gives 20 bins.
        maxBinValue = std::ceil(maxBinValue / binWidth) * binWidth;
        binCounts.resize(SaturatingCast<std::size_t>(maxBinValue / binWidth), 0);
    } else if (std::isnan(minBinValue)) {
        const float low = sampleMedian - automaticRangeStds * sampleStd;
        const float high = sampleMedian + automaticRangeStds * sampleStd;
        // std::max(min, NaN) would return min and hide an undefined spread, so NaN is passed on
        // and ends at the width check below. With median 10, deviation 2 and samples from 3 to 40,
        // the range is 3 to 20.
        minBinValue = std::isnan(low) ? NaN : std::max(min, low);
        maxBinValue = std::isnan(high) ? NaN : std::min(max, high);
        // One or two samples are not binned: the counts stay 0 although the range is set.
        if (n <= 2) {
            sampleMode = data.front();
            return;
        }
    } else {
        if (std::isnan(maxBinValue))
            maxBinValue = minBinValue + static_cast<float>(binCounts.size()) * binWidth;
        // The range includes its lower edge but not its upper one, hence >= here and a strict >
        // below: a largest sample equal to maxBinValue is an outlier.
        if (min >= minBinValue) minOutlierValue = NaN;
        if (maxBinValue > max) maxOutlierValue = NaN;
    }

    const std::size_t numBins = binCounts.size();
    binWidth = (maxBinValue - minBinValue) / static_cast<float>(numBins);
    // Written as a negation so that NaN is caught as well as 0. Identical samples in the automatic
    // range give width 0; a variable range whose largest sample is 0 has no bins and gives 0 / 0.
    // Going on would divide by that width.
    if (!(binWidth > 0.0f)) {
        sampleMode = data.front();
        binWidth = 0.0f;
        return;
    }

    uint64_t outliers = 0;
    for (const float v : data) {
        // NaN fails both comparisons and is therefore counted as an outlier.
        if (minBinValue <= v && v < maxBinValue) {
            // In single precision on purpose: a sample on a bin edge must land
            // in the bin that starts there, which double arithmetic on the
            // rounded width misses.
            const float position = (v - minBinValue) / binWidth;
            std::size_t i = SaturatingCast<uint32_t>(std::floor(position));
            // Rounding in the division can lift a sample just below maxBinValue to exactly
            // numBins; it belongs in the last bin.
            if (i == numBins) i = numBins - 1;
            if (i < numBins) ++binCounts[i];
        } else {
            ++outliers;
        }
    }

    const float outlierFraction = static_cast<float>(outliers) / static_cast<float>(n);
    if (outlierFraction >= outlierWarningFraction) {
        ZV_LOG(WARN) << "High outlier fraction: " << outlierFraction
                     << " detected for metric: " << metricDescription;
    }

    // max_element returns the first of equal counts. With minBinValue 0, width 0.5 and the fullest
    // bin at index 3, the mode is 1.75; if every sample is an outlier, it is the centre of the
    // first bin.
    const auto fullest = std::max_element(binCounts.begin(), binCounts.end());
    const auto fullestIndex = static_cast<float>(fullest - binCounts.begin());
    sampleMode = minBinValue + binWidth * (fullestIndex + 0.5f);
}

// The caller supplies the enclosing element. Numbers follow the precision already set on the
// stream, and the description is escaped because it is free text.
std::ostream& operator<<(std::ostream& out, const Histogram& h)
{
    out << "<ns:SampleSize>" << h.sampleSize << "</ns:SampleSize>";
    WriteFloatElement(out, "ns:SampleMean", h.sampleMean);
    WriteFloatElement(out, "ns:SampleMed", h.sampleMedian);
    WriteFloatElement(out, "ns:SampleMode", h.sampleMode);
    WriteFloatElement(out, "ns:SampleStd", h.sampleStd);
    WriteFloatElement(out, "ns:Sample95thPct", h.sample95thPct);
    out << "<ns:NumBins>" << h.binCounts.size() << "</ns:NumBins>";
    out << "<ns:BinCounts>";
    for (const int32_t count : h.binCounts) out << "<ns:BinCount>" << count << "</ns:BinCount>";
    out << "</ns:BinCounts>";
    WriteFloatElement(out, "ns:BinWidth", h.binWidth);
    WriteFloatElement(out, "ns:MinOutlierValue", h.minOutlierValue);
    WriteFloatElement(out, "ns:MinBinValue", h.minBinValue);
    WriteFloatElement(out, "ns:MaxBinValue", h.maxBinValue);
    WriteFloatElement(out, "ns:MaxOutlierValue", h.maxOutlierValue);
    out << "<ns:MetricDescription>";
    WriteEscapedXml(out, h.metricDescription);
    out << "</ns:MetricDescription>";
    return out;
}

}  // namespace Zelvor::Primary::Postprimary
