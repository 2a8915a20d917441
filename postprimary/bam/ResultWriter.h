#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "bam/dataset/DataSet.h"
#include "bam/dataset/ExternalResource.h"
#include "bam/file/Publication.h"
#include "bam/header/ProgramInfo.h"
#include "bam/header/ReadGroupInfo.h"
#include "bam/record/Tag.h"
#include "common/api/ThreadSafeMap.h"
#include "common/zelvor/primary/FileHeader.h"
#include "postprimary/application/RuntimeMetaData.h"
#include "postprimary/application/UserParameters.h"
#include "postprimary/bam/BamProducer.h"
#include "postprimary/bam/ChipStatsSink.h"
#include "postprimary/bam/ComplexResult.h"

namespace Zelvor::Primary::Postprimary {

// Owner of every output file of a run. Workers hand in numbered batches of
// finished ZMWs from any thread; a writer thread of its own writes them
// strictly in batch order to the main and scraps BAM files (and the FASTA and
// FASTQ copies when asked), and a cleaner thread frees the written batches.
// CloseAndValidate finishes the files, builds the read indexes and writes the
// dataset XML.
//
// Every output is made under a temporary name; the close moves them all to
// their final names together once every one is complete. A run that fails
// anywhere (Abort, an error on the writer thread, or any step of the close)
// gives no output its final name and leaves each final name as it was (an
// earlier run's file stays), and its close returns 1. Every wait of the
// writer also watches that failure, so nothing hangs on it.
class ResultWriter
{
public:
    // Opens the outputs and starts the writer and cleaner threads. The
    // parameters must outlive the writer. Chip statistics are gathered only
    // when `writeChipStats` is set and an accumulator is given.
    //
    // Every file is made in the staging folder of `publication` (one of the
    // writer's own, without a journal, when none is given), which the
    // constructor has it make, and that publication moves the outputs into
    // place; it must outlive the writer. Nothing beside the final names is
    // ever made or looked at.
    ResultWriter(const UserParameters* userParameters, std::shared_ptr<RuntimeMetaData>& runtimeMetaData,
                 const FileHeader& fileHeader, const std::vector<BAM::ProgramInfo>& programInfos,
                 bool writeChipStats, std::unique_ptr<ChipStatsSink> chipStats = nullptr,
                 BAM::Publication* publication = nullptr);
    // Closes the outputs when CloseAndValidate has not; never throws.
    ~ResultWriter();

    ResultWriter(const ResultWriter&) = delete;
    ResultWriter& operator=(const ResultWriter&) = delete;

    // Batch ids run from 0, each handed in once. Waits while the id is more
    // than 1500 ahead of the next batch to write, and while the batches
    // waiting for the writer hold more than the buffer limit, unless the id
    // is the next to write; drops the batch (leaving it in the caller's
    // vector) once the run has failed.
    void AddResultsToBuffer(uint32_t batchId, std::vector<ComplexResult>&& batch);

    // The memory the batches waiting for the writer may hold (256 MiB unless
    // set); set it before the first batch.
    void BufferLimit(int64_t bytes) { maxBufferedBytes = bytes; }

    // 0 when every output was finished and indexed and the dataset XML
    // written; 1 otherwise. Runs once; later calls return the same value.
    int CloseAndValidate();

    // Marks the run as failed: waiting workers return, the writer stops at
    // the next record, and the close keeps every output under its temporary name.
    void Abort();
    bool Aborted() const { return abort; }
    // Abort for a run given up for good (a stop asked by the user): the
    // close removes the temporary files this run made. Too late once the
    // outputs are being moved into place: that then completes, and Cancel
    // changes nothing and returns false.
    bool Cancel();
    // The outputs have all been moved into place.
    bool Published() const { return stage == StagePublished; }

    // Run on the closing thread around the moves into place: `hold` before
    // the close commits to them, `release` once they (or their undo after a
    // failed move) are over, so that no stop ends the process in between.
    void GuardPublication(std::function<void()> hold, std::function<void()> release);

    // The first failure of writing or closing the outputs; empty when none.
    // Read it after CloseAndValidate.
    const std::string& FailureText() const { return failureText; }
    // Whether that failure left a BAM file without all of its records (the
    // writer stopped, or a file could not be written whole), rather than a
    // file beside them (an index, the dataset) or a move.
    bool BamTruncated() const { return bamTruncated; }

    // The next batch the writer thread will write.
    uint32_t BatchIdCounter() const { return batchIdCounter; }
    // Records and bases written to the main BAM file so far.
    uint32_t NumRecords() const { return numRecords; }
    uint64_t TotalLength() const { return totalLength; }
    // What the writer thread wrote in all, for the run's log; read them once
    // CloseAndValidate has joined that thread. ZMWs written to the BAM files,
    // records of the scraps file, and adapters called (the 'A' packets, kept
    // or not, of ZMWs other than controls).
    uint64_t NumZmws() const { return numZmws; }
    uint64_t NumScraps() const { return numScraps; }
    uint64_t NumAdapters() const { return numAdapters; }
    const BAM::ReadGroupInfo& ReadGroup() const { return readGroupInfo; }
    const BAM::ReadGroupInfo& ScrapsReadGroup() const { return scrapsReadGroupInfo; }

private:
    // Construction and output headers.
    std::vector<BAM::ProgramInfo> CreateProgramInfos(const FileHeader& header,
                                                     const std::vector<BAM::ProgramInfo>& programInfos) const;
    void CreateBams(const std::vector<BAM::ProgramInfo>& programInfos);
    void CreateBams(const std::vector<BAM::ProgramInfo>& programInfos, const std::string& readType,
                    const std::string& suffix, BAM::ReadGroupInfo* readGroup,
                    std::unique_ptr<BamProducer>* producer);
    BAM::ReadGroupInfo CreateReadGroupInfo(const std::string& readType, const FileHeader& header) const;
    void StartThreads();

