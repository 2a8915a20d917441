#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "bam/file/BamWriter.h"
#include "bam/file/IRecordWriter.h"
#include "bam/header/BamHeader.h"
#include "bam/index/IndexedBamWriter.h"

namespace Zelvor::Primary::Postprimary {

// One output BAM file of the result writer with its read index. Records are
// written by the writer thread through Writer(); Close finishes the file and
// builds "<file>.zvi". Only a successful Close gives the file its final name
// when the run was aborted: then everything stays under the temporary name.
class BamProducer
{
public:
    // The file is "<prefix>.<suffix>.bam". Throws what opening the writer throws,
    // after logging it with the file name.
    BamProducer(const std::string& prefix, std::string suffix, const BAM::BamHeader& header, bool createIndex,
                bool inlineIndex, int bamThreads, int workerThreads);
    ~BamProducer();

    BamProducer(const BamProducer&) = delete;
    BamProducer& operator=(const BamProducer&) = delete;

    // The writer records go through; null after Close.
    BAM::IRecordWriter* Writer();

    // With `abort` set the file is abandoned under its temporary name and no
    // index is built. Otherwise the file is finished, moved to its final name
    // and, when asked, indexed. False (after logging) on any failure.
    bool Close(const std::atomic<bool>& abort);

    // Close in two steps, so that an owner of several files gives none of
    // them its final name until every one is complete. Finish completes the
    // file under its temporary name (with `abort`, abandons it); Publish then
    // moves it to its final name and builds the index. Both log and return
    // false on failure and keep its text in `failure`.
    bool Finish(const std::atomic<bool>& abort);
    bool Publish();

    std::string failure;

    std::unique_ptr<BAM::BamWriter> bamWriter;
    std::unique_ptr<BAM::IndexedBamWriter> indexedBamWriter;
    bool createIndex;
    bool inlineIndex;
    std::string bamFileName;
    std::string indexFileName;
    int indexThreads;
    BAM::BamHeader bamHeader;

private:
    void Fail(const std::string& text);
};

}  // namespace Zelvor::Primary::Postprimary
