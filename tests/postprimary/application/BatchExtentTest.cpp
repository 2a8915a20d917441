/*
 * Drives NextBatchExtent with queues given as plain byte counts and checks how many ZMWs, and how
 * many bytes, the next batch takes. A callback supplies each size by index, so the test also
 * records which entries were looked at, and in what order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "postprimary/application/BatchExtent.h"

using namespace Zelvor::Primary::Postprimary;

TEST(BatchExtent, TakesUpToTheZmwCountAndTheBytesButAlwaysTheFirstZmw)
{
    struct Case
    {
        const char* what;
        std::vector<int64_t> queued;  // bytes of each queued ZMW, front first
        size_t maxZmws;
        int64_t maxBytes;
        size_t zmws;
        int64_t bytes;
    };
    const std::vector<Case> cases = {
        {"short reads: the ZMW count bounds the batch", {5, 5, 5, 5, 5, 5}, 4, 100, 4, 20},
        {"fewer queued than a batch: all of them", {5, 5}, 10, 100, 2, 10},
        {"nothing queued", {}, 10, 100, 0, 0},
        {"long reads: the bytes bound the batch", {40, 40, 40, 40}, 10, 100, 2, 80},
        {"a batch may reach the bound exactly", {50, 50, 1}, 10, 100, 2, 100},
        {"a ZMW larger than the bound goes alone", {500, 1, 1}, 10, 100, 1, 500},
        {"a large ZMW after small ones waits for the next batch", {10, 10, 500, 1}, 10, 100, 2, 20},
        {"a small ZMW after a large one is not taken along", {90, 20, 1}, 10, 100, 1, 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<size_t> asked;
        // Three 40-byte ZMWs would make 120, above the bound of 100, so the extent is 2 ZMWs and
        // 80 bytes. The callback uses at(), so an index past the queue throws.
        const BatchExtent extent =
            NextBatchExtent(c.queued.size(), c.maxZmws, c.maxBytes, [&](const size_t i) {
                asked.push_back(i);
                return c.queued.at(i);
            });
        EXPECT_EQ(extent.zmws, c.zmws);
        EXPECT_EQ(extent.bytes, c.bytes);
        // The queue is looked at from the front, each ZMW once, and no further
        // than the one that ends the batch.
        for (size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(asked[i], i);
        // The extra one is the ZMW that was looked at and did not fit.
        EXPECT_LE(asked.size(), c.zmws + 1);
    }
}
