#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace Zelvor::Primary::Postprimary {

// Counts of a class-valued metric (productivity, loading, read type): each
// sample is the index of its label. Classes past the last label (the
// undefined class 255 among them) count in the last bin.
class DiscreteHistogram
{
public:
    // Bins at once. labels must not be empty.
    DiscreteHistogram(const std::vector<float>& data, const std::vector<std::string>& labels,
                      const std::string& description);

    // Adds the samples to the counts; a negative or NaN sample is dropped with a warning.
    void Bin(const std::vector<float>& data);

    std::vector<int32_t> binCounts;
    std::vector<std::string> binLabels;
    std::string metricDescription;
};

// The child elements of a class distribution, on one line.
std::ostream& operator<<(std::ostream& out, const DiscreteHistogram& histogram);

}  // namespace Zelvor::Primary::Postprimary
