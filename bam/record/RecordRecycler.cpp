#include "bam/record/RecordRecycler.h"

#include <utility>

namespace Zelvor::BAM {

namespace {

// The bytes a record holds; 0 for one that cannot be reused.
size_t ReusableBytes(const BamRecord& record)
{
    const BamRecordImpl& impl = record.Impl();
    if (!impl.HoldsItsStorageAlone()) return 0;
    const auto raw = impl.RawRecord();
    // Data its owner placed there itself cannot be read into.
    if (raw->mempolicy != 0) return 0;
    return raw->m_data;
}

}  // namespace

RecordRecycler::RecordRecycler(const size_t maxRecords, const size_t maxBytes, const size_t maxRecordBytes)
    : maxRecords_{maxRecords}, maxBytes_{maxBytes}, maxRecordBytes_{maxRecordBytes}
{
}

void RecordRecycler::Give(std::vector<BamRecord>& records)
{
    // Called once per ZMW: nothing is allocated here, and telling whether a
    // record can be reused costs less than a second pass outside the lock.
    std::lock_guard<std::mutex> lock{mutex_};
    for (auto& record : records) {
        const size_t bytes = ReusableBytes(record);
        if (bytes == 0 || bytes > maxRecordBytes_) continue;
        if (kept_.size() >= maxRecords_ || keptBytes_ + bytes > maxBytes_) break;
        kept_.push_back(std::move(record));
        keptBytes_ += bytes;
    }
}

BamRecord RecordRecycler::Take()
{
    {
        std::lock_guard<std::mutex> lock{mutex_};
        if (!kept_.empty()) {
            BamRecord record = std::move(kept_.back());
            kept_.pop_back();
            keptBytes_ -= record.Impl().RawRecord()->m_data;
            return record;
        }
    }
    return BamRecord{};
}

size_t RecordRecycler::KeptRecords() const
{
    std::lock_guard<std::mutex> lock{mutex_};
    return kept_.size();
}

size_t RecordRecycler::KeptBytes() const
{
    std::lock_guard<std::mutex> lock{mutex_};
    return keptBytes_;
}

}  // namespace Zelvor::BAM
