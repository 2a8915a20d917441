#pragma once

#include <cstdint>
#include <vector>

namespace Zelvor::BAM {

// The rows [beginRow, endRow) of an index that hold the records aligned to one
// reference sequence.
struct ZviReferenceEntry
{
    // Row fields of a reference that has no records.
    static constexpr uint32_t UNSET_ROW = 0xFFFFFFFF;
    // Reference id of the entry that covers the unmapped records.
    static constexpr uint32_t UNMAPPED_ID = 0xFFFFFFFF;

    ZviReferenceEntry() = default;
    explicit ZviReferenceEntry(uint32_t tId) : tId_{tId} {}
    ZviReferenceEntry(uint32_t tId, uint32_t beginRow, uint32_t endRow)
        : tId_{tId}, beginRow_{beginRow}, endRow_{endRow}
    {
    }

    bool operator==(const ZviReferenceEntry&) const = default;

    uint32_t tId_ = UNMAPPED_ID;
    uint32_t beginRow_ = UNSET_ROW;
    uint32_t endRow_ = UNSET_ROW;
};

struct ZviRawReferenceData
{
    ZviRawReferenceData() = default;
    // Reserves room for the given number of entries without adding any.
    explicit ZviRawReferenceData(uint32_t numEntries) { entries_.reserve(numEntries); }

    bool operator==(const ZviRawReferenceData&) const = default;

    std::vector<ZviReferenceEntry> entries_;
};

}  // namespace Zelvor::BAM
