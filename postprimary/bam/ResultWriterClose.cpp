#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>

#include "bam/file/Publication.h"
#include "common/api/logging/UserWarning.h"
#include "common/api/logging/ZVLogger.h"
#include "postprimary/bam/OutputFiles.h"
#include "postprimary/bam/ResultWriter.h"

namespace Zelvor::Primary::Postprimary {

int ResultWriter::CloseAndValidate()
{
    if (status != 2) return status;
    if (!writerThread.joinable() || !cleanerThread.joinable()) return 1;

    finished.exchange(true);
    Signal();
    // The buffer empties once the writer has written every batch and the
    // cleaner has freed it; a failed writer ends the wait at once.
    while (!outputBuffer.Empty() && !abort) {
        std::unique_lock<std::mutex> lock(signalMutex);
        signal.wait_for(lock, std::chrono::seconds(1), [this] { return abort || outputBuffer.Empty(); });
    }
    running.exchange(false);
    Signal();
    writerThread.join();
    cleanerThread.join();

    status = CloseOutputs() ? 0 : 1;
    return status;
}

std::vector<BamProducer*> ResultWriter::Producers() const
{
    std::vector<BamProducer*> producers;
    for (BamProducer* producer : {bamProducer.get(), scrapsBamProducer.get()}) {
        if (producer) producers.push_back(producer);
    }
    return producers;
}

void ResultWriter::NoteFailure(const std::string& text)
{
    if (failureText.empty()) failureText = text;
}

// Every output is completed under its temporary name before any gets its
// final one, and then all of them are moved together. With compression
// threads a write error (a full disk) shows only when a file is finished,
// and an earlier run's files may sit under the final names: a run that fails
// at any step, or is stopped, must leave none of its own files there and
// none of the earlier ones changed.
bool ResultWriter::CloseOutputs()
{
    if (CompleteOutputs() && PublishOutputs()) return true;

    abort = true;
    // A writer still open is abandoned, its data kept under the temporary name.
    for (BamProducer* producer : Producers()) producer->Finish(abort);
    if (discard) {
        publication->Discard();
        ZV_LOG(ERROR) << "[ResultWriter] The run was stopped; its temporary files are removed";
    } else {
        ZV_LOG(ERROR) << "[ResultWriter] The run was aborted; outputs are left under their temporary names";
    }
    return false;
}

bool ResultWriter::CompleteOutputs()
{
    bool complete = !abort;
    if (fastaGz) complete = FinishGzFile(&fastaGz, fastaTmpFileName) && complete;
    if (fastqGz) complete = FinishGzFile(&fastqGz, fastqTmpFileName) && complete;

    // The main file first; the scraps file is finished whatever became of it.
    for (BamProducer* producer : Producers()) {
        if (!producer->Finish(abort)) {
            bamTruncated = true;
            NoteFailure(producer->failure);
            complete = false;
        }
    }
    if (!complete || abort) return false;

    ZV_LOG(INFO) << "Writing ZVI files";
    for (BamProducer* producer : Producers()) {
        if (!producer->BuildIndex()) {
            NoteFailure(producer->failure);
            return false;
        }
    }
    try {
        if (chipStats) {
            const std::string name = OutputFiles::TemporaryName(OutputFiles::ChipStatsName(stagedPrefix));
            chipStats->WriteDocument(name, !userParameters->controls.empty(), fileHeader,
                                     runtimeMetaData->datasetVersion);
        }
        WriteDataset();
    } catch (const std::exception& e) {
        ZV_LOG(ERROR) << "[ResultWriter] " << e.what();
        NoteFailure(e.what());
        return false;
    }
    return !abort;
}

bool ResultWriter::PublishOutputs()
{
    const std::string& prefix = userParameters->outputPrefix;
    for (const BamProducer* producer : Producers()) producer->AddTo(*publication);
    if (userParameters->outputFasta) publication->Add(fastaTmpFileName, fastaFileName);
    if (userParameters->outputFastq) publication->Add(fastqTmpFileName, fastqFileName);
    if (chipStats) {
        publication->Add(OutputFiles::TemporaryName(OutputFiles::ChipStatsName(stagedPrefix)),
                         OutputFiles::ChipStatsName(prefix));
    }
    // Last, so that no dataset ever names a file that is not in place.
    publication->Add(OutputFiles::TemporaryName(OutputFiles::DataSetName(stagedPrefix)),
                     OutputFiles::DataSetName(prefix));

    // Once the moves have begun a stop is too late: cut short between two
    // moves, the run would leave a new file beside an earlier run's. The
    // moves (or, when one fails, their undo) always finish, whatever comes
    // meanwhile; the guard is taken before the step that commits to them.
    if (holdPublication) holdPublication();
    struct Release
    {
        const std::function<void()>& release;
        ~Release()
        {
            if (release) release();
        }
    } released{releasePublication};
    int open = StageOpen;
    if (!stage.compare_exchange_strong(open, StagePublishing)) return false;
    try {
        publication->Publish();
        stage = StagePublished;
        ZV_LOG(INFO) << "[ResultWriter] Every output is in place";
        for (const auto& warning : publication->Warnings()) Logging::WarnUser(warning);
        return true;
    } catch (const std::exception& e) {
        stage = StageStopped;
        ZV_LOG(ERROR) << "[ResultWriter] " << e.what();
        NoteFailure(e.what());
    }
    return false;
}

}  // namespace Zelvor::Primary::Postprimary
