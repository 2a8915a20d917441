/*
 * Writes a BAM file and builds its read index in the same pass. Each record goes first to the
 * index builder, together with its position in the uncompressed stream, and then to the BAM
 * writer, while a trailing reader follows the growing file to find where its blocks start. Finish
 * ends the BAM writer and then the reader, checks that both agree on the length and lets the
 * builder turn its positions into virtual offsets. Close does the same and then moves both files
 * to their final names. Once failed_ is set, nothing is published any more.
 */
#include "bam/index/IndexedBamWriter.h"

#include <htslib/sam.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "bam/file/FailureScope.h"
#include "bam/file/FileProducer.h"
#include "bam/index/BamStreamPositions.h"
#include "bam/index/GzIndex.h"
#include "bam/index/TrailingBlockReader.h"
#include "bam/record/BamRecord.h"
#include "bam/record/BamRecordImpl.h"

namespace Zelvor::BAM {
namespace {

// The texts end in a blank because CheckReader appends the file name directly.
std::string ReaderFailureMessage(internal::TrailingBlockReader::Status status)
{
    using Reader = internal::TrailingBlockReader;
    switch (status) {
        case Reader::READ_FAILED:
            return "Error in gzi thread reading from BAM file ";
        case Reader::TRAIL_FAILED:
            return "Gzi reader thread failed to properly trail when reading ";
        case Reader::INDEX_FAILED:
            return "Could not dump GZI contents for indexing ";
        case Reader::SIZE_FAILED:
            return "Error computing index file for ";
        case Reader::OK:
            break;
    }
    return "";
}

// Used during cleanup after a failure, so an error in removing is dropped rather than replacing
// the one being reported.
void RemoveFile(const std::string& filename) noexcept
{
    std::error_code ec;
    std::filesystem::remove(filename, ec);
}

}  // namespace

class IndexedBamWriter::IndexedBamWriterPrivate
{
public:
    IndexedBamWriterPrivate(const std::string& filename, const BamHeader& header,
                            BamWriter::CompressionLevel bamCompressionLevel, uint64_t numBamThreads,
                            ZviBuilder::CompressionLevel zviCompressionLevel, uint64_t numZviThreads,
                            uint64_t columnBufferBytes)
        : filename_{filename}, indexProducer_{filename + ".zvi"}, scratch_{header}
    {
        if (columnBufferBytes % 8 != 0) {
            throw std::runtime_error{"Invalid buffer size for ZVI builder. Must be a multiple of 8."};
        }
        // The trailing reader needs a file it can read back.
        if (filename == "-")
            throw std::runtime_error{"an indexed BAM file cannot be written to standard output"};

        builder_.emplace(indexProducer_.TempFilename(), 0, false, zviCompressionLevel, numZviThreads,
                         columnBufferBytes);
        bam_.emplace(filename, header, bamCompressionLevel, numBamThreads, BamWriter::BinCalculation_ON,
                     true);
        try {
            // The first record starts right after the header, and each later position is counted
            // on from here.
            position_ = EncodedHeaderSize(header);
            reader_.emplace(bam_->WorkingFilename(), filename + ".gzi");
        } catch (...) {
            // Nothing but the header was written: no data to keep.
            try {
                // The destructor does not run when the constructor throws, so the files are
                // cleaned up by hand. The writer is finished before its file is removed.
                bam_->Finish();
            } catch (...) {
            }
            RemoveFile(bam_->WorkingFilename());
            throw;
        }
    }

    // Destroying an unclosed writer publishes the file through Close, unless a write has failed or
    // failureScope_ reports a failure; then the output is abandoned. After Finish alone closed_ is
    // already set, so Close is not called from here.
    ~IndexedBamWriterPrivate()
    {
        if (closed_) return;
        if (failed_ || failureScope_.Failing()) {
            closed_ = true;
            failed_ = true;
            Abandon();
            return;
        }
        try {
            Close();
        } catch (...) {
            // Nothing can be reported from here; Close has left nothing under a final name.
        }
    }

    IndexedBamWriterPrivate(const IndexedBamWriterPrivate&) = delete;
    IndexedBamWriterPrivate& operator=(const IndexedBamWriterPrivate&) = delete;

    void Write(const BamRecord& record)
    {
        if (closed_) throw std::runtime_error{"BAM writer is closed: " + filename_};
        // Comes before the test of failed_, so that a reader failure is reported with its own
        // reason and not as an earlier write failure.
        CheckReader();
        if (failed_)
            throw std::runtime_error{"could not write BAM file '" + filename_ + "': an earlier write failed"};

        // Refuses a record whose row cannot be computed before anything changes.
        builder_->AddRecord(record, position_);
        try {
            bam_->Write(record);
        } catch (...) {
            // The index already has a row for this record, so index and BAM no longer match and
            // the writer cannot go on.
            failed_ = true;
            throw;
        }
        // With a header of 1000 bytes and a first record of 300, the records start at 1000 and
        // 1300.
        position_ += EncodedRecordSize(*record.Impl().RawRecord());
        CheckReader();
    }

    void Write(const BamRecordImpl& record)
    {
        // Reusing one record keeps its storage from one call to the next.
        scratch_.Impl() = record;
        Write(scratch_);
    }

    // May be called again: after success published_ makes it return quietly, after a failure
    // Finish throws the saved message once more. It also completes a writer on which only Finish
    // was called.
    void Close()
    {
        Finish();
        if (published_) return;
        try {
            Publish();
            published_ = true;
        } catch (const std::exception& e) {
            failed_ = true;
            closeFailure_ = e.what();
            Abandon();
            throw;
        }
    }

