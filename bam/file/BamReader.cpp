#include "bam/file/BamReader.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "bam/file/BgzfReadHandle.h"
#include "bam/record/BamRecord.h"

namespace Zelvor::BAM {

class BamReader::BamReaderPrivate
{
public:
    BamReaderPrivate(BamFile file, const size_t numThreads) : file_{std::move(file)}
    {
        bgzf_ = bgzf_open(file_.Filename().c_str(), "rb");
        if (bgzf_ == nullptr) throw std::runtime_error{"could not open BAM file for reading"};
        // The pool belongs to the stream and is joined by bgzf_close.
        if (numThreads > 0 && bgzf_mt(bgzf_, static_cast<int>(std::min<size_t>(numThreads, 256)), 256) != 0) {
            static_cast<void>(CloseBgzfReader(bgzf_));
            throw std::runtime_error{"could not start BAM decompression threads"};
        }
    }

    // Nothing was written, so a file that fails to close loses nothing, and
    // every earlier failure was reported by the call that met it.
    ~BamReaderPrivate() { static_cast<void>(CloseBgzfReader(bgzf_)); }

    BamReaderPrivate(const BamReaderPrivate&) = delete;
    BamReaderPrivate& operator=(const BamReaderPrivate&) = delete;

    BGZF* bgzf_ = nullptr;
    BamFile file_;
};

BamReader::BamReader(BamFile file, const size_t numThreads)
    : d_{std::make_unique<BamReaderPrivate>(std::move(file), numThreads)}
{
    VirtualSeek(d_->file_.FirstAlignmentOffset());
}

BamReader::BamReader(std::string filename, const size_t numThreads)
    : BamReader{BamFile{std::move(filename)}, numThreads}
{
}

BamReader::~BamReader() = default;

bool BamReader::GetNext(BamRecord& record)
{
    // Keeps the raw record alive while htslib fills it.
    const auto raw = record.Impl().RawRecord();
    const int result = ReadRawData(d_->bgzf_, raw.get());
    if (result >= 0) {
        record.Impl().UpdateTagMap();
        record.Header(d_->file_.Header());
        record.ResetCachedPositions();
        return true;
    }
    if (result == -1) return false;

    std::string reason;
    switch (result) {
        case -2:
            reason = "probably truncated";
            break;
        case -3:
            reason = "could not read BAM record's' core data";
            break;
        case -4:
            reason = "could not read BAM record's' variable-length data";
            break;
        default:
            reason = "unknown reason " + std::to_string(result);
    }
    throw std::runtime_error{"corrupted BAM file: " + reason + " (" + d_->file_.Filename() + ")"};
}

void BamReader::VirtualSeek(const int64_t virtualOffset)
{
    // Decompression threads seek later, on their own thread, and would report
    // a negative offset only at the next read: it is refused here, as the
    // calling thread's seek refuses it.
    if (virtualOffset < 0 || bgzf_seek(d_->bgzf_, virtualOffset, SEEK_SET) != 0) {
        throw std::runtime_error{"Failed to seek in BAM file"};
    }
}

int64_t BamReader::VirtualTell() const
{
    return bgzf_tell(d_->bgzf_);
}

BGZF* BamReader::Bgzf() const
{
    return d_->bgzf_;
}

const BamFile& BamReader::File() const
{
    return d_->file_;
}

const std::string& BamReader::Filename() const
{
    return d_->file_.Filename();
}

const BamHeader& BamReader::Header() const
{
    return d_->file_.Header();
}

int BamReader::ReadRawData(BGZF* bgzf, bam1_t* record)
{
    return bam_read1(bgzf, record);
}

}  // namespace Zelvor::BAM
