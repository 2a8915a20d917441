/*
 * Checks a pool that takes in used records and hands them out again so their memory need not be
 * allocated anew. Records are identified by the address of their bam1_t, which shows whether
 * storage really moved into the pool and back. The tests cover the order of reuse, the reasons for
 * refusing a record, and the limits under use from many threads. Give moves accepted records out
 * of the caller's vector and leaves refused ones in place, and the checks build on that.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bam/record/BamRecord.h"
#include "bam/record/RecordRecycler.h"

using namespace Zelvor::BAM;

namespace {

// A record whose data block holds about `bases` bases and qualities.
BamRecord RecordOf(const size_t bases)
{
    // Bases take half a byte each and qualities a full one, so n bases need about 1.5 n bytes plus
    // the name.
    BamRecord record;
    record.Impl().Name("m/1/0_" + std::to_string(bases));
    record.Impl().SetSequenceAndQualities(std::string(bases, 'A'), std::string(bases, '5'));
    return record;
}

std::vector<BamRecord> RecordsOf(const std::vector<size_t>& sizes)
{
    std::vector<BamRecord> records;
    for (const size_t bases : sizes) records.push_back(RecordOf(bases));
    return records;
}

const bam1_t* StorageOf(const BamRecord& record)
{
    // The pointer owns nothing and serves only as an identity to compare; it may dangle once the
    // record is gone.
    return record.Impl().RawRecord().get();
}

TEST(RecordRecycler, RecordsComeBackWithTheirStorageLastInFirstOut)
{
    RecordRecycler recycler{8, 1 << 20, 1 << 20};
    std::vector<BamRecord> records = RecordsOf({100, 200, 300});
    // The addresses must be noted before Give, which empties the records.
    const std::vector<const bam1_t*> storage{StorageOf(records[0]), StorageOf(records[1]), StorageOf(records[2])};

    recycler.Give(records);
    EXPECT_EQ(recycler.KeptRecords(), 3U);
    EXPECT_GT(recycler.KeptBytes(), 600U);
    // What was moved in is left empty behind.
    for (const auto& record : records) EXPECT_EQ(StorageOf(record), nullptr);

    // The record taken is a temporary that ends with the statement, so it does not return to the
    // pool and the kept count falls each time.
    EXPECT_EQ(StorageOf(recycler.Take()), storage[2]);
    EXPECT_EQ(StorageOf(recycler.Take()), storage[1]);
    EXPECT_EQ(StorageOf(recycler.Take()), storage[0]);
    EXPECT_EQ(recycler.KeptRecords(), 0U);
    EXPECT_EQ(recycler.KeptBytes(), 0U);

    // Empty: a new record.
    const BamRecord fresh = recycler.Take();
    EXPECT_NE(StorageOf(fresh), nullptr);
    EXPECT_TRUE(fresh.Impl().HoldsItsStorageAlone());
}

TEST(RecordRecycler, KeepsOnlyWhatItMayReuseWithinItsLimits)
{
    struct Case
    {
        // Shown with any failure inside the loop, so that the failing row can be told apart.
        const char* what;
        size_t maxRecords;
        size_t maxBytes;
        size_t maxRecordBytes;
        std::vector<size_t> sizes;
        // Index of a record whose storage another holder shares, or -1.
        int shared;
        // Index of a record whose data block its owner placed, or -1.
        int ownersData;
        size_t expectedKept;
    };
    // Each row trips one rule at a time. For the byte limit, 2000 bases need at least 3000 bytes
    // plus the name, so two records fit into 9000 and a third does not. In the single-record row,
    // 20000 bases need some 30000 bytes, while 4000 need about 6000 and still fit.
    const std::vector<Case> cases{
        {"every record", 8, 1 << 20, 1 << 20, {10, 20, 30}, -1, -1, 3},
        {"record limit", 2, 1 << 20, 1 << 20, {10, 20, 30}, -1, -1, 2},
        {"byte limit", 8, 9000, 1 << 20, {2000, 2000, 2000}, -1, -1, 2},
        // The large one is let go, the small ones after it are kept.
        {"a block beyond the limit of one record", 8, 1 << 20, 9000, {10, 20000, 30, 4000}, -1, -1, 3},
        {"storage shared with a copy elsewhere", 8, 1 << 20, 1 << 20, {10, 20, 30}, 1, -1, 2},
        {"data its owner placed", 8, 1 << 20, 1 << 20, {10, 20, 30}, -1, 0, 2},
        {"keeping nothing", 0, 0, 0, {10}, -1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordRecycler recycler{c.maxRecords, c.maxBytes, c.maxRecordBytes};
        std::vector<BamRecord> records = RecordsOf(c.sizes);
        std::shared_ptr<bam1_t> sharer;
        // A second shared_ptr to the same bam1_t, held until the end of the round. Reusing that
        // storage would change the record under its other holder.
        if (c.shared >= 0) sharer = records[static_cast<size_t>(c.shared)].Impl().RawRecord();
        std::vector<uint8_t> ownersBlock;
        if (c.ownersData >= 0) {
            bam1_t* raw = records[static_cast<size_t>(c.ownersData)].Impl().RawRecord().get();
            // Copies the whole capacity, not only the used length, so that m_data still describes
            // the new block.
            ownersBlock.assign(raw->data, raw->data + raw->m_data);
            std::free(raw->data);
            raw->data = ownersBlock.data();
            // Tells htslib that the block is not its own to free. Without this it would call free
            // on memory that belongs to the vector.
            bam_set_mempolicy(raw, BAM_USER_OWNS_DATA);
        }

        recycler.Give(records);
        EXPECT_EQ(recycler.KeptRecords(), c.expectedKept);
        EXPECT_LE(recycler.KeptBytes(), c.maxBytes);
        size_t leftBehind = 0;
        for (const auto& record : records) leftBehind += StorageOf(record) != nullptr ? 1 : 0;
        // Accepted records were moved out and hold a null pointer, so those that still have
        // storage are the refused ones. Together the two groups must make up everything given.
        EXPECT_EQ(leftBehind, c.sizes.size() - c.expectedKept);
        if (sharer) {
            // Being refused must leave the record untouched: it still points at the storage it
            // shares.
            EXPECT_EQ(StorageOf(records[static_cast<size_t>(c.shared)]), sharer.get());
        }
    }
}

TEST(RecordRecycler, RecordsGivenAndTakenOnManyThreadsStayWithinTheLimits)
{
    RecordRecycler recycler{64, 1 << 20, 1 << 20};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 8; ++t) {
        threads.emplace_back([&recycler, t] {
            for (size_t i = 0; i < 500; ++i) {
                std::vector<BamRecord> group;
                for (size_t r = 0; r < 4; ++r) {
                    BamRecord record = recycler.Take();
                    // Lengths run from 50 to 240 and vary with thread, round and position, so a
                    // reused record often has to hold a different amount than before. Bases and
                    // qualities use the same expression because their lengths must match.
                    record.Impl().SetSequenceAndQualities(std::string(50 + 10 * ((i + t + r) % 20), 'C'),
                                                          std::string(50 + 10 * ((i + t + r) % 20), '7'));
                    group.push_back(std::move(record));
                }
                // Records the pool refuses stay in the group and are released with it at the end
                // of the round.
                recycler.Give(group);
            }
        });
    }
    // The totals are read only after the join, when no thread can change them any more.
    for (auto& thread : threads) thread.join();
    EXPECT_LE(recycler.KeptRecords(), 64U);
    EXPECT_LE(recycler.KeptBytes(), size_t{1} << 20);
}

}  // namespace
