#pragma once

#include <cstdint>
#include <string>

namespace Zelvor::Primary {

// One record of a FASTA or FASTQ file.
struct FastaEntry
{
    // The header's name: up to its first white space.
    std::string id;
    // Every line of the record joined, upper-cased.
    std::string sequence;
    // 0-based position of the record in its file.
    int32_t number = 0;
};

}  // namespace Zelvor::Primary
