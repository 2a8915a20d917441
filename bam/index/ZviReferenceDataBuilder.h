#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include <htslib/bgzf.h>

#include "bam/index/ZviReferenceEntry.h"

namespace Zelvor::BAM {

// Collects the rows of each reference while records arrive. It accepts each
// reference's records together, in non-decreasing reference start, the
// references in any order and all unmapped records at the end; any other order
// makes AddRecord return false, and the index then gets no reference section.
class ZviReferenceDataBuilder
{
public:
    // One unset entry per reference, and one for the unmapped records.
    explicit ZviReferenceDataBuilder(size_t numReferenceSequences);

    // Adds the record at the given row. False when the records are not
    // grouped by reference; std::out_of_range for a reference id the header
    // does not list. Nothing changes when it throws.
    bool AddRecord(int32_t referenceId, int32_t referenceStart, uint32_t rowNumber);

    // The entries in increasing reference id, so the unmapped entry last.
    std::vector<ZviReferenceEntry> Result() const;

    // The entry count, then each entry's three fields, little-endian.
    void WriteData(BGZF* fp) const;

private:
    int32_t lastRefId_ = -1;
    int32_t lastPosition_ = -1;
    std::map<uint32_t, ZviReferenceEntry> entries_;
};

}  // namespace Zelvor::BAM
