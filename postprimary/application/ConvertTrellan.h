#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <deque>
#include <vector>

#include "bam/file/LockFile.h"
#include "bam/file/Publication.h"
#include "bam/header/ReadGroupVocabulary.h"
#include "bam/header/ProgramInfo.h"
#include "bam/record/RecordRecycler.h"
#include "bam/record/RecordType.h"
#include "bam/stitch/VirtualZmwBamRecord.h"
#include "bam/stitch/WhitelistedZmwReadStitcher.h"
#include "bam/stitch/ZmwReadStitcher.h"
#include "common/zelvor/primary/FileHeader.h"
#include "postprimary/application/BamSet.h"
#include "postprimary/application/PolyReadToEventData.h"
#include "postprimary/application/RegionClassCheck.h"
#include "postprimary/application/RuntimeMetaData.h"
#include "postprimary/application/SignalWatcher.h"
#include "postprimary/application/UncarriedTags.h"
#include "postprimary/application/UserParameters.h"
#include "postprimary/bam/ComplexResult.h"
#include "postprimary/bam/ResultWriter.h"
#include "postprimary/labelling/SubreadLabeler.h"

namespace Zelvor::Primary::Postprimary {

class InputSelection;

// Runs one conversion. The constructor does the whole run up to the end of
// the input: it opens the run log, chooses the inputs, reads the run facts,
// builds the labeller and the result writer, starts the workers and then
// feeds them every ZMW of the input. Finish (or, failing that, the
// destructor) drains the work, closes and indexes every output and joins
// every thread of the run.
//
// A failure on any thread stops the whole run: waiting threads are released,
// the outputs stay under their temporary names, and the failure leaves the
// constructor or Finish as an exception. Nothing ends the process from a
// worker, and no thread is left waiting for work that will never come. A
// signal seen by `signals` stops the run the same way, removes its temporary
// files and leaves as RunInterrupted; once the outputs are being moved into
// place it is too late for that, and the run completes.
//
// Once the log exists, a run that ends in failure writes the reason, in the
// words of the exception it ends with (what standard error shows), as the
// last ERROR record of its log. A completed run ends its log with what it
// wrote and how long it took.
//
// A run holds the lock of its output prefix from before it creates anything
// until it ends, so two runs never write the same names. The holder first
// settles what an earlier run on the prefix left in its staging folder (see
// Publication): a publication cut short is completed or undone, and the
// folder goes with what that run made; nothing else beside the prefix is
// ever removed.
class ConvertTrellan
{
public:
    explicit ConvertTrellan(std::shared_ptr<UserParameters>& user, SignalWatcher* signals = nullptr);
    // Completes the run when Finish was not called; never throws.
    ~ConvertTrellan();
    ConvertTrellan(const ConvertTrellan&) = delete;
    ConvertTrellan& operator=(const ConvertTrellan&) = delete;
    ConvertTrellan(ConvertTrellan&&) = delete;
    ConvertTrellan& operator=(ConvertTrellan&&) = delete;

    // Drains the work queue, joins the workers and closes every output.
    // Throws when a worker or the writer failed, or when an output could not
    // be completed (starting "TRUNCATED_BAM" when a BAM file could not be
    // written whole); runs once.
    void Finish();

    // The log file of the run.
    const std::string& LogFile() const { return logFile_; }

private:
    // Takes the output prefix's lock; throws when another run holds it.
    void LockPrefix();
    void InitLogToDisk();
    // Everything of the constructor after the log is open.
    void Run();
    // Each input file with its movie, platform and read type, after the
    // dataset that names them.
    void LogInputs(const InputSelection& inputs) const;
    // A white list that selects no ZMW of the input makes a run that writes
    // nothing: told on the terminal, not only in the log.
    void WarnOfEmptyWhiteList(InputSelection& inputs) const;
    // The same for the filters of a dataset.
    void WarnOfEmptyDataSetFilter(const InputSelection& inputs) const;
    // The reason the run fails, at ERROR; once per run.
    void LogFailure(const std::string& reason);
    // Why the outputs could not be completed, starting "TRUNCATED_BAM" when a
    // BAM file could not be written whole.
    std::string OutputFailureMessage() const;
    // Completes or undoes the publication of an earlier run on the prefix
    // that ended without tidying up, and removes its staging folder; says
    // so on standard error and in the log. Refuses a journal an earlier
    // version left beside the outputs.
    void SettleEarlierRun();
    void ReportSettled(const BAM::Publication::Recovery& recovery) const;
    // Names on standard error the main files of another output kind that
    // stay beside this run's outputs.
    void WarnOfOtherOutputKinds() const;
    void SelectInputs(InputSelection& inputs);
    int ParseHeader(const InputSelection& inputs, std::vector<BAM::ProgramInfo>* programs);
    void StartThreads();
    void ProgressLoop();

