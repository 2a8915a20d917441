#include <chrono>
#include <exception>

#include "common/api/logging/ZVLogger.h"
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

bool ResultWriter::CloseOutputs()
{
    bool success = true;

    if (fastaGz) success = FinishGzFile(&fastaGz, fastaTmpFileName, fastaFileName) && success;
    if (fastqGz) success = FinishGzFile(&fastqGz, fastqTmpFileName, fastqFileName) && success;

    if (chipStats && !abort) {
        try {
            chipStats->WriteDocument(userParameters->outputPrefix, !userParameters->controls.empty(), fileHeader,
                                     runtimeMetaData->datasetVersion);
        } catch (const std::exception& e) {
            ZV_LOG(ERROR) << "[ResultWriter] " << e.what();
            success = false;
        }
    }

    // Both files are finished under their temporary names before either gets
    // its final one: with compression threads a write error (a full disk)
    // shows only when a file is finished, and the other file must not then be
    // presented as complete. The main file first; the scraps file is finished
    // whatever became of it.
    bool finished = true;
    if (bamProducer) finished = bamProducer->Finish(abort) && finished;
    if (scrapsBamProducer) finished = scrapsBamProducer->Finish(abort) && finished;
    for (BamProducer* producer : {bamProducer.get(), scrapsBamProducer.get()}) {
        if (producer && failureText.empty()) failureText = producer->failure;
    }
    if (!finished || !success) abort = true;

    // A run that failed anywhere leaves every output under its temporary name
    // and no dataset that would present them as complete.
    if (abort) {
        if (bamProducer) bamProducer->Finish(abort);
        if (scrapsBamProducer) scrapsBamProducer->Finish(abort);
        ZV_LOG(ERROR) << "[ResultWriter] The run was aborted; outputs are left under their temporary names";
        return false;
    }

    if (bamProducer) success = bamProducer->Publish();
    if (scrapsBamProducer && success) success = scrapsBamProducer->Publish();
    for (BamProducer* producer : {bamProducer.get(), scrapsBamProducer.get()}) {
        if (producer && failureText.empty()) failureText = producer->failure;
    }
    if (!success) {
        abort = true;
        if (scrapsBamProducer) scrapsBamProducer->Finish(abort);
        return false;
    }

    try {
        WriteDataset();
    } catch (const std::exception& e) {
        ZV_LOG(ERROR) << "[ResultWriter] " << e.what();
        return false;
    }
    return true;
}

}  // namespace Zelvor::Primary::Postprimary
