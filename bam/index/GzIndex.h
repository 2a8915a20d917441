#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Zelvor::BAM::internal {

// Where one BGZF block starts: in the file, and in the uncompressed stream.
struct GzIndexEntry
{
    int64_t compressedOffset;
    int64_t uncompressedOffset;
};

// The block index of a BGZF file in the layout of the BGZF library's ".gzi":
// a little-endian uint64 count, then that many pairs of little-endian uint64
// (compressed offset, uncompressed offset), one per block start after the
// first, whose pair is (0, 0) and is not listed.
//
// The file is created afresh and exclusively (an existing file or link at the
// name is never opened or followed). Entries are appended as the blocks are
// found, so memory stays small however large the BAM file grows; Finish
// writes the count.
class GzIndexWriter
{
public:
    // Throws "could not create block index file: <name> (<reason>)".
    explicit GzIndexWriter(std::string filename);
    // Removes the file: it is only ever a step towards a read index.
    ~GzIndexWriter();

    GzIndexWriter(const GzIndexWriter&) = delete;
    GzIndexWriter& operator=(const GzIndexWriter&) = delete;

    const std::string& Filename() const { return filename_; }

    // Throws "could not write block index file: <name> (<reason>)".
    void Add(const GzIndexEntry& entry);
    // Writes what is buffered and the count; throws as Add does.
    void Finish();
    // Closes and removes the file; later calls do nothing.
    void Remove() noexcept;

private:
    void WriteBuffered();

    std::string filename_;
    int fd_ = -1;
    bool created_ = false;
    uint64_t count_ = 0;
    std::vector<unsigned char> buffer_;
};

// Turns positions in the uncompressed stream of a BGZF file into virtual
// offsets (block start in the file << 16 | position within the block's
// data), reading the block index a piece at a time. Positions must come in
// increasing order, as the records of a BAM file do.
class GzIndexTranslator
{
public:
    // uncompressedSize: the length of the whole uncompressed stream, which
    // bounds the last block. Throws "could not open gzi file: <name>
    // (<reason>)" or "could not read from gziFile: <name> (<reason>)".
    GzIndexTranslator(const std::string& gziFilename, int64_t uncompressedSize);
    // The same from block starts held in memory, as TrailingBlockReader::BlockStarts
    // gives them;
    // `source` names the file they describe, for messages.
    GzIndexTranslator(std::vector<GzIndexEntry> entries, int64_t uncompressedSize, const std::string& source);
    ~GzIndexTranslator();

    GzIndexTranslator(const GzIndexTranslator&) = delete;
    GzIndexTranslator& operator=(const GzIndexTranslator&) = delete;

    // Rewrites each position in place as its virtual offset. Throws
    // "could not read from gziFile: ..." for a short index, and "block index does
    // not cover position <n>" for a position out of order, past the end or
    // further into a block than a virtual offset can say.
    void Translate(int64_t* positions, size_t count);

private:
    bool NextEntry(GzIndexEntry& entry);
    // The message of a read that came up short, with errno's reason if any.
    std::string ReadError() const;

    std::string filename_;
    std::FILE* file_ = nullptr;
    // Read from instead of file_ when the entries are held in memory.
    std::vector<GzIndexEntry> entries_;
    int64_t uncompressedSize_;
    uint64_t remaining_ = 0;
    GzIndexEntry current_{0, 0};
    GzIndexEntry next_{0, 0};
    bool hasNext_ = false;
    int64_t lastPosition_ = -1;
};

}  // namespace Zelvor::BAM::internal
