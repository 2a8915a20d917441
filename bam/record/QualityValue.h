#pragma once

#include <cstdint>

namespace Zelvor::BAM {

// A Phred quality value. Anything above 93 is stored as 93: it is the last
// value FASTQ text can carry ('~').
class QualityValue
{
public:
    static constexpr uint8_t MAX = 93;

    constexpr QualityValue(uint8_t value = 0) : value_{value < MAX ? value : MAX} {}

    constexpr operator uint8_t() const { return value_; }

    // The FASTQ character of the value.
    constexpr char Fastq() const { return static_cast<char>(value_ + 33); }

private:
    uint8_t value_;
};

}  // namespace Zelvor::BAM
