#include "bam/file/BamReader.h"

#include <stdexcept>
#include <system_error>
#include <utility>

#include "bam/file/BgzfReadHandle.h"
#include "bam/file/RecordReadAhead.h"
#include "bam/record/BamRecord.h"

namespace Zelvor::BAM {

class BamReader::BamReaderPrivate
{
public:
    BamReaderPrivate(BamFile file, const size_t numThreads) : file_{std::move(file)}
    {
        bgzf_ = bgzf_open(file_.Filename().c_str(), "rb");
        if (bgzf_ == nullptr) throw std::runtime_error{"could not open BAM file for reading"};
        // Positioned on this thread, before any other reads the stream.
        if (!Seek(file_.FirstAlignmentOffset())) {
            static_cast<void>(CloseBgzfReader(bgzf_));
            throw std::runtime_error{"Failed to seek in BAM file"};
        }
        // A thread of its own reads ahead rather than htslib's threads: those
        // cannot report a thread that failed to start (reads then wait
        // forever), and a read error on them leaves seeks waiting forever and
        // reads ending early as if at the end of the file.
        if (numThreads > 0) {
            try {
                readAhead_ = std::make_unique<RecordReadAhead>(bgzf_);
            } catch (const std::system_error& e) {
                static_cast<void>(CloseBgzfReader(bgzf_));
                throw std::runtime_error{"could not start BAM decompression threads for " + file_.Filename() + ": " +
                                         e.what()};
            }
        }
    }

    // Nothing was written, so a file that fails to close loses nothing, and
    // every earlier failure was reported by the call that met it.
    ~BamReaderPrivate()
    {
        readAhead_.reset();
        static_cast<void>(CloseBgzfReader(bgzf_));
    }

    BamReaderPrivate(const BamReaderPrivate&) = delete;
    BamReaderPrivate& operator=(const BamReaderPrivate&) = delete;

    int Read(bam1_t* record) { return readAhead_ ? readAhead_->Next(record) : bam_read1(bgzf_, record); }

    int64_t Tell() const { return readAhead_ ? readAhead_->Tell() : bgzf_tell(bgzf_); }

    // A negative offset is no place in any file; htslib is not asked to go there.
    bool Seek(const int64_t virtualOffset)
    {
        if (virtualOffset < 0) return false;
        return (readAhead_ ? readAhead_->Seek(virtualOffset) : bgzf_seek(bgzf_, virtualOffset, SEEK_SET)) == 0;
    }

    BGZF* bgzf_ = nullptr;
    BamFile file_;
    std::unique_ptr<RecordReadAhead> readAhead_;
};

BamReader::BamReader(BamFile file, const size_t numThreads)
    : d_{std::make_unique<BamReaderPrivate>(std::move(file), numThreads)}
{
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