    // The producer, on the constructing thread.
    void ParseInput();
    // The body of every worker thread.
    void SingleThread();
    // Takes the next batch off the queue with its id; false when the worker
    // is to stop.
    bool TakeBatch(std::vector<BamSet>* batch, uint32_t* batchId);
    // The queue is at or below both its low marks; under queueMutex_.
    bool BelowLowMarks() const;
    // `buffers` is the worker's storage for the event-data arrays: handed to
    // the ZMW's event data and taken back afterwards, so that a worker
    // allocates them for its longest read only, not for every ZMW.
    // A refusal of one of its records names the record's file.
    ComplexResult ProcessZmw(BamSet&& bamSet, EventBuffers& buffers) const;
    ComplexResult LabelZmw(BamSet&& bamSet, EventBuffers& buffers) const;
    // `inputClasses`, when given, takes the region classes of the records
    // once they are checked.
    static BAM::VirtualZmwBamRecord BamRecordsToPolyRead(BamSet&& bamSet, const RuntimeMetaData& rmd,
                                                         std::vector<ClassSpan>* inputClasses = nullptr);

    // Remembers the first failure of the run and stops every stage.
    void RecordFailure(std::exception_ptr failure, const std::string& where);
    void Stop(std::exception_ptr failure);
    // A stop asked for by a signal; on the signal watcher's thread.
    void Interrupt(int signal);
    // A failure anywhere, the writer's own included: every stage stops.
    bool Stopping() const;
    // Stops the workers and the progress thread and closes (or, after a
    // failure, abandons) the outputs. Returns the close status.
    int Shutdown();
    void StopWorkers();
    void StopProgress();
    [[noreturn]] void ThrowFailure() const;

    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    // First of the members with a destructor, so that it is let go last,
    // after every file of the run is done with.
    std::unique_ptr<BAM::LockFile> prefixLock_;
    const uint64_t batchSize_ = 10;
    std::atomic<bool> running_{false};
    std::atomic<bool> showProgress_{false};
    std::atomic<uint32_t> nextBatchId_{0};
    std::atomic<int32_t> numProcessed_{0};
    // Tags of the input records the outputs leave out, told at the end.
    UncarriedTags uncarriedTags_;
    std::mutex queueMutex_;
    // Wakes the producer, the workers and the shutdown on every change of the
    // queue or of the stop flags; under queueMutex_.
    std::condition_variable queueChanged_;
    std::vector<std::thread> workers_;
    // Appended at the back, taken from the front: a deque, so that taking a
    // few ZMWs never shifts the thousands queued behind them under the lock.
    std::deque<BamSet> queue_;
    // What the queued ZMWs' records hold in memory; under queueMutex_.
    int64_t queuedBytes_ = 0;
    std::thread progressThread_;
    std::mutex progressMutex_;
    std::condition_variable progressStop_;

    std::shared_ptr<RuntimeMetaData> rmd_;
    std::unique_ptr<FileHeader> fileHeader_;
    // Where each ZMW's ip and pw values go, as the input's read groups declare them.
    FrameColumns frameColumns_;
    std::shared_ptr<UserParameters> user_;
    // The run's staging folder, where every file is made, and the moves of
    // the outputs into place; outlives the writer.
    std::unique_ptr<BAM::Publication> publication_;
    // Guards setting and destroying the writer against a stop from another thread.
    std::mutex writerMutex_;
    std::unique_ptr<ResultWriter> resultWriter_;
    std::unique_ptr<SubreadLabeler> labeler_;
    std::vector<BAM::BaseFeature> baseFeatures_;
    std::string primaryBamFile_;
    std::string scrapsBamFile_;
    BAM::RecordType inputType_ = BAM::RecordType::UNKNOWN;
    std::unique_ptr<BAM::ZmwReadStitcher> stitcher_;
    std::unique_ptr<BAM::WhitelistedZmwReadStitcher> whitelistStitcher_;
    bool useWhitelist_ = false;
    // The BAM files the input names, each to be read to its end.
    std::vector<std::string> namedInputs_;
    // Workers hand the records they are done with to the reader, which reads
    // the next ones into them.
    std::shared_ptr<BAM::RecordRecycler> recycler_;

    std::string logFile_;
    // Why the outputs could not be completed, as the result writer saw it.
    std::string outputFailure_;
    bool outputTruncated_ = false;
    // The first failure of any thread; later ones are only logged.
    std::atomic<bool> failed_{false};
    std::mutex failureMutex_;
    std::exception_ptr failure_;
    // The failure the shutdown found and logged, which Finish reports: a stop
    // that comes later cannot make the two differ.
    std::exception_ptr endFailure_;
    // The reason of the run's failure is in the log.
    bool failureLogged_ = false;
    bool finished_ = false;
    // The signal that stopped the run; 0 when none.
    std::atomic<int> interrupted_{0};
    SignalWatcher* signals_ = nullptr;
    // Every output was moved into place; under writerMutex_ once the writer is gone.
    bool published_ = false;
    // Last, so that it ends first: no signal reaches a run being taken apart.
    SignalWatcher::Registration signalRegistration_;
};

}  // namespace Zelvor::Primary::Postprimary