    // Batches and the two threads.
    void CleanLoop();
    void WriteToDiskLoop();
    void WriteBatches();
    void WriteBatch(std::vector<ComplexResult>& batch, const ChipLayout* layout);
    void WriteSHPRecord(ResultPacket* packet);
    void WriteScrapRecord(const BAM::Tag& scrapRegionTag, ResultPacket* packet);
    void WriteRecord(ResultPacket& packet, BamProducer& producer);
    void PopulateScrapTags();
    // Wakes every waiter after a change of the batch map or of a flag.
    void Signal();
    // Waits until `ready` holds, at most one 100 ms poll step; the caller
    // tests its own conditions again afterwards.
    void WaitStep(const std::function<bool()>& ready);
    void Fail(const std::string& message);

    // FASTA and FASTQ copies.
    gzFile CreateGZFile(const char* path) const;
    void WriteFasta(const ResultPacket& packet, gzFile* gz);
    void WriteFastq(const ResultPacket& packet, gzFile* gz);
    // Closes the file under its temporary name; false (after logging) when
    // it could not be completed.
    bool FinishGzFile(gzFile* gz, const std::string& tmpName);

    // Dataset XML.
    void CreateDataSet();
    BAM::ExternalResource CreateResourceBam(const std::string& suffix, const std::string& metaType) const;
    void CreateAndAddResourceStsXml(BAM::ExternalResource* parent) const;
    void CreateAndAddResourceAdapterFile(BAM::ExternalResource* parent) const;
    void CreateAndAddResourceControlFile(BAM::ExternalResource* parent) const;
    void AddResourceFastx(const std::string& kind);
    static std::string RelativizePath(const std::string& path);
    std::string DataSetText() const;
    // Writes the dataset under its temporary name.
    void WriteDataset();

    // Closing.
    bool CloseOutputs();
    bool CompleteOutputs();
    bool PublishOutputs();
    void NoteFailure(const std::string& text);
    std::vector<BamProducer*> Producers() const;

    const std::string lineEnd = "\n";
    const std::string fastqSeparator = "\n+\n";
    const std::string fastaMark = ">";
    const std::string fastqMark = "@";
    const std::string samFormatVersion = "1.5";
    const std::string sortOrder = "unknown";

    BAM::DataSet fullDataSet;
    std::string fastqFileName;
    std::string fastaFileName;
    std::string fastqTmpFileName;
    std::string fastaTmpFileName;
    std::atomic<bool> abort{false};
    const UserParameters* userParameters;
    std::shared_ptr<RuntimeMetaData> runtimeMetaData;
    FileHeader fileHeader;
    bool writeChipStats;
    gzFile fastaGz = nullptr;
    gzFile fastqGz = nullptr;
    BAM::ReadGroupInfo readGroupInfo;
    BAM::ReadGroupInfo scrapsReadGroupInfo;
    std::atomic<bool> finished{false};
    std::atomic<bool> running{false};
    std::string outputBaseName;
    std::unique_ptr<BamProducer> bamProducer;
    std::unique_ptr<BamProducer> scrapsBamProducer;
    BAM::Tag scrapRegionTagA;
    BAM::Tag scrapRegionTagB;
    BAM::Tag scrapRegionTagL;
    BAM::Tag scrapRegionTagF;
    BAM::Tag scrapZmwTagN;
    BAM::Tag scrapZmwTagS;
    BAM::Tag scrapZmwTagM;
    BAM::Tag scrapZmwTagC;
    // The RG field of each file, encoded once; the scraps' RG, sc and sz of
    // the record being written.
    std::string mainReadGroupField;
    std::string scrapsReadGroupField;
    std::string scrapFields;
    ThreadSafeMap<uint32_t, std::vector<ComplexResult>> outputBuffer;
    std::mutex signalMutex;
    std::condition_variable signal;
    std::atomic<uint32_t> batchIdCounter{0};
    // What the batches handed in and not yet written hold in memory.
    std::atomic<int64_t> bufferedBytes{0};
    int64_t maxBufferedBytes = int64_t{256} << 20;
    // The highest batch id handed in; -1 before the first.
    std::atomic<int64_t> highestBatchId{-1};
    std::atomic<uint32_t> numRecords{0};
    std::atomic<uint64_t> totalLength{0};
    // Plain counters: only the writer thread changes them, and they are read
    // after it is joined.
    uint64_t numZmws = 0;
    uint64_t numScraps = 0;
    uint64_t numAdapters = 0;
    // Set when the writer thread failed; the close then reports failure.
    std::atomic<bool> writerFailed{false};
    std::atomic<bool> bamTruncated{false};
    // Set by Cancel: the close removes the temporary files.
    std::atomic<bool> discard{false};
    // Where the moves into place stand. A stop and the start of the moves
    // race for the step from Open; whichever takes it decides the run.
    enum Stage : int
    {
        StageOpen,
        StageStopped,
        StagePublishing,
        StagePublished,
    };
    std::atomic<int> stage{StageOpen};
    std::function<void()> holdPublication;
    std::function<void()> releasePublication;
    // Records the temporary files and moves the outputs into place.
    std::unique_ptr<BAM::Publication> ownPublication;
    BAM::Publication* publication;
    // Where the outputs are written: the staging folder's name for the prefix.
    std::string stagedPrefix;
    std::string failureText;
    int status = 2;
    std::unique_ptr<ChipStatsSink> chipStats;
    BAM::DataSet bamDataSet;
    // Started last and joined first, so the threads never see a member that
    // is not built yet or already gone.
    std::thread writerThread;
    std::thread cleanerThread;
};

}  // namespace Zelvor::Primary::Postprimary
