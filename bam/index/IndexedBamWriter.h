#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bam/file/BamWriter.h"
#include "bam/file/IRecordWriter.h"
#include "bam/header/BamHeader.h"
#include "bam/index/ZviBuilder.h"

namespace Zelvor::BAM {

// Writes a BAM file and, in the same pass, its read index "<file>.zvi",
// without reading the records back.
//
// Each record's index row is taken when the record is written, with the
// record's position in the uncompressed BAM stream; where the compressor
// (on its own threads) ends each BGZF block is learnt by a trailing reader
// thread that walks the blocks of the growing file a few megabytes behind its
// end. Close turns the positions into virtual offsets with that block list.
// The index holds the rows ZviFile::CreateFrom would compute from the
// finished file, without its reference section.
//
// Nothing appears under its final name before Close has succeeded: the BAM is
// written as "<file>.tmp", the index as "<file>.zvi.tmp"; on success both are
// moved into place, the BAM first. While writing, "<file>.gzi" (the block
// list) and "<file>.zvi.tmp.build" (the index columns) exist; both are
// created exclusively, so a leftover of an earlier run stops construction,
// and both are removed on every path. After a failure the BAM data stays
// under "<file>.tmp", as with BamWriter; no index is left.
//
// Records are written from one thread; the writer is not safe for concurrent use.
class IndexedBamWriter : public IRecordWriter
{
public:
    // Creates the files, writes the header and starts the trailing reader.
    // columnBufferBytes: bytes per index column buffer (19 columns), a
    // multiple of 8. numBamThreads and numZviThreads: compression threads of
    // the BAM and of the index (0: one per hardware thread); numGziThreads is
    // accepted for configurations that name it, but the reader decompresses
    // nothing and needs no threads.
    //
    // Throws "Invalid buffer size for ZVI builder. Must be a multiple of 8.",
    // "null header", "could not open file for writing", "could not write
    // header", "index builder could not open temp file: <name>", "could not
    // create block index file: <name>", "could not open BAM for toy train
    // reading: <name>", and "an indexed BAM file cannot be written to
    // standard output" for "-". Files created before a failure are removed.
    IndexedBamWriter(const std::string& filename, const BamHeader& header,
                     BamWriter::CompressionLevel bamCompressionLevel, uint64_t numBamThreads,
                     ZviBuilder::CompressionLevel zviCompressionLevel, uint64_t numZviThreads,
                     uint64_t numGziThreads, uint64_t columnBufferBytes);
    // Without Close: finishes both files quietly, unless an exception is
    // unwinding through the writer or a step failed earlier; then nothing
    // gets its final name. Never throws; the reader thread is always joined.
    ~IndexedBamWriter() override;

    IndexedBamWriter(const IndexedBamWriter&) = delete;
    IndexedBamWriter& operator=(const IndexedBamWriter&) = delete;

    // Nothing to do: the file is of no use before Close.
    void TryFlush() override;

    // Adds the record's index row, computed from the record and its header as
    // ZviBuilder::AddRecord does, then writes the record; stores the computed
    // BAM bin in the record's own data. A record whose row cannot be computed
    // (read group not in its header, id not hexadecimal) is refused before
    // anything is written, and the writer stays usable. Any other failure
    // ("could not write record", an index column that cannot be spilled, or a
    // failure of the trailing reader: "Error in gzi thread reading from BAM
    // file <file>" and its kin) makes this and every later Write and Close fail.
    void Write(const BamRecord& record) override;
    // Writes a copy of the raw record, read against this file's header; the
    // caller's record is not touched.
    void Write(const BamRecordImpl& record) override;

    // Finishes the BAM, waits for the trailing reader, writes the index and
    // moves both files to their final names. Throws on any failure, including
    // an earlier one, and leaves no index; the BAM data then stays under
    // "<file>.tmp". A second call does nothing after success and throws again
    // after a failure.
    void Close() override;

    // Close without the moves: the finished BAM file stays "<file>.tmp" and
    // its index "<file>.zvi.tmp", both complete, for an owner that moves
    // them into place together with other files. Throws as Close does, and
    // leaves nothing behind but the BAM data then; a later Close only moves
    // the files.
    void Finish();

    // The largest distance in bytes by which the trailing reader has been
    // seen behind the end of the file; 0 until the file outgrows that distance.
    uint64_t MaxReaderLag() const;

private:
    class IndexedBamWriterPrivate;
    std::unique_ptr<IndexedBamWriterPrivate> d_;
};

}  // namespace Zelvor::BAM
