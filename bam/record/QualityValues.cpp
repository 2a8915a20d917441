/*
 * Converts between FASTQ quality text and quality values, one character each.
 */
#include "bam/record/QualityValues.h"

#include <cstdint>

namespace Zelvor::BAM {

QualityValues QualityValues::FromFastq(const std::string& fastq)
{
    QualityValues values;
    values.reserve(fastq.size());
    // 'I' (73) gives 40; a space (32) wraps to 255 and is stored as 93.
    for (const char c : fastq) values.emplace_back(static_cast<uint8_t>(static_cast<uint8_t>(c) - 33));
    return values;
}

std::string QualityValues::Fastq() const
{
    std::string text;
    text.reserve(size());
    for (const auto qv : *this) text += qv.Fastq();
    return text;
}

}  // namespace Zelvor::BAM