    void Finish()
    {
        if (closed_) {
            if (failed_) throw std::runtime_error{closeFailure_};
            return;
        }
        // Set before the work starts, so that a failed Finish is not tried a second time; later
        // calls report closeFailure_ instead.
        closed_ = true;
        try {
            // The BAM data must be complete before the reader is told to end, or its last blocks
            // would be missing from the block index.
            bam_->Finish();
            reader_->Finish();
            // The reader may have failed on the last blocks, after the final Write had looked at
            // its status.
            CheckReader();
            if (failed_) {
                throw std::runtime_error{"could not write BAM file '" + filename_ +
                                         "': an earlier write failed"};
            }
            // position_ is a sum of computed sizes, while the reader reports what the file holds.
            // If the two differ, the virtual offsets would point at the wrong places.
            if (reader_->UncompressedSize() != position_) {
                throw std::runtime_error{"records written and BAM file content differ in length: " +
                                         filename_};
            }
            {
                // One translator serves all calls of the callback, since it has to keep its place
                // between batches. Its scope closes the block index file before reader_ is
                // destroyed.
                internal::GzIndexTranslator translator{reader_->GziFilename(), position_};
                builder_->Close([&translator](int64_t* positions, size_t count) {
                    translator.Translate(positions, count);
                });
            }
            indexWritten_ = true;
            maxLagAtClose_ = reader_->MaxLag();
            reader_.reset();
        } catch (const std::exception& e) {
            failed_ = true;
            closeFailure_ = e.what();
            Abandon();
            throw;
        }
    }

    uint64_t MaxReaderLag() const { return reader_ ? reader_->MaxLag() : maxLagAtClose_; }

private:
    // Dereferences reader_, so it may run only while the reader exists: Write tests closed_ first,
    // and Finish calls it before the reset.
    void CheckReader()
    {
        const auto status = reader_->CurrentStatus();
        if (status == internal::TrailingBlockReader::OK) return;
        failed_ = true;
        const std::string& detail = reader_->FailureDetail();
        throw std::runtime_error{ReaderFailureMessage(status) + filename_ +
                                 (detail.empty() ? "" : ": " + detail)};
    }

    // An old index must not outlive the move of the new BAM, or for a moment
    // it would describe a file it was not made from.
    void Publish()
    {
        const std::string& index = indexProducer_.TargetFilename();
        std::error_code ec;
        std::filesystem::remove(index, ec);
        if (ec) throw std::runtime_error{"could not remove old index file " + index + ": " + ec.message()};
        // The BAM moves first, so an interruption between the two steps leaves a BAM without an
        // index, not an index without its BAM.
        bam_->Commit();
        try {
            indexProducer_.Commit();
        } catch (...) {
            // A BAM without its index is not finished either.
            std::rename(filename_.c_str(), bam_->WorkingFilename().c_str());
            throw;
        }
    }

    // Leaves the BAM data under its temporary name and nothing else behind.
    void Abandon() noexcept
    {
        // The caller is already reporting a failure, so a further one from finishing the file is
        // ignored.
        try {
            bam_->Finish();
        } catch (...) {
        }
        if (reader_) maxLagAtClose_ = reader_->MaxLag();
        reader_.reset();
        builder_->Abandon();
        // The finished index is removed here only if the builder had closed it and it has not been
        // moved to its final name.
        if (indexWritten_ && !indexProducer_.IsCommitted()) RemoveFile(indexProducer_.TempFilename());
    }

    std::string filename_;
    FileProducer indexProducer_;
    // These three are optional so that the constructor can check its arguments before making them.
    // Members are destroyed in reverse order, so the reader goes before the BAM writer whose file
    // it follows.
    std::optional<ZviBuilder> builder_;
    std::optional<BamWriter> bam_;
    std::optional<internal::TrailingBlockReader> reader_;
    BamRecord scratch_;
    // Where the next record will start in the uncompressed stream.
    int64_t position_ = 0;
    // Keeps the reader's figure for MaxReaderLag once the reader is gone.
    uint64_t maxLagAtClose_ = 0;
    FailureScope failureScope_;
    // Means that no more records are taken; whether the files have their final names is told by
    // published_.
    bool closed_ = false;
    bool failed_ = false;
    bool indexWritten_ = false;
    bool published_ = false;
    std::string closeFailure_;
};

IndexedBamWriter::IndexedBamWriter(const std::string& filename, const BamHeader& header,
                                   BamWriter::CompressionLevel bamCompressionLevel, uint64_t numBamThreads,
                                   ZviBuilder::CompressionLevel zviCompressionLevel, uint64_t numZviThreads,
                                   uint64_t /*numGziThreads*/, uint64_t columnBufferBytes)
    : d_{std::make_unique<IndexedBamWriterPrivate>(filename, header, bamCompressionLevel, numBamThreads,
                                                   zviCompressionLevel, numZviThreads, columnBufferBytes)}
{
}

IndexedBamWriter::~IndexedBamWriter() = default;

void IndexedBamWriter::TryFlush() {}

void IndexedBamWriter::Finish()
{
    d_->Finish();
}

void IndexedBamWriter::Write(const BamRecord& record)
{
    d_->Write(record);
}

void IndexedBamWriter::Write(const BamRecordImpl& record)
{
    d_->Write(record);
}

void IndexedBamWriter::Close()
{
    d_->Close();
}

uint64_t IndexedBamWriter::MaxReaderLag() const
{
    return d_->MaxReaderLag();
}

}  // namespace Zelvor::BAM
