/*
 * Tests how a writer takes numbered batches from worker threads and puts them on disk in id order.
 * Batch builds repeatable ZMWs from a batch id, workers hand them over through AddResultsToBuffer,
 * and the writer drains them while BatchIdCounter tells which id it needs next. The tests steer
 * this hand-off with gaps in the ids, a window ahead of the writer, a memory limit and an abort.
 * Ids start at 0 and must have no gap left by the time CloseAndValidate is to return 0. Two tests
 * compare the files with those of a plain in-order run.
 */
#include <gtest/gtest.h>

#include <htslib/bgzf.h>
#include <htslib/sam.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/api/logging/CapturingSink.h"
#include "tests/postprimary/bam/ResultWriterFixture.h"
#include "tests/support/BamFileChecks.h"
#include "tests/support/RunCommand.h"

namespace Zelvor::Test {
namespace {

// The letters of ZMW i of the runs below: reads, scraps, controls and whole reads mixed.
std::vector<ComplexResult> Batch(uint32_t batchId, int zmwsPerBatch)
{
    static const char* const shapes[] = {"AIAIA", "I", "LFI", "BIB", "P", "AIA"};
    std::vector<ComplexResult> batch;
    for (int i = 0; i < zmwsPerBatch; ++i) {
        // The number depends on the batch id and the position alone, so any thread can build any
        // batch and get the same ZMWs. With 5 per batch, i = 1 of batch 2 is ZMW 11: hole 1011,
        // shape 11 % 6 = 5 ("AIA"), and 11 % 7 = 4, so no control.
        const int zmw = static_cast<int>(batchId) * zmwsPerBatch + i;
        batch.push_back(MakeZmw(1000 + zmw, shapes[zmw % 6], zmw % 7 == 3));
    }
    return batch;
}

std::string ErrorLines(const CapturingBackend& sink)
{
    std::string text;
    for (const auto& r : sink.Records()) {
        if (r.level >= Logging::LogLevel::ERROR) text += r.message + "\n";
    }
    return text;
}

// 48 batches of 5 make 240 ZMWs. Shape and control flag repeat together after 6 * 7 = 42 ZMWs, so
// the run holds every shape both with and without the control flag.
constexpr uint32_t numBatches = 48;
constexpr int zmwsPerBatch = 5;

TEST(ResultBatches, OutOfOrderFromSeveralThreadsGivesTheSameRecordsAsInOrder)
{
    WriterSetup inOrder;
    {
        auto writer = inOrder.Make();
        for (uint32_t id = 0; id < numBatches; ++id) writer->AddResultsToBuffer(id, Batch(id, zmwsPerBatch));
        ASSERT_EQ(writer->CloseAndValidate(), 0);
    }

    WriterSetup shuffled;
    {
        auto writer = shuffled.Make();
        std::vector<uint32_t> ids(numBatches);
        for (uint32_t id = 0; id < numBatches; ++id) ids[id] = id;
        std::shuffle(ids.begin(), ids.end(), std::mt19937(20240611));
        // Make sure the writer really waits: the last id to come is batch 0.
        std::swap(*std::find(ids.begin(), ids.end(), 0u), ids.back());
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                // Thread t takes places t, t + 4, t + 8 and so on of the shuffled list, so no two
                // threads share an id and none is left out. Batch 0, at the last place, is skipped
                // here and handed over after the join.
                for (size_t i = static_cast<size_t>(t); i < ids.size(); i += 4) {
                    if (ids[i] == 0) continue;
                    writer->AddResultsToBuffer(ids[i], Batch(ids[i], zmwsPerBatch));
                }
            });
        }
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(writer->BatchIdCounter(), 0u);
        writer->AddResultsToBuffer(0, Batch(0, zmwsPerBatch));
        ASSERT_EQ(writer->CloseAndValidate(), 0);
        EXPECT_EQ(writer->BatchIdCounter(), numBatches);
    }

    for (const char* suffix : {".subreads.bam", ".scraps.bam"}) {
        const auto expected = RawRecords(inOrder.Path(suffix));
        EXPECT_GT(expected.size(), numBatches);
        EXPECT_TRUE(expected == RawRecords(shuffled.Path(suffix))) << suffix;

        const auto check = RunCommand(SAMTOOLS_EXECUTABLE, {"quickcheck", "-u", shuffled.Path(suffix)});
        EXPECT_EQ(check.exitStatus, 0) << check.err;
        ExpectIndexAgreesWithRecords(shuffled.Path(suffix));
    }
}

