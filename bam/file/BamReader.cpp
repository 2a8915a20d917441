#include "bam/file/BamReader.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <utility>

#include "bam/file/BgzfReadHandle.h"
#include "bam/file/FileError.h"
#include "bam/file/HtsThreadPool.h"
#include "bam/file/BgzfBlockScan.h"
#include "bam/record/BamRecord.h"

namespace Zelvor::BAM {

class BamReader::BamReaderPrivate
{
public:
    BamReaderPrivate(BamFile file, const size_t numThreads, const ReadAhead readAhead) : file_{std::move(file)}
    {
        bgzf_ = bgzf_open(file_.Filename().c_str(), "rb");
        if (bgzf_ == nullptr) throw std::runtime_error{"could not open BAM file for reading"};
        // Positioned on this thread, before any decompression thread reads
        // the stream.
        if (!Seek(file_.FirstAlignmentOffset())) {
            static_cast<void>(CloseBgzfReader(bgzf_));
            throw std::runtime_error{"Failed to seek in BAM file"};
        }
        // htslib's decompression threads stop for good at a block they cannot
        // read, and a later seek then waits forever; a file cut short is read
        // on the calling thread, where its damage is reported as it is met.
        if (numThreads > 0 && BgzfBlocksAreWhole(file_.Filename())) StartThreads(numThreads, readAhead);
    }

    // Nothing was written, so a file that fails to close loses nothing, and
    // every earlier failure was reported by the call that met it.
    ~BamReaderPrivate() { static_cast<void>(CloseBgzfReader(bgzf_)); }

    BamReaderPrivate(const BamReaderPrivate&) = delete;
    BamReaderPrivate& operator=(const BamReaderPrivate&) = delete;

    int Read(bam1_t* record)
    {
        errno = 0;
        const int result = bam_read1(bgzf_, record);
        // htslib answers a record it found no memory for with the code of a
        // damaged one; errno tells them apart. A run under a memory limit must
        // not send its user looking for damage in a healthy file.
        if (result < -1 && errno == ENOMEM) {
            throw std::runtime_error{
                FileError("out of memory reading a record of BAM file", file_.Filename(), ENOMEM)};
        }
        return result;
    }

    int64_t Tell() const { return bgzf_tell(bgzf_); }

    // Decompression threads seek later, on their own thread, and would report
    // a negative offset only at the next read: it is refused here, as the
    // calling thread's seek refuses it.
    bool Seek(const int64_t virtualOffset)
    {
        return virtualOffset >= 0 && bgzf_seek(bgzf_, virtualOffset, SEEK_SET) == 0;
    }

    BGZF* bgzf_ = nullptr;
    BamFile file_;

private:
    void StartThreads(const size_t numThreads, const ReadAhead readAhead)
    {
        const std::string what = "could not start BAM decompression threads for " + file_.Filename();
        const size_t threads = std::min<size_t>(numThreads, 256);
        // 0 leaves the library's own queue of two blocks a thread.
        const int queue = readAhead == ReadAhead::Long ? static_cast<int>(16 * threads) : 0;
        try {
            pool_ = std::make_unique<HtsThreadPool>(static_cast<int>(threads), what);
        } catch (...) {
            static_cast<void>(CloseBgzfReader(bgzf_));
            throw;
        }
        if (bgzf_thread_pool(bgzf_, pool_->Get(), queue) != 0) {
            static_cast<void>(CloseBgzfReader(bgzf_));
            throw std::runtime_error{what};
        }
    }

    // Outlives the stream: the destructor closes the stream first.
    std::unique_ptr<HtsThreadPool> pool_;
};

BamReader::BamReader(BamFile file, const size_t numThreads, const ReadAhead readAhead)
    : d_{std::make_unique<BamReaderPrivate>(std::move(file), numThreads, readAhead)}
{
}

BamReader::BamReader(std::string filename, const size_t numThreads, const ReadAhead readAhead)
    : BamReader{BamFile{std::move(filename)}, numThreads, readAhead}
{
}

BamReader::~BamReader() = default;

bool BamReader::GetNext(BamRecord& record)
{
    // Keeps the raw record alive while htslib fills it.
    const auto raw = record.Impl().RawRecord();
    const int result = ReadRawData(raw.get());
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
    if (!MoveTo(virtualOffset)) throw std::runtime_error{"Failed to seek in BAM file"};
}

int64_t BamReader::VirtualTell() const
{
    return d_->Tell();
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

int BamReader::ReadRawData(bam1_t* record)
{
    return ReadNextInFile(record);
}

int BamReader::ReadNextInFile(bam1_t* record)
{
    return d_->Read(record);
}

bool BamReader::MoveTo(const int64_t virtualOffset)
{
    return d_->Seek(virtualOffset);
}

}  // namespace Zelvor::BAM
