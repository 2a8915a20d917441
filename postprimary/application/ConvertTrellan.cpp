#include "postprimary/application/ConvertTrellan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "common/api/logging/UserWarning.h"
#include "common/api/logging/ZVLogger.h"
#include "postprimary/application/AdapterSettings.h"
#include "postprimary/application/FailureMessage.h"
#include "postprimary/application/FileIdentity.h"
#include "postprimary/application/InputDescription.h"
#include "postprimary/application/InputReadCheck.h"
#include "postprimary/application/InputSelection.h"
#include "postprimary/application/RunFactsParser.h"
#include "postprimary/application/RunFiles.h"
#include "postprimary/application/RunInterrupted.h"
#include "postprimary/application/RunLog.h"
#include "postprimary/application/Version.h"
#include "postprimary/bam/BamConfig.h"
#include "postprimary/bam/OutputFiles.h"

namespace Zelvor::Primary::Postprimary {

namespace {

constexpr std::chrono::milliseconds workerStartPause{10};
constexpr std::chrono::milliseconds progressInterval{500};
constexpr std::chrono::seconds drainPoll{1};

// The log sink would quietly create a missing output folder, and every output
// would then land in a directory the user never asked for (a mistyped path,
// most often). Refuse before anything is created.
void CheckOutputFolder(const std::string& outputPrefix)
{
    const std::filesystem::path folder = std::filesystem::path(outputPrefix).parent_path();
    if (folder.empty()) return;
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) return;
    if (std::filesystem::exists(folder, error))
        throw std::runtime_error("Output folder is not a directory: " + folder.string());
    throw std::runtime_error("Output folder does not exist: " + folder.string());
}

// What the reader may find waiting to be read into: a few hundred ZMWs'
// records, small beside what the queue between reader and workers holds,
// none of them larger than a record of some tens of kb with every tag.
constexpr size_t recycledRecords = 4096;
constexpr size_t recycledBytes = size_t{64} << 20;
constexpr size_t recycledRecordBytes = size_t{1} << 20;

// Whether a name is one of the run's inputs, or leads to one.
std::function<bool(const std::string&)> IsInputOf(const UserParameters& user)
{
    std::vector<FileIdentity> inputs;
    for (const auto& input : RunFiles::Inputs(user)) inputs.emplace_back(input);
    return [inputs](const std::string& name) {
        return std::find(inputs.begin(), inputs.end(), FileIdentity(name)) != inputs.end();
    };
}

// What the writer wrote, for the end of the log: the main file's records are
// named by their read type.
std::string WrittenText(const ResultWriter& writer)
{
    const std::string& readType = writer.ReadGroup().ReadType();
    const char* kind = readType == "HQREGION"                          ? "HQ regions"
                       : readType == "ZMW" || readType == "POLYMERASE" ? "polymerase reads"
                                                                       : "subreads";
    return "Wrote " + std::to_string(writer.NumZmws()) + " ZMWs: " + std::to_string(writer.NumRecords()) + " " +
           kind + ", " + std::to_string(writer.NumScraps()) + " scraps, " + std::to_string(writer.NumAdapters()) +
           " adapters called";
}

// H:MM:SS.s, then the seconds alone, which a script reads more easily.
std::string ElapsedText(const std::chrono::steady_clock::duration elapsed)
{
    const long long tenths = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 100;
    const long long seconds = tenths / 10;
    char text[96];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld (%lld.%lld s)", seconds / 3600, seconds / 60 % 60,
                  seconds % 60, tenths % 10, seconds, tenths % 10);
    return text;
}

}  // namespace

