#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "bam/file/BamWriter.h"
#include "bam/file/IRecordWriter.h"
#include "bam/file/Publication.h"
#include "bam/header/BamHeader.h"
#include "bam/index/IndexedBamWriter.h"
#include "bam/index/ZviRowCollector.h"

namespace Zelvor::Primary::Postprimary {

// One output BAM file of the result writer with its read index. Records are
// written by the writer thread through Writer(). The file and its index are
// made under temporary names; they get their final names only by a
// Publication, together with every other output of the run, or by Close for
// a file on its own.
class BamProducer
{
public:
    // The file is "<prefix>.<suffix>.bam", written (with its index and the
    // index's work files) as "<stagedPrefix>.<suffix>.bam.tmp" until it is
    // published; without `stagedPrefix`, beside its final name. Throws what
    // opening the writer throws, after logging it with the file name.
    BamProducer(const std::string& prefix, std::string suffix, const BAM::BamHeader& header, bool createIndex,
                bool inlineIndex, int bamThreads, int workerThreads, const std::string& stagedPrefix = "");
    ~BamProducer();

    BamProducer(const BamProducer&) = delete;
    BamProducer& operator=(const BamProducer&) = delete;

    // The writer records go through; null after Finish.
    BAM::IRecordWriter* Writer();

    // All steps for this file alone: with `abort` set the file is abandoned
    // under its temporary name and no index is built; otherwise it is
    // finished, checked, indexed and moved with its index to the final
    // names. False (after logging) on any failure.
    bool Close(const std::atomic<bool>& abort);

    // The steps one by one, for an owner of several files that gives none of
    // them its final name until every one is complete. Finish completes the
    // file under its temporary name (with `abort`, abandons it; an inline
    // index is completed too); BuildIndex opens the finished file again, which
    // checks it, and builds its index under a temporary name; AddTo hands
    // both to the owner's publication. Finish and BuildIndex log and return
    // false on failure and keep its text in `failure`.
    bool Finish(const std::atomic<bool>& abort);
    bool BuildIndex();
    void AddTo(BAM::Publication& publication) const;

    std::string failure;

    std::unique_ptr<BAM::BamWriter> bamWriter;
    std::unique_ptr<BAM::IndexedBamWriter> indexedBamWriter;
    bool createIndex;
    bool inlineIndex;
    std::string bamFileName;
    std::string indexFileName;
    // The names the writer is given: each file is made under its name + ".tmp".
    std::string workingBamName;
    std::string workingIndexName;
    int indexThreads;
    BAM::BamHeader bamHeader;

private:
    void Fail(const std::string& text);
    bool HasIndex() const { return createIndex || inlineIndex; }
    // Lets go of the index rows taken so far; no index is written from them.
    void DropIndexRows();

    // The index rows of the records written so far, and the writer that takes
    // them on the way to bamWriter: the finished file need not be read back.
    std::unique_ptr<BAM::ZviRowCollector> indexRows_;
    std::unique_ptr<BAM::IRecordWriter> indexingWriter_;
};

}  // namespace Zelvor::Primary::Postprimary
