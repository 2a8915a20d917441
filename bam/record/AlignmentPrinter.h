#pragma once

#include <string>

#include "bam/file/IndexedFastaReader.h"
#include "bam/record/BamRecord.h"
#include "bam/record/Orientation.h"

namespace Zelvor::BAM {

// Renders a mapped record against its reference for a terminal: a short
// header (read, reference, read length, concordance), then the alignment in
// blocks of 40 columns with the reference, a marker line and the read, and
// ANSI bold red for mismatching read bases and every tenth reference position.
class AlignmentPrinter
{
public:
    // Keeps a copy of the reader, with a file handle of its own.
    explicit AlignmentPrinter(const IndexedFastaReader& reader);

    // The text is only returned, so a failure prints nothing. Throws "Sequence
    // and reference parts are of different size" when the gapped read and
    // reference do not line up.
    std::string Print(const BamRecord& record, Orientation orientation);

private:
    IndexedFastaReader reader_;
};

}  // namespace Zelvor::BAM