TEST(ResultBatches, HandOffWindowIs1500BatchesAheadOfTheWriter)
{
    CapturingSink sink;
    WriterSetup setup;
    auto writer = setup.Make();

    std::atomic<bool> storedAtOnce{false};
    std::thread edge([&] {
        // The writer still needs batch 0, so id 1500 lies exactly on the edge of the window and is
        // stored without waiting. If it had to wait, the join below would hang.
        writer->AddResultsToBuffer(1500, {});
        storedAtOnce = true;
    });
    edge.join();
    EXPECT_TRUE(storedAtOnce);

    std::atomic<bool> returned{false};
    std::thread beyond([&] {
        writer->AddResultsToBuffer(1501, Batch(1501, 1));
        returned = true;
    });
    ASSERT_TRUE(sink->WaitFor([](const CapturedRecord& r) {
        return r.message == "[AddResultsToBuffer] Output buffer full, waiting 1501";
    }));
    // Gives a call that wrongly gets through time to return, since the log line shows just that
    // the wait began.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(returned);

    // Writing batch 0 moves the counter to 1, and 1501 - 1 = 1500 is inside the window again,
    // which frees the held thread.
    writer->AddResultsToBuffer(0, Batch(0, 1));
    beyond.join();
    EXPECT_TRUE(returned);
    // Empty batches still count: the writer steps over ids 1 to 1499, then takes the stored 1500
    // and 1501 and ends at 1502.
    for (uint32_t id = 1; id < 1500; ++id) writer->AddResultsToBuffer(id, {});
    ASSERT_EQ(writer->CloseAndValidate(), 0) << ErrorLines(*sink);
    EXPECT_EQ(writer->BatchIdCounter(), 1502u);
    // Only batches 0 and 1501 held a ZMW each: "I" with one subread each.
    EXPECT_EQ(writer->NumRecords(), 2u);
}

// Over the memory limit a batch waits for the writer, except the one the
// writer needs next: the run goes on, in order, with no batch lost.
TEST(ResultBatches, OverTheMemoryLimitOnlyTheWritersNextBatchGoesIn)
{
    WriterSetup setup;
    auto writer = setup.Make();
    writer->BufferLimit(1);

    writer->AddResultsToBuffer(2, Batch(2, 1));  // the buffer was empty
    std::atomic<bool> returned{false};
    std::thread later([&] {
        writer->AddResultsToBuffer(1, Batch(1, 1));
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(returned);
    EXPECT_EQ(writer->BatchIdCounter(), 0u);

    writer->AddResultsToBuffer(0, Batch(0, 1));  // the writer's next
    later.join();
    EXPECT_TRUE(returned);
    ASSERT_EQ(writer->CloseAndValidate(), 0);
    EXPECT_EQ(writer->BatchIdCounter(), 3u);

    // The same batches without a limit, in order.
    WriterSetup plain;
    auto reference = plain.Make();
    for (uint32_t id = 0; id < 3; ++id) reference->AddResultsToBuffer(id, Batch(id, 1));
    ASSERT_EQ(reference->CloseAndValidate(), 0);
    for (const std::string suffix : {".subreads.bam", ".scraps.bam"}) {
        EXPECT_FALSE(SamLines(plain.Path(suffix)).empty()) << suffix;
        EXPECT_EQ(SamLines(setup.Path(suffix)), SamLines(plain.Path(suffix))) << suffix;
    }
}

TEST(ResultBatches, WriterWaitsForTheMissingBatchAndLogsOnce)
{
    CapturingSink sink;
    WriterSetup setup;
    auto writer = setup.Make();
    writer->AddResultsToBuffer(0, Batch(0, 1));
    writer->AddResultsToBuffer(2, Batch(2, 1));
    ASSERT_TRUE(sink->WaitFor(
        [](const CapturedRecord& r) { return r.message == "[WriteToDiskLoop]: Waiting for batchIdCounter = 1"; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(writer->BatchIdCounter(), 1u);
    writer->AddResultsToBuffer(1, Batch(1, 1));
    ASSERT_EQ(writer->CloseAndValidate(), 0);
    int waits = 0;
    for (const auto& r : sink->Records()) waits += r.message == "[WriteToDiskLoop]: Waiting for batchIdCounter = 1";
    EXPECT_EQ(waits, 1);
}

TEST(ResultBatches, AbortDropsBatchesAndReleasesWaitingWorkers)
{
    WriterSetup setup;
    auto writer = setup.Make();
    std::atomic<bool> returned{false};
    std::thread beyond([&] {
        writer->AddResultsToBuffer(5000, Batch(5000, 1));
        returned = true;
    });
    // The thread may reach the window check before or after this call. Both orders must end in a
    // return, so the test need not wait for a log line first.
    writer->Abort();
    beyond.join();
    EXPECT_TRUE(returned);

    std::vector<ComplexResult> batch = Batch(0, 2);
    writer->AddResultsToBuffer(0, std::move(batch));
    // The batch was not taken: the caller still has it.
    EXPECT_EQ(batch.size(), 2u);
    EXPECT_EQ(writer->CloseAndValidate(), 1);
}

}  // namespace
}  // namespace Zelvor::Test
