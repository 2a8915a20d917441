/*
 * Writes a whole simulated run: FASTA files, primary and scraps BAM files, the truth table and the
 * dataset that ties them together. Worker threads simulate, cut and build batches of ZMWs, and the
 * calling thread alone writes them, taking batches from BatchQueue in hole order. The output order
 * therefore does not depend on which worker finishes first. A failure on either side goes through
 * the queue, which wakes everyone waiting so that the workers can be joined before the error
 * leaves Write.
 */
#include "tools/simulate_run/RunWriter.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "bam/dataset/DataSet.h"
#include "bam/dataset/DataSetBase.h"
#include "bam/dataset/ExternalResource.h"
#include "bam/file/BamWriter.h"
#include "bam/index/IndexedBamWriter.h"
#include "bam/index/IndexedBamWriterConfig.h"
#include "bam/header/ReadGroupId.h"
#include "tools/simulate_run/Random.h"
#include "tools/simulate_run/ReadCutter.h"
#include "tools/simulate_run/RecordBuilder.h"
#include "tools/simulate_run/RunHeaders.h"
#include "tools/simulate_run/Sequences.h"
#include "tools/simulate_run/TruthTable.h"
#include "tools/simulate_run/ZmwSimulator.h"

namespace Zelvor::Simulation {

namespace {

// Work in flight is bounded by bases, not ZMWs, so that memory does not grow
// with read length: a batch holds about BASES_PER_BATCH bases (never more
// than MAX_ZMWS_PER_BATCH ZMWs), and finished batches waiting to be written
// hold at most MAX_WAITING_BASES_PER_THREAD bases per worker.
constexpr int32_t MAX_ZMWS_PER_BATCH = 32;
constexpr double BASES_PER_BATCH = 320000.0;
// That is 1,280,000 bases for each worker.
constexpr int64_t MAX_WAITING_BASES_PER_THREAD = 4 * static_cast<int64_t>(BASES_PER_BATCH);
constexpr const char* INDEX_META_TYPE = "Zelvor.Index.ZelvorIndex";

// The records and truth rows of consecutive ZMWs.
struct Batch
{
    std::vector<BAM::BamRecord> primary;
    std::vector<BAM::BamRecord> scraps;
    std::string truth;
    // Counts whole reads, primary and scraps alike, and is the size the queue's waiting limit goes
    // by.
    int64_t bases = 0;
};

// The dataset and headers name files without their directory: the prefix out/run gives run, and a
// prefix without a slash is returned as it is.
std::string BaseName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void WriteTextFile(const std::string& path, const std::string& text)
{
    std::ofstream out{path, std::ios::binary | std::ios::trunc};
    out << text;
    // Closing comes before the check because buffered text may only reach the disk, and fail, at
    // this point.
    out.close();
    if (!out) throw std::runtime_error{"could not write " + path};
}

// Hands out batch numbers to the worker threads and the finished batches, in
// order, to the writing thread, keeping only a bounded number in flight and a
// bounded number of bases waiting to be written. The batch the writer waits
// for is always handed out, so a long batch cannot stall the run.
class BatchQueue
{
public:
    BatchQueue(int32_t numBatches, int32_t maxAhead, int64_t maxWaitingBases)
        : numBatches_{numBatches}, maxAhead_{maxAhead}, maxWaitingBases_{maxWaitingBases}
    {
    }

    // The next batch to make, or -1 when there is none or the run failed.
    int32_t Take()
    {
        std::unique_lock lock{mutex_};
        // The number is claimed before the wait, so no two workers can get the same batch. A
        // claimed number is given up only when the run has failed.
        const auto index = nextToTake_;
        if (index >= numBatches_) return -1;
        ++nextToTake_;
        // With maxAhead 8 and batch 5 next to be written, batch 12 may start and 13 waits. The
        // batch the writer needs skips both limits: if later batches had used up the base
        // allowance, only writing this one could free any. Bases are counted once a batch is
        // finished, so those already in work can still add to the total.
        roomCondition_.wait(lock, [&] {
            return failed_ || index == nextToWrite_ ||
                   (index < nextToWrite_ + maxAhead_ && waitingBases_ < maxWaitingBases_);
        });
        return failed_ ? -1 : index;
    }