ConvertTrellan::ConvertTrellan(std::shared_ptr<UserParameters>& user, SignalWatcher* signals)
    : user_(user), signals_(signals)
{
    CheckOutputFolder(user_->outputPrefix);
    RunFiles::RefuseNamesTooLong(*user_);
    RunFiles::RefuseOutputOverInput(*user_);
    // Before the log: a run refused here leaves nothing beside the other
    // run's files, and the holder alone picks the next log number.
    LockPrefix();
    InitLogToDisk();
    ZV_LOG(INFO) << user_->commandLine;
    ZV_LOG(INFO) << "morvane version " << versionString;
    // From here on, whatever ends the run ends its log's ERROR records with
    // the reason standard error gives: a refusal would otherwise leave a log
    // that holds only the command line.
    try {
        Run();
    } catch (...) {
        // A fault of the program keeps its frames in the log, above the
        // reason the user reads.
        const std::string frames = FailureFrames(std::current_exception());
        if (!failureLogged_ && !frames.empty()) ZV_LOG(ERROR) << "Raised at:" << frames;
        LogFailure(FailureMessage(std::current_exception()));
        throw;
    }
}

void ConvertTrellan::Run()
{
    SettleEarlierRun();
    if (signals_) signalRegistration_ = signals_->OnSignal([this](int signal) { Interrupt(signal); });

    std::vector<BAM::ProgramInfo> programs;
    int runNumber = 0;
    {
        InputSelection inputs;
        SelectInputs(inputs);
        // Before the headers are compared: a refusal for read groups that
        // disagree then has each file's own values above it.
        LogInputs(inputs);
        for (const auto& warning : inputs.Warnings()) Logging::WarnUser(warning);
        runNumber = ParseHeader(inputs, &programs);
        WarnOfEmptyWhiteList(inputs);
        WarnOfEmptyDataSetFilter(inputs);
        stitcher_ = std::move(inputs.Stitcher());
        whitelistStitcher_ = std::move(inputs.WhitelistStitcher());
    }
    if (stitcher_) {
        recycler_ = std::make_shared<BAM::RecordRecycler>(recycledRecords, recycledBytes, recycledRecordBytes);
        stitcher_->RecycleRecordsFrom(recycler_);
    }

    // Nothing but the log exists yet: a stop asked for while the inputs were
    // read ends the run here.
    if (failed_) ThrowFailure();
    labeler_ = std::make_unique<SubreadLabeler>(user_, rmd_);
    ZV_LOG(INFO) << AdapterSettingsText(*user_, labeler_->MainAdapterLabeler());

    BAM::ProgramInfo program;
    program.Id("trellan_" + std::to_string(runNumber))
        .Name("trellan")
        .Version(versionString)
        .CommandLine(user_->commandLine);
    programs.push_back(std::move(program));

    {
        std::lock_guard<std::mutex> lock(writerMutex_);
        resultWriter_ = std::make_unique<ResultWriter>(user_.get(), rmd_, *fileHeader_, programs, false, nullptr,
                                                       publication_.get());
        if (signals_) {
            resultWriter_->GuardPublication([this] { signals_->Hold("the outputs are being moved into place"); },
                                            [this] { signals_->Release(); });
        }
    }

    try {
        StartThreads();
        ParseInput();
    } catch (...) {
        RecordFailure(std::current_exception(), "reading the input");
    }
    if (Stopping()) {
        // No destructor runs after a constructor throws: every thread is
        // joined and the outputs abandoned here.
        Finish();
        throw std::runtime_error("The run was stopped (see " + logFile_ + ")");
    }
}

ConvertTrellan::~ConvertTrellan()
{
    if (finished_) return;
    finished_ = true;
    try {
        Shutdown();
    } catch (const std::exception& e) {
        try {
            ZV_LOG(ERROR) << "Shutting down the run failed: " << e.what();
        } catch (...) {
        }
    } catch (...) {
    }
}

void ConvertTrellan::Finish()
{
    if (finished_) return;
    finished_ = true;
    const int status = Shutdown();
    if (status == 0) return;
    if (endFailure_) std::rethrow_exception(endFailure_);
    if (failure_) ThrowFailure();
    throw std::runtime_error(OutputFailureMessage() + " (see " + logFile_ + ")");
}

