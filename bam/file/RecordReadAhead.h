#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <htslib/bgzf.h>
#include <htslib/sam.h>

namespace Zelvor::BAM {

// Reads the records of a BGZF stream, in file order, on a thread of its own,
// so that decompression runs while the caller works on the records before.
//
// The thread only ever reads the stream and reports what htslib reports: a
// record, the end (-1) or a damaged record (below -1), each with the offset
// where its read began. Every outcome reaches the caller in order, so a
// damaged file ends the same way as when read on the calling thread; after
// the end or damage the thread waits until the caller moves the stream.
//
// The stream belongs to this object while it lives: the caller moves it with
// Seek only. Calls come from one thread at a time.
class RecordReadAhead
{
public:
    // Starts the thread, which starts reading where the stream stands. Throws
    // std::system_error when the thread cannot be started.
    explicit RecordReadAhead(BGZF* bgzf);
    ~RecordReadAhead();

    RecordReadAhead(const RecordReadAhead&) = delete;
    RecordReadAhead& operator=(const RecordReadAhead&) = delete;

    // Waits for the next outcome: on success (non-negative) the record holds
    // the one read. The end or damage is reported again by every later call.
    int Next(bam1_t* record);

    // The offset where the read Next reports next begins; once the end or
    // damage was reported, where the stream stands.
    int64_t Tell();

    // Drops what was read ahead and moves the stream (htslib's bgzf_seek
    // result), then reading goes on from there.
    int Seek(int64_t virtualOffset);

private:
    struct Slot
    {
        bam1_t* record = nullptr;
        int64_t offset = 0;
        int result = 0;
    };

    void Run();
    bool HasRoom() const;
    void TakeInto(Slot& slot, bam1_t* record);

    BGZF* bgzf_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable toReader_;
    std::condition_variable toCaller_;
    // Guarded by mutex_: slots_[first_] onwards, count_ of them, are read and
    // not yet taken; bytes_ is their record data.
    size_t first_ = 0;
    size_t count_ = 0;
    size_t bytes_ = 0;
    // The thread reads only while not paused; it pauses itself after the end
    // or damage, and for a seek. reading_: a read is under way outside the lock.
    bool paused_ = false;
    bool reading_ = false;
    bool quit_ = false;
    // The end or damage was handed out, with this result.
    bool ended_ = false;
    int endResult_ = -1;
    std::thread thread_;
};

}  // namespace Zelvor::BAM
