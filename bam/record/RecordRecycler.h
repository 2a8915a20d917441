#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "bam/record/BamRecord.h"

namespace Zelvor::BAM {

// Records whose use has ended, kept for a reader to read the next records
// into. A record read into one of them reuses its data block, its tag map and
// its other parts, so reading allocates nothing once enough have come back.
// That matters when records are read on one thread and die on others: every
// block freed on another thread makes the reading thread's next allocation a
// slow one, taken under a lock the other threads contend for.
//
// Bounded in records and in the bytes of their data blocks; what does not
// fit is left to the caller. A record whose block is larger than
// `maxRecordBytes` (one of a read of some hundred kb) is not kept either:
// read into, it would keep that size for whatever small record comes next.
// Safe for concurrent use.
class RecordRecycler
{
public:
    RecordRecycler(size_t maxRecords, size_t maxBytes, size_t maxRecordBytes);

    RecordRecycler(const RecordRecycler&) = delete;
    RecordRecycler& operator=(const RecordRecycler&) = delete;

    // Moves in the records nothing else refers to, while the limits allow.
    // Records shared with another record, and those over the limits, stay
    // in `records`; those moved in are left empty there.
    void Give(std::vector<BamRecord>& records);

    // A record kept here, or a new one. Its contents are whatever it held:
    // the caller reads a record into it.
    BamRecord Take();

    size_t KeptRecords() const;
    size_t KeptBytes() const;

private:
    size_t maxRecords_;
    size_t maxBytes_;
    size_t maxRecordBytes_;
    mutable std::mutex mutex_;
    std::vector<BamRecord> kept_;
    size_t keptBytes_ = 0;
};

}  // namespace Zelvor::BAM