std::string ConvertTrellan::OutputFailureMessage() const
{
    // TRUNCATED_BAM says that a BAM file could not be written whole; a
    // missing index or dataset is told as what it is.
    const std::string why = outputFailure_.empty() ? "" : ": " + outputFailure_;
    if (outputTruncated_) return "TRUNCATED_BAM: the output files could not be completed" + why;
    return "The output files could not be completed" + why;
}

void ConvertTrellan::LogFailure(const std::string& reason)
{
    if (failureLogged_) return;
    failureLogged_ = true;
    ZV_LOG(ERROR) << reason;
}

void ConvertTrellan::LogInputs(const InputSelection& inputs) const
{
    if (user_->scrapsInputFile.empty()) ZV_LOG(INFO) << "Input dataset " << user_->primaryInputFile;
    for (const auto& [path, metaType] : inputs.PassedOver())
        ZV_LOG(INFO) << "Passed over dataset resource " << path << " (" << metaType << "): it holds no reads";
    for (const auto& [primary, scraps] : inputs.FilePairs()) {
        ZV_LOG(INFO) << "Input " << DescribeInputFile(primary);
        ZV_LOG(INFO) << "Input " << DescribeInputFile(scraps);
    }
}

void ConvertTrellan::WarnOfEmptyWhiteList(InputSelection& inputs) const
{
    if (!inputs.UseWhitelist() || inputs.WhitelistStitcher()->HasNext()) return;
    constexpr size_t shownRanges = 5;
    std::string listed;
    size_t shown = 0;
    for (const auto& [first, last] : user_->whiteListZmwNumbers.Ranges()) {
        if (shown++ == shownRanges) {
            listed += ",...";
            break;
        }
        listed += (listed.empty() ? "" : ",") + std::to_string(first) +
                  (first == last ? "" : "-" + std::to_string(last));
    }
    const auto held = inputs.WhitelistStitcher()->InputHoleNumbers();
    std::string found = "no ZMW";
    if (held.size() == 1) found = "1 ZMW, hole number " + std::to_string(held.front());
    if (held.size() > 1) {
        found = std::to_string(held.size()) + " ZMWs, hole numbers " + std::to_string(held.front()) + " to " +
                std::to_string(held.back());
    }
    Logging::WarnUser("--whitelistZmwNum " + listed +
                      " selects no ZMW of the input: " + inputs.PrimaryBamFile() + " and " +
                      inputs.ScrapsBamFile() + " hold " + found + "; the outputs will hold no record");
}

// Told as a white list that selects nothing is: the run completes with
// outputs that hold no record, which the user would otherwise take for a
// successful conversion.
void ConvertTrellan::WarnOfEmptyDataSetFilter(const InputSelection& inputs) const
{
    const auto& filter = inputs.DataSetFilter();
    if (!filter || filter->keptZmws != 0) return;
    std::string files;
    for (const auto& [primary, scraps] : inputs.FilePairs())
        files += (files.empty() ? "" : ", ") + primary + " and " + scraps;
    std::string found = "no ZMW";
    if (filter->heldZmws == 1) found = "1 ZMW, hole number " + std::to_string(filter->firstHoleNumber);
    if (filter->heldZmws > 1) {
        found = std::to_string(filter->heldZmws) + " ZMWs, hole numbers " +
                std::to_string(filter->firstHoleNumber) + " to " + std::to_string(filter->lastHoleNumber);
    }
    Logging::WarnUser("The filter " + filter->text + " of " + user_->primaryInputFile +
                      " selects no ZMW of the input: " + files + " hold " + found +
                      "; the outputs will hold no record");
}

void ConvertTrellan::LockPrefix()
{
    const std::string& prefix = user_->outputPrefix;
    prefixLock_ = BAM::LockFile::TryTake(OutputFiles::LockName(prefix));
    if (!prefixLock_) {
        throw std::runtime_error("Another run is writing the output prefix " + prefix + " (it holds " +
                                 OutputFiles::LockName(prefix) +
                                 "); wait until it ends, or choose another output prefix (-o)");
    }
}

