#include "bam/file/BamWriter.h"

#include <htslib/bgzf.h>
#include <htslib/hts.h>
#include <htslib/sam.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "bam/file/FailureScope.h"
#include "bam/file/FileError.h"
#include "bam/file/FileProducer.h"
#include "bam/file/HtsThreadPool.h"
#include "bam/file/NewFile.h"
#include "bam/header/BamHeaderMemory.h"
#include "bam/record/BamRecord.h"
#include "bam/record/BamRecordImpl.h"

namespace Zelvor::BAM {
namespace {

// Only a regular file can be a partly written output; standard output, a
// device or a pipe named as the output is left alone.
void RemovePartialFile(const std::string& filename) noexcept
{
    std::error_code ec;
    if (filename != "-" && std::filesystem::is_regular_file(filename, ec))
        std::filesystem::remove(filename, ec);
}

// What readers refuse: htslib (and so every tool built on it) stops reading a
// file at the first record whose reference ids are not in the header or whose
// CIGAR and SEQ lengths differ on a mapped read. Such a record must be refused
// before any byte of it reaches the file.
void CheckWritable(const bam1_t& raw, const sam_hdr_t& header)
{
    const auto fail = [&raw](const std::string& reason) {
        throw std::runtime_error{"could not write record '" + std::string{bam_get_qname(&raw)} + "': " + reason};
    };
    const int32_t numReferences = header.n_targets;
    const auto checkId = [&](const int32_t id, const char* what) {
        if (id < -1 || id >= numReferences) {
            fail(std::string{what} + " " + std::to_string(id) + " is not in the header (" +
                 std::to_string(numReferences) + " reference sequences)");
        }
    };
    checkId(raw.core.tid, "reference id");
    checkId(raw.core.mtid, "mate reference id");

    if (raw.core.n_cigar == 0 || raw.core.l_qseq == 0 || (raw.core.flag & BAM_FUNMAP) != 0) return;
    const hts_pos_t queryLength = bam_cigar2qlen(static_cast<int>(raw.core.n_cigar), bam_get_cigar(&raw));
    if (queryLength != raw.core.l_qseq) {
        fail("its CIGAR covers " + std::to_string(queryLength) + " query bases but SEQ holds " +
             std::to_string(raw.core.l_qseq));
    }
}

}  // namespace

class BamWriter::BamWriterPrivate
{
public:
    BamWriterPrivate(const std::string& filename, const BamHeader& header, CompressionLevel compressionLevel,
                     size_t numThreads, BinCalculationMode binCalculationMode, bool useTempFile)
        : calculateBins_{binCalculationMode == BinCalculation_ON},
          header_{BamHeaderMemory::MakeRawHeader(header)},
          filename_{filename}
    {
        if (!header_) throw std::runtime_error{"null header"};
        if (useTempFile) producer_.emplace(filename);
        const std::string& openedName = producer_ ? producer_->TempFilename() : filename_;

        const std::string mode = "wb" + std::to_string(compressionLevel);
        errno = 0;
        const bool temporary = producer_ && openedName != "-";
        file_ = temporary ? CreateNewHtsFile(openedName, mode) : hts_open(openedName.c_str(), mode.c_str());
        if (file_ == nullptr) throw std::runtime_error{FileError("could not open file for writing", openedName, errno)};

        try {
            if (numThreads == 0) numThreads = std::thread::hardware_concurrency();
            if (numThreads > 1) {
                const std::string what = "could not start compression threads for " + filename_;
                pool_ = std::make_unique<HtsThreadPool>(static_cast<int>(numThreads), what);
                // Blocks in flight. The library's default, two per thread,
                // lets one block held up (its thread waiting for a core, or
                // for its turn to be written out) stop the writer, which then
                // feeds no thread at all while results pile up in memory.
                htsThreadPool attached{pool_->Get(), static_cast<int>(16 * numThreads)};
                if (hts_set_thread_pool(file_, &attached) != 0) throw std::runtime_error{what};
            }
            errno = 0;
            if (sam_hdr_write(file_, header_.get()) != 0) {
                throw std::runtime_error{FileError("could not write header to", openedName, StreamError(Bgzf(), errno))};
            }
        } catch (...) {
            hts_close(file_);
            file_ = nullptr;
            RemovePartialFile(openedName);
            throw;
        }
    }

    ~BamWriterPrivate()
    {
        if (closed_) return;
        if (failureScope_.Failing()) {
            // Whatever failed may have cut the output short.
            Abandon();
            return;
        }
        try {
            Close();
        } catch (...) {
            // Nothing can be reported from here; the file did not get its final name.
        }
    }

    BamWriterPrivate(const BamWriterPrivate&) = delete;
    BamWriterPrivate& operator=(const BamWriterPrivate&) = delete;

    BGZF* Bgzf() const { return file_->fp.bgzf; }

