#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bam/index/ZviRawBasicData.h"
#include "bam/record/RecordType.h"

namespace Zelvor::BAM {

class BamRecord;

// Makes the basic rows of the records of one BAM file, the same rows as
// ZviRawBasicData::MakeRow. What a row takes from the record's read group
// (its number, and the record type that decides the query range) is looked up
// in the header once per read group instead of once per record: indexing a
// whole file would otherwise copy a read group out of the header twice for
// every record. All records must share one header.
class ZviBasicRowMaker
{
public:
    // Fails as ZviRawBasicData::MakeRow fails.
    ZviBasicRow MakeRow(const BamRecord& record, int64_t virtualOffset);

private:
    struct ReadGroupFacts
    {
        int32_t rgId;
        RecordType type;
    };

    // By read group id; a file names a few read groups at most.
    std::vector<std::pair<std::string, ReadGroupFacts>> known_;
};

}  // namespace Zelvor::BAM
