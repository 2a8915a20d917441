#include "bam/file/RecordReadAhead.h"

#include <new>
#include <utility>

namespace Zelvor::BAM {

namespace {

// Enough records to cover the caller's pauses, little enough that a seek
// drops little work: a few milliseconds of decompression.
constexpr size_t MaxRecordsAhead = 128;
constexpr size_t MaxBytesAhead = size_t{4} << 20;

}  // namespace

RecordReadAhead::RecordReadAhead(BGZF* bgzf) : bgzf_{bgzf}, slots_(MaxRecordsAhead)
{
    try {
        for (auto& slot : slots_) {
            slot.record = bam_init1();
            if (slot.record == nullptr) throw std::bad_alloc{};
        }
        thread_ = std::thread{[this] { Run(); }};
    } catch (...) {
        for (auto& slot : slots_) bam_destroy1(slot.record);
        throw;
    }
}

RecordReadAhead::~RecordReadAhead()
{
    {
        const std::lock_guard lock{mutex_};
        quit_ = true;
    }
    toReader_.notify_one();
    thread_.join();
    for (auto& slot : slots_) bam_destroy1(slot.record);
}

bool RecordReadAhead::HasRoom() const
{
    // One record always fits, however large.
    return count_ == 0 || (count_ < slots_.size() && bytes_ < MaxBytesAhead);
}

void RecordReadAhead::Run()
{
    std::unique_lock lock{mutex_};
    while (true) {
        toReader_.wait(lock, [this] { return quit_ || (!paused_ && HasRoom()); });
        if (quit_) return;
        // Not among the slots the caller may take, and Seek waits while
        // reading_ is set: the slot and the stream are this thread's alone.
        Slot& slot = slots_[(first_ + count_) % slots_.size()];
        reading_ = true;
        lock.unlock();
        slot.offset = bgzf_tell(bgzf_);
        slot.result = bam_read1(bgzf_, slot.record);
        lock.lock();
        reading_ = false;
        ++count_;
        if (slot.result >= 0) {
            bytes_ += static_cast<size_t>(slot.record->l_data);
        } else {
            paused_ = true;
        }
        toCaller_.notify_one();
    }
}

void RecordReadAhead::TakeInto(Slot& slot, bam1_t* record)
{
    // The record data changes hands; a record whose data its owner manages
    // gets a copy instead.
    const auto userOwnsData = [](bam1_t* b) { return (bam_get_mempolicy(b) & BAM_USER_OWNS_DATA) != 0; };
    if (userOwnsData(record) || userOwnsData(slot.record)) {
        if (bam_copy1(record, slot.record) == nullptr) throw std::bad_alloc{};
        return;
    }
    std::swap(record->core, slot.record->core);
    std::swap(record->id, slot.record->id);
    std::swap(record->data, slot.record->data);
    std::swap(record->l_data, slot.record->l_data);
    std::swap(record->m_data, slot.record->m_data);
}

int RecordReadAhead::Next(bam1_t* record)
{
    std::unique_lock lock{mutex_};
    toCaller_.wait(lock, [this] { return count_ > 0 || ended_; });
    if (count_ == 0) return endResult_;

    Slot& slot = slots_[first_];
    const int result = slot.result;
    if (result >= 0) {
        bytes_ -= static_cast<size_t>(slot.record->l_data);
        TakeInto(slot, record);
    } else {
        ended_ = true;
        endResult_ = result;
    }
    first_ = (first_ + 1) % slots_.size();
    --count_;
    // The thread is woken once half the room is free, not for every record.
    const bool wake = count_ <= slots_.size() / 2 && bytes_ <= MaxBytesAhead / 2;
    lock.unlock();
    if (wake) toReader_.notify_one();
    return result;
}

int64_t RecordReadAhead::Tell()
{
    std::unique_lock lock{mutex_};
    toCaller_.wait(lock, [this] { return count_ > 0 || ended_; });
    // After the end the thread is paused and the stream still.
    return count_ > 0 ? slots_[first_].offset : bgzf_tell(bgzf_);
}

int RecordReadAhead::Seek(const int64_t virtualOffset)
{
    std::unique_lock lock{mutex_};
    paused_ = true;
    toCaller_.wait(lock, [this] { return !reading_; });
    first_ = 0;
    count_ = 0;
    bytes_ = 0;
    ended_ = false;
    const int result = bgzf_seek(bgzf_, virtualOffset, SEEK_SET);
    paused_ = false;
    lock.unlock();
    toReader_.notify_one();
    return result;
}

}  // namespace Zelvor::BAM