    void Put(int32_t index, Batch batch)
    {
        std::lock_guard lock{mutex_};
        waitingBases_ += batch.bases;
        done_.emplace(index, std::move(batch));
        // Only the writer is woken: a finished batch adds waiting bases and so never makes room
        // for a worker.
        doneCondition_.notify_all();
    }

    void Fail(std::exception_ptr error)
    {
        std::lock_guard lock{mutex_};
        // The first error is kept. When Next() rethrows a worker's error and Write reports it back
        // here, the second call changes nothing but the wake-ups.
        if (!error_) error_ = std::move(error);
        failed_ = true;
        doneCondition_.notify_all();
        roomCondition_.notify_all();
    }

    // Waits for the next batch in order; rethrows a worker's failure.
    Batch Next()
    {
        std::unique_lock lock{mutex_};
        doneCondition_.wait(lock, [&] { return failed_ || done_.count(nextToWrite_) != 0; });
        // Failure is checked ahead of the finished batches, so nothing more is handed out once the
        // run has failed, even if the next batch is ready.
        if (failed_) {
            if (error_) std::rethrow_exception(error_);
            throw std::runtime_error{"simulation stopped"};
        }
        auto found = done_.find(nextToWrite_);
        Batch batch = std::move(found->second);
        done_.erase(found);
        waitingBases_ -= batch.bases;
        ++nextToWrite_;
        // Each waiting worker tests its own batch number, so all are woken; waking just one might
        // pick a worker that still has to wait while another could go on.
        roomCondition_.notify_all();
        return batch;
    }

private:
    std::mutex mutex_;
    std::condition_variable doneCondition_;
    std::condition_variable roomCondition_;
    // Batches finish out of order and are parked here under their number until nextToWrite_
    // reaches them.
    std::map<int32_t, Batch> done_;
    int32_t numBatches_;
    int32_t maxAhead_;
    int64_t maxWaitingBases_;
    int64_t waitingBases_ = 0;
    int32_t nextToTake_ = 0;
    int32_t nextToWrite_ = 0;
    bool failed_ = false;
    std::exception_ptr error_;
};

BAM::ExternalResource Resource(const std::string& metaType, const std::string& file, const std::string& name,
                               const std::string& description)
{
    BAM::ExternalResource resource{metaType, file};
    resource.Name(name);
    resource.Description(description);
    return resource;
}

BAM::ExternalResource BamResource(const std::string& metaType, const std::string& file,
                                  const std::string& kind)
{
    auto resource = Resource(metaType, file, kind + " bam", "Points to the " + kind + " bam file.");
    // The index is listed under the BAM file's own name with .zvi added.
    resource.FileIndices().Add(BAM::FileIndex{INDEX_META_TYPE, file + ".zvi"});
    return resource;
}

}  // namespace

RunWriter::RunWriter(SimulationSettings settings, std::string commandLine)
    : settings_{std::move(settings)}, commandLine_{std::move(commandLine)}
{
    if (settings_.outputPrefix.empty()) throw std::invalid_argument{"the output prefix must not be empty"};
    if (settings_.threads < 0) throw std::invalid_argument{"the number of threads must not be negative"};
    if (settings_.bamThreads < 1) throw std::invalid_argument{"BAM threads must be at least 1"};
    // The results of this call and the next are dropped; they are made for what they throw. An
    // unknown chemistry is thus reported on construction, before Write has created a file.
    KitsOfChemistry(settings_.chemistry);
    ZmwSimulator{settings_};
}

std::vector<int32_t> RunWriter::HoleNumbers(const SimulationSettings& settings)
{
    // The gaps draw from a stream number with all bits set, which no non-negative 32-bit hole
    // number can equal.
    Random random{settings.seed, ~uint64_t{0}};
    std::vector<int32_t> holes;
    holes.reserve(static_cast<size_t>(settings.numZmws));
    // Counting in 64 bits lets the range check run before the value is narrowed.
    int64_t hole = settings.firstHoleNumber;
    for (int32_t i = 0; i < settings.numZmws; ++i) {
        if (hole > INT32_MAX) throw std::invalid_argument{"hole numbers beyond 32 bits"};
        holes.push_back(static_cast<int32_t>(hole));
        // Numbers strictly increase, with a gap about one time in five: after 10 comes 11, or one
        // of 12 to 14 when holes are skipped.
        hole += 1 + (random.Chance(0.2) ? random.Between(1, 3) : 0);
    }
    return holes;
}

RunSummary RunWriter::Write() const
{
    const auto& s = settings_;
    const auto prefix = s.outputPrefix;
    const auto base = BaseName(prefix);
    const auto kinds = FileKindsOf(s);

    RunSummary summary;
    summary.primaryBam = prefix + "." + kinds.suffix + ".bam";
    summary.scrapsBam = prefix + ".scraps.bam";
    summary.dataset = prefix + ".subreadset.xml";
    summary.truth = prefix + ".truth.tsv";

    WriteTextFile(prefix + ".adapters.fasta",
                  FastaText(s.twoAdapters ? std::vector<FastaEntry>{{"adapter0", AdapterSequence(0)},
                                                                    {"adapter1", AdapterSequence(1)}}
                                          : std::vector<FastaEntry>{{"adapter0", AdapterSequence(0)}}));
    if (s.controlFraction > 0.0)
        WriteTextFile(prefix + ".controls.fasta", FastaText({{"control0", ControlReference()}}));
    BarcodeSetInfo barcodeSet;
    if (s.numBarcodes > 0) {
        std::vector<FastaEntry> entries;
        const auto barcodes = BarcodeSet(s.numBarcodes);
        for (size_t i = 0; i < barcodes.size(); ++i)
            entries.emplace_back("bc" + std::to_string(i), barcodes[i]);
        // The hash is taken over the very text that is written, so the read groups describe the
        // barcode file as it is on disk.
        const auto text = FastaText(entries);
        WriteTextFile(prefix + ".barcodes.fasta", text);
        barcodeSet = {base + ".barcodes.fasta", BAM::MD5Hash(text), static_cast<uint64_t>(s.numBarcodes)};
    }

    const auto primaryHeader = MakeHeader(s, kinds.readType, barcodeSet, commandLine_);
    const auto scrapsHeader = MakeHeader(s, "SCRAP", barcodeSet, commandLine_);
    const RecordBuilder builder{primaryHeader, scrapsHeader, s.losslessFrames};
    const ZmwSimulator simulator{s};
    const auto holes = HoleNumbers(s);

    // The read indexes are built while writing, so the files need not be read back.
    const auto threads = static_cast<uint64_t>(s.bamThreads);
    const auto openWriter = [&](const std::string& file, const BAM::BamHeader& header) {
        return std::make_unique<BAM::IndexedBamWriter>(file, header, BAM::BamWriter::DefaultCompression, threads,
                                                       BAM::ZviBuilder::DefaultCompression, 1, 1,
                                                       BAM::IndexedBamWriterConfig{}.tempFileBufferSize);
    };
    const auto primaryWriter = openWriter(summary.primaryBam, primaryHeader);
    const auto scrapsWriter = openWriter(summary.scrapsBam, scrapsHeader);
    std::ofstream truth{summary.truth, std::ios::binary | std::ios::trunc};
    if (!truth) throw std::runtime_error{"could not write " + summary.truth};
    truth << TruthHeaderLine() << '\n';

    // Which ZMWs share a batch changes nothing in the output: each ZMW is
    // simulated from its hole number alone and written in hole order.
    const auto zmwsPerBatch = static_cast<size_t>(
        std::clamp(BASES_PER_BATCH / std::max(s.readLengthMean, 1.0), 1.0, double{MAX_ZMWS_PER_BATCH}));
    // Rounds up so that a partial batch counts: 100 ZMWs at 32 each give (100 + 31) / 32 = 4. A
    // mean read length of 20000 makes batches of 16, and one above 320000 makes batches of a
    // single ZMW.
    const auto numBatches = static_cast<int32_t>((holes.size() + zmwsPerBatch - 1) / zmwsPerBatch);
    // A setting of 0 means one worker per hardware thread; hardware_concurrency() may itself
    // return 0, hence the floor of 1.
    const auto numThreads =
        static_cast<int32_t>(s.threads > 0 ? s.threads : std::max(1U, std::thread::hardware_concurrency()));
    // Eight workers may run up to 32 batches ahead of the writer, with a waiting limit of
    // 10,240,000 bases.
    BatchQueue queue{numBatches, 4 * numThreads, MAX_WAITING_BASES_PER_THREAD * numThreads};
    // The workers share the simulator, the builder and the hole list by reference without a lock,
    // so calls on these must not change shared state. Each worker fills a batch of its own and
    // gives it up in Put().
    const auto work = [&]() {
        try {
            for (int32_t index = queue.Take(); index >= 0; index = queue.Take()) {
                Batch batch;
                const auto first = static_cast<size_t>(index) * zmwsPerBatch;
                const auto last = std::min(holes.size(), first + zmwsPerBatch);
                for (size_t i = first; i < last; ++i) {
                    const auto zmw = simulator.Simulate(holes[i]);
                    for (const auto& piece : CutRead(zmw, s.hqRegionFiles, s.minSubreadLength))
                        (piece.IsPrimary() ? batch.primary : batch.scraps)
                            .push_back(builder.Build(zmw, piece));
                    // Every ZMW gets a truth row, including one whose pieces all went to the
                    // scraps.
                    batch.truth += TruthRow(zmw) + '\n';
                    batch.bases += zmw.ReadLength();
                }
                queue.Put(index, std::move(batch));
            }
        } catch (...) {
            // An exception that left a thread's function would end the program, so it is handed to
            // the writer, which rethrows it from Next().
            queue.Fail(std::current_exception());
        }
    };

    std::vector<std::thread> workers;
    // There are no more workers than batches, but at least one; in a run without ZMWs its first
    // Take() returns -1 and it ends.
    for (int32_t i = 0; i < std::min(numThreads, std::max(numBatches, 1)); ++i) workers.emplace_back(work);
    int64_t primaryBases = 0;
    try {
        for (int32_t index = 0; index < numBatches; ++index) {
            const auto batch = queue.Next();
            for (const auto& record : batch.primary) {
                primaryWriter->Write(record);
                // Counts the bases of primary records alone, for the dataset's metadata, whereas
                // summary.bases adds up whole reads.
                primaryBases += record.Impl().SequenceLength();
            }
            for (const auto& record : batch.scraps) scrapsWriter->Write(record);
            truth << batch.truth;
            summary.primaryRecords += static_cast<int64_t>(batch.primary.size());
            summary.scrapsRecords += static_cast<int64_t>(batch.scraps.size());
            summary.bases += batch.bases;
        }
    } catch (...) {
        // Fail() has to come before the joins, or a worker waiting for room in Take() would never
        // return. The joins have to come before the rethrow, because destroying a thread that is
        // still joinable terminates the program.
        queue.Fail(std::current_exception());
        for (auto& worker : workers) worker.join();
        throw;
    }
    for (auto& worker : workers) worker.join();
    summary.zmws = static_cast<int64_t>(holes.size());

    primaryWriter->Close();
    scrapsWriter->Close();
    truth.close();
    // Checked after closing, so that a write error held back by buffering, or one from an earlier
    // row, is still reported.
    if (!truth) throw std::runtime_error{"could not write " + summary.truth};

    BAM::DataSet dataset{BAM::DataSet::TypeEnum::SUBREAD};
    dataset.Name(s.movieName + " simulated").Tags("simulated");
    // The primary BAM is the dataset's one top-level resource; scraps, adapters and controls hang
    // below it. The scraps entry is listed even if no record went there, as that file is opened
    // for every run.
    auto primary = BamResource(kinds.metaType, base + "." + kinds.suffix + ".bam", kinds.suffix);
    primary.ExternalResources().Add(BamResource(kinds.scrapsMetaType, base + ".scraps.bam", "scraps"));
    primary.ExternalResources().Add(Resource("Zelvor.SubreadFile.AdapterFastaFile", base + ".adapters.fasta",
                                             "Adapters FASTA", "Points to the adapters.fasta file."));
    if (s.controlFraction > 0.0) {
        primary.ExternalResources().Add(Resource("Zelvor.SubreadFile.ControlFastaFile",
                                                 base + ".controls.fasta", "Control FASTA",
                                                 "Points to the control.fasta file."));
    }
    dataset.Root().ExternalResources().Add(primary);
    dataset.Root().Metadata(
        BAM::DataSetMetadata{std::to_string(summary.primaryRecords), std::to_string(primaryBases)});
    // Saved last: an earlier failure throws before this line, so the dataset is written only after
    // both BAM files and the truth table have been closed.
    dataset.Save(summary.dataset);
    return summary;
}

}  // namespace Zelvor::Simulation