void ConvertTrellan::InitLogToDisk()
{
    logFile_ = RunLog::InitLogToDisk(user_->outputPrefix, user_->silent);
}

void ConvertTrellan::SettleEarlierRun()
{
    // Under the lock no run on the prefix is still going: a staging folder
    // found here belongs to one that ended without tidying up (killed, or
    // failed with its outputs left in it). A file in it can still be an
    // input the user gave, or lead to one: that is never removed.
    const std::string& prefix = user_->outputPrefix;
    const std::string earlier = OutputFiles::EarlierVersionsJournalName(prefix);
    if (BAM::PublicationJournal::IsEarlierVersions(earlier)) {
        throw std::runtime_error(
            earlier + " was left by an earlier version of morvane, which ended while it wrote this output " +
            "prefix; this version does not act on it, and nothing was changed. Run that version once more on " +
            "this output prefix to settle it; or see to the files by hand (a complete set is the one whose " +
            "final names are all there and whose " + OutputFiles::DataSetName(prefix) + " names them; the " +
            "files ending in .tmp, .tmp.build and .prev beside them are that run's), then remove " + earlier +
            "; or choose another output prefix (-o)");
    }
    const auto isInput = IsInputOf(*user_);
    const auto mayRemove = [&isInput](const std::string& name) { return !isInput(name); };
    const auto names = OutputFiles::JournalNames(prefix);
    for (const auto& folder : BAM::Publication::StagingFolders(prefix)) {
        std::optional<BAM::Publication::Recovery> recovery;
        try {
            recovery = BAM::Publication::Recover(folder, prefix, names, mayRemove);
        } catch (const std::exception& e) {
            throw std::runtime_error("What an earlier run on the output prefix " + prefix +
                                     " left could not be settled: " + e.what() + ". See to the files of the " +
                                     "prefix, then remove " + folder + " (or have its owner remove it); or " +
                                     "choose another output prefix (-o)");
        }
        if (recovery) ReportSettled(*recovery);
    }
    publication_ = std::make_unique<BAM::Publication>(prefix, names);
}

void ConvertTrellan::ReportSettled(const BAM::Publication::Recovery& recovery) const
{
    using Outcome = BAM::Publication::Recovery::Outcome;
    std::string finals;
    for (const auto& name : recovery.finals) finals += (finals.empty() ? "" : ", ") + name;
    const std::string cutShort =
        "An earlier run on the output prefix " + user_->outputPrefix + " ended while it moved its outputs into place";
    if (recovery.outcome == Outcome::Completed) {
        Logging::WarnUser(cutShort + "; its moves are now completed, and " + finals +
                          " are that run's complete set of outputs");
    } else if (recovery.outcome == Outcome::Undone) {
        Logging::WarnUser(cutShort + "; its moves are now undone, and " + finals +
                          " hold again what they held before that run");
    }
    for (const auto& name : recovery.removed) {
        ZV_LOG(WARN) << "Removed " << name << ", left behind by an earlier run on this output prefix";
    }
    for (const auto& warning : recovery.warnings) Logging::WarnUser(warning);
    for (const auto& name : recovery.kept) {
        ZV_LOG(WARN) << "Left " << name << " in place although an earlier run on this output prefix "
                     << "left it behind: it is an input of this run";
    }
}

