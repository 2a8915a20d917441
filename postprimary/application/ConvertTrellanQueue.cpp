#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

#include "bam/record/RecordFault.h"
#include "bam/record/RecordRefused.h"
#include "bam/stitch/RecordShapeChecks.h"
#include "common/api/logging/ZVLogger.h"
#include "postprimary/application/BatchExtent.h"
#include "postprimary/application/ConvertTrellan.h"
#include "postprimary/application/InputReadCheck.h"
#include "postprimary/application/PolyReadToEventData.h"
#include "postprimary/application/PolyReadToRegionLabels.h"
#include "postprimary/application/RecordRunChecks.h"
#include "postprimary/bam/ZmwMetrics.h"
#include "postprimary/labelling/ContextFlagsMismatch.h"
#include "postprimary/labelling/SnrsNotAvailable.h"

namespace Zelvor::Primary::Postprimary {

namespace {

// Back-pressure on the producer: above the high mark it waits until the
// workers have brought the queue down to the low mark.
constexpr size_t queueHighMark = 10000;
constexpr size_t queueLowMark = 5000;
constexpr size_t producerBatch = 1000;
constexpr std::chrono::seconds producerPoll{1};
// The same marks in memory: counted in ZMWs alone, the queue holds ten times
// more with reads ten times longer. The queue need only keep the workers busy
// while the reader refills it; held any larger, a run of some thousand ZMWs
// sits in it whole, every record read into memory never touched before,
// while the records the workers are done with wait in vain to be read into.
// With 10 kb reads these marks come first.
constexpr int64_t queueHighBytes = int64_t{16} << 20;
constexpr int64_t queueLowBytes = int64_t{8} << 20;
constexpr int64_t producerBatchBytes = int64_t{2} << 20;

// What one worker's batch of ZMWs may hold in records, beyond its first ZMW:
// the worker holds them, and then their results, until the last is done.
// Ten ZMWs of 10 kb reads hold well below it.
constexpr int64_t workerBatchBytes = int64_t{4} << 20;

// What a ZMW's records hold in memory.
int64_t SetBytes(const BamSet& set)
{
    int64_t bytes = 0;
    for (const auto& record : set.records) bytes += record.Impl().RawRecord()->m_data;
    return bytes;
}

// The header each ZMW is stitched with. Workers only read it, so every ZMW
// of a file pair shares the one the file's records hold: a copy per ZMW was
// a good part of the serial reader's time.
BAM::BamHeader HeaderOfNextZmw(const BAM::ZmwReadStitcher& source)
{
    return source.SharedPrimaryHeader();
}

BAM::BamHeader HeaderOfNextZmw(const BAM::WhitelistedZmwReadStitcher& source)
{
    return source.PrimaryHeader();
}

// The stitcher in use, behind one face for the producer. Returns the bytes
// of the ZMWs it added.
template <typename Stitcher>
int64_t Produce(Stitcher& source, std::vector<BamSet>* local)
{
    int64_t bytes = 0;
    do {
        // The header first: the stitcher moves on to a dataset's next file
        // pair only inside NextRaw, so this is the header of these records.
        BAM::BamHeader header = HeaderOfNextZmw(source);
        local->emplace_back(source.NextZmw(), std::move(header));
        bytes += SetBytes(local->back());
    } while (source.HasNext() && local->size() < producerBatch && bytes < producerBatchBytes);
    return bytes;
}

// Workers take the cores the reader, the writer and the compression threads
// leave. Those stages run on fewer threads than there are workers: when the
// cores are all busy, an equal share starves the writer, the workers then wait
// on the bounded result buffer, and the run ends with the writer's backlog.
// The nice value only ever goes up, so a run started nice stays nice; a
// failure leaves the thread as it was.
void LowerThisThreadsPriority()
{
    constexpr int workerNiceness = 10;
    const auto tid = static_cast<id_t>(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, tid);
    if (errno != 0) return;
    setpriority(PRIO_PROCESS, tid, std::min(current + workerNiceness, 19));
}

// The event arrays a worker keeps for its next ZMW: those of a read of some
// tens of kb with every per-pulse field, or of a base-level read of about a
// hundred kb. A longer read's go back, so that a worker holds what its ZMW
// needs, not what its longest one needed.
constexpr size_t eventBuffersKeptBytes = size_t{8} << 20;

void KeepEventBuffersWithin(EventBuffers& buffers, const size_t maxBytes)
{
    if (buffers.CapacityBytes() > maxBytes) buffers = EventBuffers{};
}

uint64_t BasesRead(const BamSet& set)
{
    uint64_t bases = 0;
    for (const auto& record : set.records)
        bases += static_cast<uint64_t>(std::max(record.Impl().SequenceLength(), 0));
    return bases;
}

// The outputs of a ZMW give back every base its records hold, each once:
// whatever loses or invents bases on the way ends the run here, before the
// ZMW is written, rather than leave an output short of the input.
void CheckBasesWritten(const ComplexResult& result, const uint64_t basesRead,
                       const BAM::ZmwSourceFiles& files, const int32_t holeNumber, const bool saveScraps)
{
    // Without the scraps file the outputs hold only part of a ZMW's bases.
    if (!saveScraps) return;
    const uint64_t written = BasesWritten(result, saveScraps);
    if (written == basesRead) return;
    const auto& readGroups = files.primary.ReadGroups();
    const std::string movie = readGroups.empty() ? std::string{} : readGroups.front().second;
    throw std::runtime_error(BAM::ZmwFault(files.primary.Path(), movie + "/" + std::to_string(holeNumber),
                                           std::to_string(basesRead) +
                                               " bases written, as many as its records in " +
                                               files.primary.Path() + " and " + files.scraps.Path() + " hold",
                                           std::to_string(written)));
}

}  // namespace

void ConvertTrellan::ParseInput()
{
    auto hasNext = [this] { return useWhitelist_ ? whitelistStitcher_->HasNext() : stitcher_->HasNext(); };

    while (hasNext()) {
        if (Stopping()) return;
        {
            std::unique_lock<std::mutex> lock(queueMutex_);
            if (queue_.size() > queueHighMark || queuedBytes_ > queueHighBytes) {
                while (!BelowLowMarks()) {
                    if (Stopping()) return;
                    // The writer's own failure does not signal this queue,
                    // hence the bounded wait.
                    queueChanged_.wait_for(lock, producerPoll, [this] { return BelowLowMarks() || failed_; });
                }
            }
        }

        std::vector<BamSet> local;
        local.reserve(producerBatch);
        const int64_t bytes =
            useWhitelist_ ? Produce(*whitelistStitcher_, &local) : Produce(*stitcher_, &local);

        {
            std::lock_guard<std::mutex> lock(queueMutex_);
            queue_.insert(queue_.end(), std::make_move_iterator(local.begin()),
                          std::make_move_iterator(local.end()));
            queuedBytes_ += bytes;
        }
        queueChanged_.notify_all();
    }
    if (!useWhitelist_ && !Stopping()) CheckEveryFileRead(namedInputs_, stitcher_->FileReads());
}

bool ConvertTrellan::TakeBatch(std::vector<BamSet>* batch, uint32_t* batchId)
{
    std::unique_lock<std::mutex> lock(queueMutex_);
    while (true) {
        if (!running_ || Stopping()) return false;
        if (!queue_.empty()) break;
        queueChanged_.wait(lock);
    }
    // The id is given in the same locked step that takes the ZMWs, so ids
    // follow queue order and the writer's order is the input order.
    *batchId = nextBatchId_++;
    const BatchExtent extent =
        NextBatchExtent(queue_.size(), batchSize_, workerBatchBytes, [this](size_t i) { return SetBytes(queue_[i]); });
    const auto n = static_cast<std::ptrdiff_t>(extent.zmws);
    batch->clear();
    batch->reserve(extent.zmws);
    std::move(queue_.begin(), queue_.begin() + n, std::back_inserter(*batch));
    queue_.erase(queue_.begin(), queue_.begin() + n);
    queuedBytes_ -= extent.bytes;
    // The producer waits for the low marks and the shutdown for an empty queue.
    if (BelowLowMarks()) queueChanged_.notify_all();
    return true;
}

bool ConvertTrellan::BelowLowMarks() const
{
    return queue_.size() <= queueLowMark && queuedBytes_ <= queueLowBytes;
}

void ConvertTrellan::SingleThread()
{
    LowerThisThreadsPriority();
    std::vector<BamSet> batch;
    EventBuffers buffers;
    UncarriedTags::Counts uncarried;
    uint32_t batchId = 0;
    while (TakeBatch(&batch, &batchId)) {
        std::vector<ComplexResult> results;
        results.reserve(batch.size());
        int32_t holeNumber = -1;
        try {
            for (auto& bamSet : batch) {
                holeNumber = bamSet.holeNumber;
                UncarriedTags::Count(bamSet.records, uncarried);
                results.push_back(ProcessZmw(std::move(bamSet), buffers));
            }
        } catch (...) {
            RecordFailure(std::current_exception(), "labelling ZMW " + std::to_string(holeNumber));
            return;
        }
        if (!uncarried.empty()) {
            uncarriedTags_.Add(uncarried);
            uncarried.clear();
        }
        numProcessed_ += static_cast<int32_t>(results.size());
        try {
            resultWriter_->AddResultsToBuffer(batchId, std::move(results));
        } catch (...) {
            RecordFailure(std::current_exception(),
                          "handing batch " + std::to_string(batchId) + " to the writer");
            return;
        }
    }
}

BAM::VirtualZmwBamRecord ConvertTrellan::BamRecordsToPolyRead(BamSet&& bamSet, const RuntimeMetaData& rmd,
                                                              std::vector<ClassSpan>* inputClasses)
{
    // Records that do not join into the read exactly would make a read
    // that never was, and every output of the ZMW with it.
    if (bamSet.files) {
        BAM::CheckZmwRecords(bamSet.records, bamSet.numPrimary, *bamSet.files,
                             bamSet.absentFrom ? &*bamSet.absentFrom : nullptr);
    }
    // Then what the records say together about the whole ZMW.
    CheckBarcodes(bamSet, rmd);
    CheckControl(bamSet);
    CheckContextFlags(bamSet);
    if (inputClasses) *inputClasses = InputClassSpans(bamSet.records, bamSet.numPrimary);
    return BAM::VirtualZmwBamRecord{std::move(bamSet.records), bamSet.header};
}

ComplexResult ConvertTrellan::ProcessZmw(BamSet&& bamSet, EventBuffers& buffers) const
{
    const std::shared_ptr<const BAM::ZmwSourceFiles> files = bamSet.files;
    try {
        return LabelZmw(std::move(bamSet), buffers);
    } catch (const BAM::RecordRefused& refused) {
        // Found where only the records were at hand: the record's file is named here.
        if (!files) throw;
        throw std::runtime_error(
            refused.InFile(refused.Scraps() ? files->scraps.Path() : files->primary.Path()));
    }
}

ComplexResult ConvertTrellan::LabelZmw(BamSet&& bamSet, EventBuffers& buffers) const
{
    const int32_t holeNumber = bamSet.holeNumber;
    const uint64_t basesRead = BasesRead(bamSet);
    const std::shared_ptr<const BAM::ZmwSourceFiles> files = bamSet.files;
    // Where the input's own region calls are kept, every base keeps the
    // class its record gave it, but for the moves the labelling makes on
    // purpose: whatever else moves a subread into the scraps, or a scrap
    // into a subread, ends the run here.
    const bool keepsClasses = files && user_->adapters.empty() && !user_->polymeraseReadMode;
    std::vector<ClassSpan> inputClasses;
    BAM::VirtualZmwBamRecord record =
        BamRecordsToPolyRead(std::move(bamSet), *rmd_, keepsClasses ? &inputClasses : nullptr);

    EventData events = PolyReadToEventData(record, static_cast<unsigned long>(holeNumber), std::move(buffers),
                                           frameColumns_);
    const std::optional<double> barcodeScore = PolyReadToBarcodeScore(record);
    const bool isControl = PolyReadToIsControl(*user_, record);
    RegionLabels labels = PolyReadToRegionLabels(*user_, record, events);
    const ProductivityInfo productivity = PolyReadToProductivityInfo(*user_, record, labels.hqRegion);

    const ControlMetrics control = labeler_->CallControls(productivity, events, labels.hqRegion, isControl);
    if (labels.adapters.empty()) {
        AdapterCallResult called = labeler_->CallAdapters(events, labels.hqRegion, control.isControl);
        labels.adapters = std::move(called.adapters);
        labels.hqRegion = called.hqRegion;
    }

    std::vector<ResultPacket> packets;
    try {
        packets = labeler_->ReadToResultPacket(productivity, events, labels, barcodeScore, control);
    } catch (const SnrsNotAvailable& missing) {
        // No record of the ZMW holds them; the first one stands for all.
        const BAM::BamRecord& first = record.Sources().front();
        throw BAM::RecordRefused{missing.what(),
                                 first.FullName(),
                                 first.HasScrapRegionType(),
                                 BAM::TagField("sn"),
                                 "4 values (one per analog: A, C, G, T), as floats (B:f)",
                                 "none (no record of the ZMW holds sn)"};
    } catch (const ContextFlagsMismatch& mismatch) {
        if (!files) throw;
        // A region letter, or a record cut or joined, that does not fit
        // the records around it; it may lie in either file. The counts
        // found say what the labeller's "#cx ... are different" says.
        const BAM::BamRecord& first = record.Sources().front();
        const std::string name = first.FullName();
        throw std::runtime_error(
            BAM::ZmwFault(files->primary.Path(), name.substr(0, name.rfind('/')),
                          "one context flag (cx) for each subread the records' region letters make (" +
                              files->primary.Path() + " and " + files->scraps.Path() + ")",
                          std::to_string(mismatch.Flags()) + " cx tags for " +
                              std::to_string(mismatch.Subreads()) + " subreads"));
    }
    if (keepsClasses) {
        const ClassMoves moves{user_->hqRegionMode, user_->minSubreadLength,
                               productivity.productivity == ProductivityClass::P1};
        CheckRegionClassesKept(inputClasses, packets, moves, *files, holeNumber);
    }
    ZmwMetrics metrics(labels.hqRegion, labels.adapters, productivity, control, user_->computeSubreadMetrics);

    // The ZMW type its scraps records give it stays with every record the
    // writer puts in the scraps file; a control's is set by its own flag.
    const BAM::ZmwType zmwType = record.HasScrapZmwType() ? record.ScrapZmwType() : BAM::ZmwType::NORMAL;
    for (auto& packet : packets) {
        packet.zmwTypeS = zmwType == BAM::ZmwType::TYPE_S;
        packet.zmwTypeM = zmwType == BAM::ZmwType::TYPE_M;
        // A tag the record already carries keeps its value. All of them at
        // once: the record grows once, and each value is copied only there.
        packet.record.Impl().AddSortedTags(packet.tags.Entries());
        // Their room too: the packet waits for the writer a while yet.
        packet.tags = StagedTags{};
    }
    buffers = events.TakeBuffers();
    KeepEventBuffersWithin(buffers, eventBuffersKeptBytes);
    if (recycler_) {
        std::vector<BAM::BamRecord> sources = record.ReleaseSources();
        recycler_->Give(sources);
    }
    ComplexResult result(std::move(packets), std::move(metrics));
    if (files && !user_->noBam) CheckBasesWritten(result, basesRead, *files, holeNumber, user_->saveScraps);
    return result;
}

}  // namespace Zelvor::Primary::Postprimary
