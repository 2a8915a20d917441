#pragma once

#include <cstdint>

#include <htslib/sam.h>

#include "bam/header/BamHeader.h"

namespace Zelvor::BAM {

// Where things lie in the uncompressed stream of a BAM file as htslib writes
// it, for writers that index their records before the blocks holding them
// exist.

// The bytes htslib writes for the header: magic, text length, text, reference
// count, and per reference the name length, the name with its NUL, the length.
// Throws "null header" for a header htslib cannot give the text of.
int64_t EncodedHeaderSize(const BamHeader& header);

// The bytes htslib writes for a record: its length, the fixed fields and the
// variable data without the padding NULs after the name. A CIGAR too long for
// the fixed fields moves into a CG tag behind a two-operation placeholder.
int64_t EncodedRecordSize(const bam1_t& record);

}  // namespace Zelvor::BAM
