/*
 * Counts class values per label and prints the counts and labels as XML child elements. The
 * constructor sizes one zeroed count per label and bins the data; further Bin calls add to the
 * same counts.
 */
#include "postprimary/bam/DiscreteHistogram.h"

#include <cmath>

#include "common/api/logging/ZVLogger.h"
#include "postprimary/bam/XmlEscape.h"

namespace Zelvor::Primary::Postprimary {

DiscreteHistogram::DiscreteHistogram(const std::vector<float>& data, const std::vector<std::string>& labels,
                                     const std::string& description)
    : binCounts(labels.size(), 0), binLabels{labels}, metricDescription{description}
{
    Bin(data);
}

void DiscreteHistogram::Bin(const std::vector<float>& data)
{
    const auto numLabels = static_cast<float>(binLabels.size());
    for (const float v : data) {
        // The cast drops the fraction, so with four labels 1.0 and 1.9 both count in bin 1, while
        // 4.0 goes to the last bin, 3.
        if (v >= 0.0f && v < numLabels) {
            ++binCounts[static_cast<std::size_t>(v)];
        } else if (v >= numLabels) {
            ++binCounts.back();
        } else {
            ZV_LOG(WARN) << metricDescription << " negative bin label specified: " << v;
        }
    }
}

// Writes no enclosing element; the caller supplies it. Counts and labels are matched by position
// only.
std::ostream& operator<<(std::ostream& out, const DiscreteHistogram& h)
{
    out << "<ns:NumBins>" << h.binCounts.size() << "</ns:NumBins>";
    out << "<ns:BinCounts>";
    for (const int32_t count : h.binCounts) out << "<ns:BinCount>" << count << "</ns:BinCount>";
    out << "</ns:BinCounts>";
    out << "<ns:MetricDescription>";
    WriteEscapedXml(out, h.metricDescription);
    out << "</ns:MetricDescription>";
    out << "<ns:BinLabels>";
    for (const auto& label : h.binLabels) {
        out << "<ns:BinLabel>";
        WriteEscapedXml(out, label);
        out << "</ns:BinLabel>";
    }
    out << "</ns:BinLabels>";
    return out;
}

}  // namespace Zelvor::Primary::Postprimary
