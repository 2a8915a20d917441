#include <chrono>
#include <exception>
#include <functional>
#include <utility>

#include "common/api/logging/ZVLogger.h"
#include "postprimary/bam/ResultWriter.h"

namespace Zelvor::Primary::Postprimary {
namespace {

// How far ahead of the writer a worker may hand in a batch.
constexpr uint32_t batchWindow = 1500;
constexpr std::chrono::milliseconds pollStep{100};

// What a batch holds in memory, near enough: its records and the sequence
// copies its packets keep.
int64_t BatchBytes(const std::vector<ComplexResult>& batch)
{
    int64_t bytes = 0;
    for (const auto& result : batch) {
        for (const auto& packet : result.packets) {
            bytes += static_cast<int64_t>(packet.record.Impl().RawRecord()->m_data + packet.bases.capacity() +
                                          packet.qualities.capacity() + packet.name.capacity() +
                                          sizeof(ResultPacket));
        }
    }
    return bytes;
}

}  // namespace

void ResultWriter::Signal()
{
    // Taking the mutex orders the change before any waiter's next test, so a
    // wake-up cannot fall between a waiter's test and its wait.
    { std::lock_guard<std::mutex> lock(signalMutex); }
    signal.notify_all();
}

void ResultWriter::WaitStep(const std::function<bool()>& ready)
{
    // The condition is tested under the signal mutex, so a change signalled
    // after the caller's own test still ends this wait at once.
    std::unique_lock<std::mutex> lock(signalMutex);
    signal.wait_for(lock, pollStep, ready);
}

void ResultWriter::Abort()
{
    int open = StageOpen;
    stage.compare_exchange_strong(open, StageStopped);
    abort = true;
    Signal();
}

bool ResultWriter::Cancel()
{
    int open = StageOpen;
    if (!stage.compare_exchange_strong(open, StageStopped) && open != StageStopped) return false;
    discard = true;
    Abort();
    return true;
}

void ResultWriter::GuardPublication(std::function<void()> hold, std::function<void()> release)
{
    holdPublication = std::move(hold);
    releasePublication = std::move(release);
}

void ResultWriter::Fail(const std::string& message)
{
    ZV_LOG(ERROR) << message;
    if (failureText.empty()) {
        const std::string tag = "[ResultWriter] ";
        failureText = message.rfind(tag, 0) == 0 ? message.substr(tag.size()) : message;
    }
    writerFailed = true;
    // The writer stops here: the BAM files miss the records after this one.
    bamTruncated = true;
    Abort();
}

void ResultWriter::AddResultsToBuffer(uint32_t batchId, std::vector<ComplexResult>&& batch)
{
    if (abort) return;
    if (batchId > static_cast<uint32_t>(batchIdCounter + batchWindow)) {
        ZV_LOG(INFO) << "[AddResultsToBuffer] Output buffer full, waiting " << (batchId - batchIdCounter);
        while (batchId > static_cast<uint32_t>(batchIdCounter + batchWindow)) {
            if (abort) return;
            WaitStep([&] { return abort || batchId <= static_cast<uint32_t>(batchIdCounter + batchWindow); });
        }
    }
    // The window alone lets the batches grow to 15,000 ZMWs when the writer
    // falls behind: gigabytes with 10 kb reads, ten times that with 100 kb
    // reads. The memory they hold is bounded too. The batch the writer waits
    // for always goes in, so the writer keeps going and frees what the others
    // wait on.
    while (batchId != batchIdCounter && bufferedBytes > maxBufferedBytes) {
        if (abort) return;
        WaitStep([&] { return abort || batchId == batchIdCounter || bufferedBytes <= maxBufferedBytes; });
    }
    bufferedBytes += BatchBytes(batch);
    outputBuffer.Set(batchId, std::move(batch));
    int64_t highest = highestBatchId;
    while (highest < batchId && !highestBatchId.compare_exchange_weak(highest, batchId)) {
    }
    Signal();
}

void ResultWriter::CleanLoop()
{
    if (!running) return;
    uint32_t next = 0;
    do {
        if (finished && outputBuffer.Empty()) return;
        const uint32_t counter = batchIdCounter;
        if (next == counter) {
            WaitStep([&] { return next != batchIdCounter || !running || (finished && outputBuffer.Empty()); });
        } else {
            while (next < batchIdCounter) {
                outputBuffer.Erase(next);
                ++next;
            }
            Signal();
        }
    } while (running);
}

void ResultWriter::WriteToDiskLoop()
{
    try {
        WriteBatches();
    } catch (const std::exception& e) {
        Fail(std::string("[ResultWriter] Writing the output failed: ") + e.what());
    } catch (...) {
        Fail("[ResultWriter] Writing the output failed");
    }
    Signal();
}

void ResultWriter::WriteBatches()
{
    // Only the chip statistics need the layout.
    std::unique_ptr<ChipLayout> layout;
    if (writeChipStats) layout = ChipLayout::Factory(std::string(fileHeader.chipLayoutName_));
    if (!running) return;

    while (true) {
        if (finished && outputBuffer.Empty()) return;
        if (abort) return;
        const uint32_t counter = batchIdCounter;
        if (outputBuffer.HasKey(counter)) {
            // The cleaner erases only ids below the counter and workers only
            // insert other ids, so the batch stays put without the lock.
            auto& batch = outputBuffer.Get(counter);
            const int64_t bytes = BatchBytes(batch);
            WriteBatch(batch, layout.get());
            if (abort) return;
            // The cleaner frees the batch right after the counter moves on.
            bufferedBytes -= bytes;
            ++batchIdCounter;
            Signal();
        } else {
            ZV_LOG(INFO) << "[WriteToDiskLoop]: Waiting for batchIdCounter = " << counter;
            while (!outputBuffer.HasKey(counter)) {
                if (abort || !running) return;
                if (finished) {
                    // The last batches may have come in between the test of
                    // the loop and the close: only what is missing once the
                    // close is seen can never come.
                    if (outputBuffer.HasKey(counter)) break;
                    if (outputBuffer.Empty()) return;
                    // Every worker has returned: a missing batch can never come,
                    // and the batches after it would be silently lost.
                    if (highestBatchId > static_cast<int64_t>(counter)) {
                        Fail("[ResultWriter] Batch " + std::to_string(counter) +
                             " never arrived; the batches after it cannot be written");
                        return;
                    }
                }
                WaitStep([&] {
                    return abort || !running || outputBuffer.HasKey(counter) ||
                           (finished && (outputBuffer.Empty() || highestBatchId > static_cast<int64_t>(counter)));
                });
            }
        }
        if (!running) return;
    }
}

}  // namespace Zelvor::Primary::Postprimary
