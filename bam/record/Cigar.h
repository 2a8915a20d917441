#pragma once

#include <string>
#include <vector>

#include "bam/record/CigarOperation.h"

namespace Zelvor::BAM {

// An alignment as a list of operations; empty for an unaligned record.
class Cigar : public std::vector<CigarOperation>
{
public:
    using std::vector<CigarOperation>::vector;

    Cigar() = default;

    // SAM CIGAR text. Digits after the last letter are ignored; a letter
    // without a length before it fails in std::stoul.
    explicit Cigar(const std::string& cigarText);

    std::string ToStdString() const;
};

// Whether the linked htslib stores CIGARs of more than 65535 operations itself.
bool DoesHtslibSupportLongCigar();

// The same decision for a given htslib version text ("1.16", "1.9-5-gabc").
bool DoesHtslibVersionSupportLongCigar(const std::string& version);

}  // namespace Zelvor::BAM