    void CheckOpen() const
    {
        if (closed_) throw std::runtime_error{"BAM writer is closed: " + filename_};
    }

    void Flush()
    {
        CheckOpen();
        errno = 0;
        if (bgzf_flush(Bgzf()) != 0) {
            Failed(StreamError(Bgzf(), errno));
            throw std::runtime_error{FileError("could not flush output buffer contents to", WorkingFilename(), error_)};
        }
    }

    void Write(const BamRecord& record)
    {
        CheckOpen();
        const auto raw = record.Impl().RawRecord();
        CheckWritable(*raw, *header_);
        if (calculateBins_) raw->core.bin = hts_reg2bin(raw->core.pos, bam_endpos(raw.get()), 14, 5);
        errno = 0;
        if (sam_write1(file_, header_.get(), raw.get()) < 1) {
            Failed(StreamError(Bgzf(), errno));
            throw std::runtime_error{FileError("could not write record '" + std::string{bam_get_qname(raw.get())} +
                                                   "' to",
                                               WorkingFilename(), error_)};
        }
    }

    void Close()
    {
        if (closed_) return;
        Finish();
        Commit();
    }

    void Finish()
    {
        if (closed_) return;
        closed_ = true;
        errno = 0;
        const bool flushed = bgzf_flush(Bgzf()) == 0;
        int error = flushed ? StreamError(Bgzf(), 0) : StreamError(Bgzf(), errno);
        // Closing writes the last block and the end-of-file marker; a write
        // that failed on a compression thread shows here, its error in errno.
        errno = 0;
        const bool closedCleanly = hts_close(file_) == 0;
        if (!closedCleanly && error == 0) error = errno;
        file_ = nullptr;
        if (failed_ || !flushed || !closedCleanly) {
            const bool earlierFailure = failed_;
            Failed(error);
            Discard();
            std::string what = FileError("could not write BAM file", WorkingFilename(), error_);
            if (earlierFailure) what += error_ != 0 ? " (an earlier write failed)" : ": an earlier write failed";
            throw std::runtime_error{what};
        }
    }

    void Commit()
    {
        if (!closed_ || failed_) throw std::runtime_error{"BAM file was not finished: " + filename_};
        if (producer_) producer_->Commit();
    }

    const std::string& WorkingFilename() const { return producer_ ? producer_->TempFilename() : filename_; }

private:
    void Abandon() noexcept
    {
        closed_ = true;
        if (file_ != nullptr) hts_close(file_);
        file_ = nullptr;
        Discard();
    }

    // Keeps the reason of the first failure for every later report.
    void Failed(int error)
    {
        failed_ = true;
        if (error_ == 0) error_ = error;
    }

    // A temporary file stays for inspection; it can never be taken for the
    // finished output. Without one, the incomplete output is removed.
    void Discard() noexcept
    {
        if (!producer_) RemovePartialFile(filename_);
    }

    bool calculateBins_;
    // Outlives file_: every path that ends the writer closes file_ first.
    std::unique_ptr<HtsThreadPool> pool_;
    htsFile* file_ = nullptr;
    std::shared_ptr<sam_hdr_t> header_;
    std::optional<FileProducer> producer_;
    std::string filename_;
    FailureScope failureScope_;
    bool failed_ = false;
    // The system's reason for the first failure; 0 when none is known.
    int error_ = 0;
    bool closed_ = false;
};

BamWriter::BamWriter(const std::string& filename, const BamHeader& header, CompressionLevel compressionLevel,
                     size_t numThreads, BinCalculationMode binCalculationMode, bool useTempFile)
    : d_{std::make_unique<BamWriterPrivate>(filename, header, compressionLevel, numThreads,
                                            binCalculationMode, useTempFile)}
{
}

BamWriter::BamWriter(const std::string& filename, const BamHeader& header, const Config& config)
    : BamWriter{
          filename,          header, config.compressionLevel, config.numThreads, config.binCalculationMode,
          config.useTempFile}
{
}

BamWriter::BamWriter(const std::string& filename, const BamHeader& header)
    : BamWriter{filename, header, Config{}}
{
}

BamWriter::~BamWriter() = default;

void BamWriter::TryFlush()
{
    d_->Flush();
}

void BamWriter::Write(const BamRecord& record)
{
    d_->Write(record);
}

void BamWriter::Write(const BamRecordImpl& record)
{
    d_->Write(BamRecord{BamRecordImpl{record}});
}

void BamWriter::Write(const BamRecord& record, int64_t* vOffset)
{
    d_->Flush();
    *vOffset = bgzf_tell(d_->Bgzf());
    d_->Write(record);
}

void BamWriter::Close()
{
    d_->Close();
}

void BamWriter::Finish()
{
    d_->Finish();
}

void BamWriter::Commit()
{
    d_->Commit();
}

const std::string& BamWriter::WorkingFilename() const
{
    return d_->WorkingFilename();
}

}  // namespace Zelvor::BAM
