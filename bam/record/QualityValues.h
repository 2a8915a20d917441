#pragma once

#include <string>
#include <vector>

#include "bam/record/QualityValue.h"

namespace Zelvor::BAM {

class QualityValues : public std::vector<QualityValue>
{
public:
    using std::vector<QualityValue>::vector;

    QualityValues() = default;
    QualityValues(const_iterator first, const_iterator last) : std::vector<QualityValue>(first, last) {}

    // Each character's code minus 33, taken as an 8-bit value and capped.
    static QualityValues FromFastq(const std::string& fastq);

    // One character per value: the value plus 33.
    std::string Fastq() const;
};

}  // namespace Zelvor::BAM
