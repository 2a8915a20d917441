/*
 * Writes one BAM file and its index under temporary names, then hands both over for publication.
 * The constructor opens one of two writers: one that indexes inline, or a plain one, wrapped to
 * collect index rows if an index is wanted. Records go through Writer(); then Finish, BuildIndex
 * and AddTo must run in that order, as Close does for a single file. A failure in Finish or
 * BuildIndex goes through Fail, which keeps the text and abandons whatever is still open.
 */
#include "postprimary/bam/BamProducer.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "bam/file/BamFile.h"
#include "bam/index/ZviFile.h"
#include "bam/record/BamRecord.h"
#include "common/api/logging/ZVLogger.h"
#include "postprimary/bam/OutputFiles.h"

namespace Zelvor::Primary::Postprimary {
namespace {

// The index writer keeps 19 column buffers of this size in memory; large
// buffers keep its spill files few on whole chips.
constexpr uint64_t inlineColumnBufferBytes = 134217728;

// A negative count becomes 0; cast directly, -1 would turn into the largest size_t.
size_t ThreadCount(int threads) { return static_cast<size_t>(std::max(threads, 0)); }

// The compression level of the read index.
constexpr BAM::ZviBuilder::CompressionLevel indexLevel = 1;

// Writes through the BAM writer and takes each record's index row on the way.
class IndexingWriter : public BAM::IRecordWriter
{
public:
    IndexingWriter(BAM::BamWriter& bam, BAM::ZviRowCollector& rows, const BAM::BamHeader& header)
        : bam_{bam}, rows_{rows}
    {
        scratch_.Header(header);
    }