void ConvertTrellan::WarnOfOtherOutputKinds() const
{
    // Another kind's main file beside this run's outputs is an earlier run's
    // (or the user's): the tool cannot tell which, so it stays, but the
    // dataset just written does not name it, and a reader of the prefix
    // must know.
    const std::string& prefix = user_->outputPrefix;
    const std::string ownSuffix = BamConfigOf(*user_).suffix;
    const auto isInput = IsInputOf(*user_);
    std::string others;
    for (const auto& suffix : OutputFiles::MainSuffixes()) {
        if (suffix == ownSuffix) continue;
        const std::string bam = OutputFiles::BamName(prefix, suffix);
        for (const auto& name : {bam, OutputFiles::IndexName(bam)}) {
            std::error_code error;
            if (!std::filesystem::exists(std::filesystem::symlink_status(name, error))) continue;
            if (isInput(name)) continue;
            others += (others.empty() ? "" : ", ") + name;
        }
    }
    if (others.empty()) return;
    Logging::WarnUser(others + " of an earlier run stay beside this run's outputs; " +
                      OutputFiles::DataSetName(prefix) + " names only this run's files");
}

void ConvertTrellan::SelectInputs(InputSelection& inputs)
{
    inputs.Select(*user_);
    primaryBamFile_ = inputs.PrimaryBamFile();
    scrapsBamFile_ = inputs.ScrapsBamFile();
    inputType_ = inputs.InputType();
    useWhitelist_ = inputs.UseWhitelist();
    if (!useWhitelist_) namedInputs_ = NamedBamFiles(*user_);
}

int ConvertTrellan::ParseHeader(const InputSelection& inputs, std::vector<BAM::ProgramInfo>* programs)
{
    RunFactsParser parser;
    const int runNumber = parser.ParseHeader(inputs, programs);
    rmd_ = parser.RunFacts();
    fileHeader_ = std::move(parser.RunHeader());
    frameColumns_ = FrameColumnsOf(*fileHeader_);
    baseFeatures_ = parser.BaseFeatures();
    // Decided once from the header, so that every ZMW of the run is cut
    // alike however the workers happen to be scheduled.
    DecideAsymmetricBarcodes(*user_, *rmd_);
    return runNumber;
}

void ConvertTrellan::StartThreads()
{
    running_ = true;
    workers_.reserve(static_cast<size_t>(user_->threads));
    for (int32_t i = 0; i < user_->threads; ++i) {
        std::this_thread::sleep_for(workerStartPause);
        try {
            workers_.emplace_back(&ConvertTrellan::SingleThread, this);
        } catch (const std::system_error& e) {
            throw std::runtime_error("could not start worker thread " + std::to_string(i + 1) + " of " +
                                     std::to_string(user_->threads) + ": " + e.what());
        }
    }
    if (!user_->silent && isatty(STDOUT_FILENO)) {
        showProgress_ = true;
        numProcessed_ = 0;
        progressThread_ = std::thread(&ConvertTrellan::ProgressLoop, this);
    }
}

void ConvertTrellan::ProgressLoop()
{
    int32_t shown = -1;
    while (showProgress_) {
        const int32_t count = numProcessed_;
        if (count > shown) {
            shown = count;
            std::cout << "Processed ZMWs: " << count << "\r" << std::flush;
        }
        // Woken at once when the run ends, so the shutdown never waits out
        // a full interval.
        std::unique_lock<std::mutex> lock(progressMutex_);
        progressStop_.wait_for(lock, progressInterval, [this] { return !showProgress_; });
    }
    std::cout << "Processed ZMWs: " << numProcessed_ << "\n" << std::flush;
}

bool ConvertTrellan::Stopping() const
{
    return failed_ || (resultWriter_ && resultWriter_->Aborted());
}

void ConvertTrellan::RecordFailure(std::exception_ptr failure, const std::string& where)
{
    std::string text = "unknown failure";
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
    }
    ZV_LOG(ERROR) << "Failure while " << where << ": " << text;
    Stop(failure);
}

