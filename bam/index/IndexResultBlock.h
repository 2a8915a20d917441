#pragma once

#include <cstdint>
#include <deque>

namespace Zelvor::BAM {

// A run of consecutive read-index rows that a filter accepted: its records
// lie back to back in the BAM file, so one seek reaches them all.
struct IndexResultBlock
{
    IndexResultBlock(uint64_t first, uint64_t count) : firstIndex{first}, numReads{count} {}

    bool operator==(const IndexResultBlock&) const = default;

    uint64_t firstIndex;
    uint64_t numReads;
    // BGZF virtual offset of the first record; -1 until looked up in the index.
    int64_t virtualOffset = -1;
};

using IndexResultBlocks = std::deque<IndexResultBlock>;

}  // namespace Zelvor::BAM