    void TryFlush() override { bam_.TryFlush(); }
    void Write(const BAM::BamRecord& record) override
    {
        // Row and record are handed on in the same call, so the rows follow the order of the
        // file's records.
        rows_.Add(record);
        bam_.Write(record);
    }
    void Write(const BAM::BamRecordImpl& record) override
    {
        // The row needs the record's header: the file's, as a reader of it has it.
        scratch_.Impl() = record;
        // Goes through the overload above, so this record gives its index row too. The scratch
        // record is overwritten by each call and keeps the header set in the constructor.
        Write(scratch_);
    }
    // Closes the BAM file only; the collected rows stay open until BuildIndex closes them against
    // the finished file.
    void Close() override { bam_.Close(); }

private:
    BAM::BamWriter& bam_;
    BAM::ZviRowCollector& rows_;
    BAM::BamRecord scratch_;
};

// A writer destroyed inside a handler knows that something failed, so it
// finishes nothing and leaves its data under the temporary name.
template <typename Writer>
void Abandon(std::unique_ptr<Writer>& writer)
{
    if (!writer) return;
    try {
        throw std::runtime_error("run aborted");
    } catch (const std::exception&) {
        // The reset must stay inside the handler: after it, the writer's destructor would no
        // longer find an exception being handled and could complete the file.
        writer.reset();
    }
}

}  // namespace

// The index names are derived from the BAM names, so the members must stay declared in this order.
// The index gets both thread counts together: 4 BAM threads and 8 workers give 12.
BamProducer::BamProducer(const std::string& prefix, std::string suffix, const BAM::BamHeader& header,
                         bool withIndex, bool indexInline, int bamThreads, int workerThreads,
                         const std::string& stagedPrefix)
    : createIndex(withIndex),
      inlineIndex(indexInline),
      bamFileName(OutputFiles::BamName(prefix, suffix)),
      indexFileName(OutputFiles::IndexName(bamFileName)),
      workingBamName(OutputFiles::BamName(stagedPrefix.empty() ? prefix : stagedPrefix, suffix)),
      workingIndexName(OutputFiles::IndexName(workingBamName)),
      indexThreads(bamThreads + workerThreads),
      bamHeader(header)
{
    try {
        // Inline indexing takes precedence: with it set, createIndex opens no row collector.
        if (inlineIndex) {
            ZV_LOG(INFO) << "Writing bam file: " << bamFileName;
            ZV_LOG(INFO) << "Writing inline zvi file: " << indexFileName;
            indexedBamWriter = std::make_unique<BAM::IndexedBamWriter>(
                workingBamName, bamHeader, BAM::BamWriter::DefaultCompression, ThreadCount(bamThreads),
                BAM::ZviBuilder::DefaultCompression, ThreadCount(bamThreads), ThreadCount(bamThreads),
                inlineColumnBufferBytes);
        } else {
            ZV_LOG(INFO) << "bamThreads = " << bamThreads;
            ZV_LOG(INFO) << "Writing bam file: " << bamFileName;
            bamWriter = std::make_unique<BAM::BamWriter>(workingBamName, bamHeader, 1, ThreadCount(bamThreads),
                                                         BAM::BamWriter::BinCalculation_OFF, true);
            if (createIndex) {
                // The collector is given the temporary name itself, while the BAM writer gets the
                // working name and adds the ending on its own.
                indexRows_ = std::make_unique<BAM::ZviRowCollector>(
                    OutputFiles::TemporaryName(workingIndexName), bamHeader, indexLevel, ThreadCount(indexThreads));
                indexingWriter_ = std::make_unique<IndexingWriter>(*bamWriter, *indexRows_, bamHeader);
            }
        }
    } catch (const std::exception& e) {
        ZV_LOG(ERROR) << "[ResultWriter] " << e.what() << " " << bamFileName;
        throw;
    }
}

BamProducer::~BamProducer() = default;

BAM::IRecordWriter* BamProducer::Writer()
{
    if (indexedBamWriter) return indexedBamWriter.get();
    // The wrapper comes before the plain writer: records written straight to bamWriter would leave
    // no index rows.
    if (indexingWriter_ && bamWriter) return indexingWriter_.get();
    return bamWriter.get();
}

bool BamProducer::Close(const std::atomic<bool>& abort)
{
    if (!Finish(abort)) return false;
    // Finish also returns true for an abandoned file, so the flag is tested again before anything
    // is indexed or published. If it was set only after Finish completed the file, that file keeps
    // its temporary name.
    if (abort) return true;
    if (!BuildIndex()) return false;
    BAM::Publication publication;
    AddTo(publication);
    try {
        publication.Publish();
        return true;
    } catch (const std::exception& e) {
        Fail(e.what());
        return false;
    }
}

bool BamProducer::Finish(const std::atomic<bool>& abort)
{
    if (abort) {
        Abandon(indexedBamWriter);
        // The wrapper holds a reference to bamWriter, so it is dropped before the writer is.
        DropIndexRows();
        Abandon(bamWriter);
        return true;
    }
    try {
        // Called explicitly so that a failure to complete the file arrives here as an exception,
        // before the writer is destroyed.
        if (bamWriter) bamWriter->Finish();
        // Only the wrapper goes here; indexRows_ stays alive because BuildIndex still needs it.
        indexingWriter_.reset();
        bamWriter.reset();
        if (indexedBamWriter) {
            indexedBamWriter->Finish();
        }
        indexedBamWriter.reset();
        return true;
    } catch (const std::exception& e) {
        Fail(e.what());
        return false;
    }
}

bool BamProducer::BuildIndex()
{
    // The inline writer has built its index with the file.
    if (inlineIndex) return true;
    const std::string stagedBam = OutputFiles::TemporaryName(workingBamName);
    try {
        // Opened even when no index is wanted: a file that cannot be read back fails here, before
        // publication.
        const BAM::BamFile finished(stagedBam);
        if (createIndex) {
            ZV_LOG(INFO) << "Creating zvi file " << bamFileName << ".zvi";
            // Without a collector this is false as well, which leads to the same rebuild from the
            // file.
            const bool taken = indexRows_ && indexRows_->Close(stagedBam);
            indexRows_.reset();
            if (!taken) {
                // The rows do not describe the file as it was written; it is
                // indexed from what it holds instead.
                ZV_LOG(WARN) << "The index rows taken while writing " << bamFileName
                             << " do not match the file; indexing it from its records";
                BAM::ZviFile::CreateFrom(finished, OutputFiles::TemporaryName(workingIndexName), indexLevel,
                                         ThreadCount(indexThreads));
            }
        }
        return true;
    } catch (const std::exception& e) {
        Fail(e.what());
        return false;
    }
}

void BamProducer::AddTo(BAM::Publication& publication) const
{
    // Only names the files and their targets; nothing moves until the publication is published, so
    // both must be complete by then.
    publication.Add(OutputFiles::TemporaryName(workingBamName), bamFileName);
    if (HasIndex()) publication.Add(OutputFiles::TemporaryName(workingIndexName), indexFileName);
}

void BamProducer::Fail(const std::string& text)
{
    ZV_LOG(ERROR) << text;
    // The first failure is kept, since later ones may only follow from it.
    if (failure.empty()) failure = text;
    Abandon(indexedBamWriter);
    DropIndexRows();
    Abandon(bamWriter);
}

void BamProducer::DropIndexRows()
{
    indexingWriter_.reset();
    // Abandoned explicitly before destruction, so that the rows are given up and not completed as
    // an index.
    if (indexRows_) indexRows_->Abandon();
    indexRows_.reset();
}

}  // namespace Zelvor::Primary::Postprimary