void ConvertTrellan::Interrupt(int signal)
{
    // The writer decides, against the start of the moves into place, whether
    // the stop still counts; the log then says what happens, and only that.
    bool stopped = true;
    bool published = false;
    bool writerOpen = false;
    {
        std::lock_guard<std::mutex> lock(writerMutex_);
        if (resultWriter_) {
            writerOpen = true;
            stopped = resultWriter_->Cancel();
            published = resultWriter_->Published();
        } else {
            stopped = !published_;
            published = published_;
        }
    }
    const std::string name = SignalWatcher::Name(signal);
    if (!stopped) {
        ZV_LOG(WARN) << "Received " << name
                     << (published ? " after every output was in place"
                                   : " while the outputs were being moved into place")
                     << ": too late to stop the run, which completes";
        return;
    }
    ZV_LOG(ERROR) << "Received " << name << ": stopping the run; no output will be published"
                  << (writerOpen ? " and its temporary files are removed" : "");
    interrupted_ = signal;
    Stop(std::make_exception_ptr(RunInterrupted(signal)));
}

void ConvertTrellan::Stop(std::exception_ptr failure)
{
    {
        std::lock_guard<std::mutex> lock(failureMutex_);
        if (!failure_) failure_ = failure;
    }
    failed_ = true;
    // Workers waiting for the writer, and the writer waiting for a batch that
    // will never come, return at once; nothing gets a final name.
    {
        std::lock_guard<std::mutex> lock(writerMutex_);
        if (resultWriter_) {
            if (interrupted_ != 0) {
                resultWriter_->Cancel();
            } else {
                resultWriter_->Abort();
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
    }
    queueChanged_.notify_all();
}

void ConvertTrellan::ThrowFailure() const
{
    std::rethrow_exception(failure_);
}

int ConvertTrellan::Shutdown()
{
    {
        std::unique_lock<std::mutex> lock(queueMutex_);
        while (!queue_.empty() && !Stopping())
            queueChanged_.wait_for(lock, drainPoll, [this] { return queue_.empty() || failed_; });
    }
    StopWorkers();

    int status = 1;
    if (resultWriter_) {
        ZV_LOG(INFO) << "Closing BAM files";
        try {
            if (interrupted_ != 0) {
                resultWriter_->Cancel();
            } else if (failed_) {
                resultWriter_->Abort();
            }
            status = resultWriter_->CloseAndValidate();
            outputFailure_ = resultWriter_->FailureText();
            outputTruncated_ = resultWriter_->BamTruncated();
        } catch (...) {
            RecordFailure(std::current_exception(), "closing the outputs");
        }
        // Only steps that happened are told: after a failure or a stop the
        // result writer has said what became of the files instead.
        std::string written;
        if (status == 0) {
            // The close has joined the writer thread: its counts are final.
            written = WrittenText(*resultWriter_);
        }
        {
            std::lock_guard<std::mutex> lock(writerMutex_);
            published_ = status == 0;
            resultWriter_.reset();
        }
        if (status == 0) {
            WarnOfOtherOutputKinds();
            if (const std::string warning = uncarriedTags_.Warning(); !warning.empty())
                Logging::WarnUser(warning);
            ZV_LOG(INFO) << "BAM files closed and ZVIs written";
            ZV_LOG(INFO) << written;
            ZV_LOG(INFO) << "Elapsed time " << ElapsedText(std::chrono::steady_clock::now() - started_);
        } else {
            {
                std::lock_guard<std::mutex> lock(failureMutex_);
                endFailure_ = failure_;
            }
            LogFailure(endFailure_ ? FailureMessage(endFailure_) : OutputFailureMessage());
            ZV_LOG(INFO) << "BAM files closed; no output was published";
        }
    }
    StopProgress();
    return status;
}

void ConvertTrellan::StopWorkers()
{
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        running_.exchange(false);
    }
    queueChanged_.notify_all();
    for (auto& worker : workers_) {
        if (worker.joinable()) worker.join();
    }
}

void ConvertTrellan::StopProgress()
{
    if (!progressThread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(progressMutex_);
        showProgress_.exchange(false);
    }
    progressStop_.notify_all();
    progressThread_.join();
}

}  // namespace Zelvor::Primary::Postprimary
