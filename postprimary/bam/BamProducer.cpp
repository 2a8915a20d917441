#include "postprimary/bam/BamProducer.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "bam/file/BamFile.h"
#include "bam/index/ZviFile.h"
#include "common/api/logging/ZVLogger.h"

namespace Zelvor::Primary::Postprimary {
namespace {

// The index writer keeps 19 column buffers of this size in memory; large
// buffers keep its spill files few on whole chips.
constexpr uint64_t inlineColumnBufferBytes = 134217728;

size_t ThreadCount(int threads) { return static_cast<size_t>(std::max(threads, 0)); }

// A writer destroyed inside a handler knows that something failed, so it
// finishes nothing and leaves its data under the temporary name.
template <typename Writer>
void Abandon(std::unique_ptr<Writer>& writer)
{
    if (!writer) return;
    try {
        throw std::runtime_error("run aborted");
    } catch (const std::exception&) {
        writer.reset();
    }
}

}  // namespace

BamProducer::BamProducer(const std::string& prefix, std::string suffix, const BAM::BamHeader& header,
                         bool withIndex, bool indexInline, int bamThreads, int workerThreads)
    : createIndex(withIndex),
      inlineIndex(indexInline),
      bamFileName(prefix + "." + suffix + ".bam"),
      indexFileName(bamFileName + ".zvi"),
      indexThreads(bamThreads + workerThreads),
      bamHeader(header)
{
    try {
        if (inlineIndex) {
            ZV_LOG(INFO) << "Writing bam file: " << bamFileName;
            ZV_LOG(INFO) << "Writing inline zvi file: " << indexFileName;
            indexedBamWriter = std::make_unique<BAM::IndexedBamWriter>(
                bamFileName, bamHeader, BAM::BamWriter::DefaultCompression, ThreadCount(bamThreads),
                BAM::ZviBuilder::DefaultCompression, ThreadCount(bamThreads), ThreadCount(bamThreads),
                inlineColumnBufferBytes);
        } else {
            ZV_LOG(INFO) << "bamThreads = " << bamThreads;
            ZV_LOG(INFO) << "Writing bam file: " << bamFileName;
            bamWriter = std::make_unique<BAM::BamWriter>(bamFileName, bamHeader, 1, ThreadCount(bamThreads),
                                                         BAM::BamWriter::BinCalculation_OFF, true);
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
    return bamWriter.get();
}

bool BamProducer::Close(const std::atomic<bool>& abort)
{
    if (!Finish(abort)) return false;
    if (abort) return true;
    return Publish();
}

bool BamProducer::Finish(const std::atomic<bool>& abort)
{
    if (abort) {
        Abandon(indexedBamWriter);
        Abandon(bamWriter);
        return true;
    }
    try {
        // The inline writer finishes and publishes in one step, in Publish.
        if (bamWriter) bamWriter->Finish();
        return true;
    } catch (const std::exception& e) {
        Fail(e.what());
        return false;
    }
}

bool BamProducer::Publish()
{
    bool committed = false;
    try {
        if (inlineIndex) {
            if (indexedBamWriter) indexedBamWriter->Close();
            indexedBamWriter.reset();
            return true;
        }
        if (bamWriter) {
            bamWriter->Commit();
            committed = true;
        }
        bamWriter.reset();
        const BAM::BamFile finished(bamFileName);
        if (createIndex) {
            ZV_LOG(INFO) << "Creating zvi file " << bamFileName << ".zvi";
            BAM::ZviFile::CreateFrom(finished, 1, ThreadCount(indexThreads));
        }
        return true;
    } catch (const std::exception& e) {
        // A BAM file without its index is not finished either.
        if (committed) std::rename(bamFileName.c_str(), (bamFileName + ".tmp").c_str());
        Fail(e.what());
        return false;
    }
}

void BamProducer::Fail(const std::string& text)
{
    ZV_LOG(ERROR) << text;
    if (failure.empty()) failure = text;
    Abandon(indexedBamWriter);
    Abandon(bamWriter);
}

}  // namespace Zelvor::Primary::Postprimary
