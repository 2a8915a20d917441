#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace Zelvor::Primary::Postprimary {

// Distribution of one per-ZMW metric over a chip: summary statistics,
// equal-width bins, the values that fell outside them and the fullest bin.
// Configured, binned once and written once as the child elements of a
// distribution element of the chip statistics document.
class Histogram
{
public:
    // Bin range from the data: the median +- 5 standard deviations, clamped
    // to the smallest and largest sample, in 30 bins. Bins at once.
    Histogram(const std::vector<float>& data, const std::string& description);
    // A placeholder for a distribution that has no samples: the given width
    // and as many empty bins as the integer part of numBins; never binned.
    Histogram(const std::string& description, float binWidth, float numBins);

    // numBins bins of the given width from firstEdge upward. Bins at once.
    static Histogram FixedBinCount(const std::vector<float>& data, const std::string& description,
                                   float binWidth, float firstEdge, double numBins);
    // Bins of the given width from 0 up to the largest sample, but never past
    // the bin edge at or above cap. Bins at once.
    static Histogram VariableBinCount(const std::vector<float>& data, const std::string& description,
                                      float binWidth, float cap);

    // Fills the statistics, the range and the counts; warns when a quarter
    // of the samples or more fall outside the bins.
    void Bin(const std::vector<float>& data);

    uint64_t sampleSize = 0;
    float binWidth = 0.0f;
    // NaN when no sample lies below (at or above) the bin range.
    float minOutlierValue = 0.0f;
    float maxOutlierValue = 0.0f;
    // NaN until known.
    float minBinValue = 0.0f;
    float maxBinValue = 0.0f;
    float sampleMean = 0.0f;
    // Upper middle element for an even sample count.
    float sampleMedian = 0.0f;
    float sample95thPct = 0.0f;
    // Population standard deviation.
    float sampleStd = 0.0f;
    // Centre of the first fullest bin; the first sample when nothing could be binned.
    float sampleMode = 0.0f;
    std::vector<int32_t> binCounts;
    std::string metricDescription;

private:
    Histogram() = default;
};

// The child elements of a distribution, on one line.
std::ostream& operator<<(std::ostream& out, const Histogram& histogram);

}  // namespace Zelvor::Primary::Postprimary
