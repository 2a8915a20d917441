#include "postprimary/application/ConvertTrellan.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "common/api/logging/ZVLogger.h"
#include "postprimary/application/InputSelection.h"
#include "postprimary/application/RunFactsParser.h"
#include "postprimary/application/RunFiles.h"
#include "postprimary/application/RunInterrupted.h"
#include "postprimary/application/RunLog.h"
#include "postprimary/application/Version.h"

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

}  // namespace

ConvertTrellan::ConvertTrellan(std::shared_ptr<UserParameters>& user, SignalWatcher* signals) : user_(user)
{
    CheckOutputFolder(user_->outputPrefix);
    RunFiles::RefuseOutputOverInput(*user_);
    InitLogToDisk();
    ZV_LOG(INFO) << user_->commandLine;
    if (signals) signalRegistration_ = signals->OnSignal([this](int signal) { Interrupt(signal); });

    std::vector<BAM::ProgramInfo> programs;
    int runNumber = 0;
    {
        InputSelection inputs;
        SelectInputs(inputs);
        runNumber = ParseHeader(inputs, &programs);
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

    BAM::ProgramInfo program;
    program.Id("trellan_" + std::to_string(runNumber))
        .Name("trellan")
        .Version(versionString)
        .CommandLine(user_->commandLine);
    programs.push_back(std::move(program));

    {
        std::lock_guard<std::mutex> lock(writerMutex_);
        resultWriter_ = std::make_unique<ResultWriter>(user_.get(), rmd_, *fileHeader_, programs, false);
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
    if (status == 0) {
        // Every output was in place before the stop came: the run is complete.
        if (interrupted_ != 0) {
            ZV_LOG(WARN) << SignalWatcher::Name(interrupted_) << " came after every output was in place";
        }
        return;
    }
    if (failure_) ThrowFailure();
    const std::string why = (outputFailure_.empty() ? "" : ": " + outputFailure_) + " (see " + logFile_ + ")";
    if (outputTruncated_) throw std::runtime_error("TRUNCATED_BAM: the output files could not be completed" + why);
    throw std::runtime_error("The output files could not be completed" + why);
}

void ConvertTrellan::InitLogToDisk()
{
    logFile_ = RunLog::InitLogToDisk(user_->outputPrefix, user_->silent);
}

void ConvertTrellan::SelectInputs(InputSelection& inputs)
{
    inputs.Select(*user_);
    primaryBamFile_ = inputs.PrimaryBamFile();
    scrapsBamFile_ = inputs.ScrapsBamFile();
    inputType_ = inputs.InputType();
    useWhitelist_ = inputs.UseWhitelist();
}

int ConvertTrellan::ParseHeader(const InputSelection& inputs, std::vector<BAM::ProgramInfo>* programs)
{
    RunFactsParser parser;
    const int runNumber = parser.ParseHeader(inputs, programs);
    rmd_ = parser.RunFacts();
    fileHeader_ = std::move(parser.RunHeader());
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
    ZV_LOG(ERROR) << "Received " << SignalWatcher::Name(signal)
                  << ": stopping the run; no output will be published and its temporary files are removed";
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
        if (status == 1 && !failed_) {
            // TRUNCATED_BAM says that a BAM file could not be written whole;
            // a missing index or dataset is told as what it is.
            if (outputTruncated_) {
                ZV_LOG(ERROR) << "TRUNCATED_BAM";
            } else {
                ZV_LOG(ERROR) << "The output files could not be completed: " << outputFailure_;
            }
        }
        ZV_LOG(INFO) << "Writing ZVI files";
        {
            std::lock_guard<std::mutex> lock(writerMutex_);
            resultWriter_.reset();
        }
        ZV_LOG(INFO) << "BAM files closed and ZVIs written";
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
