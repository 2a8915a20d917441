#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <htslib/sam.h>

#include "bam/file/BamFile.h"
#include "bam/header/BamHeader.h"

namespace Zelvor::BAM {

class BamRecord;

// Decompression threads per input file for the readers that walk whole
// files (the ZMW stitchers): enough to keep one consumer fed, few enough
// that both files of a pair and the workers share the cores.
constexpr size_t DefaultDecompressionThreads = 2;

// How many blocks the decompression threads may hold ready ahead of the
// reader. A reader that seeks often throws away what they read ahead at every
// seek, so it keeps the library's short queue; one that reads its file
// through keeps its threads busy with a long one, so that a block that takes
// long to come stops neither them nor the reader.
enum class ReadAhead
{
    Short,
    Long
};

// Reads the records of one verified BAM file in file order, and tells and
// moves to BGZF virtual offsets. A derived reader replaces ReadRawData to
// choose which records GetNext returns.
//
// A reader belongs to one thread at a time; several readers may read one file,
// each with its own handle.
class BamReader
{
public:
    // Opens the file again and positions the stream at the first record.
    // With numThreads > 0, that many threads decompress blocks ahead of the
    // reader (unless the file's blocks are not whole: then, as with 0, it is
    // read on the calling thread). Records, offsets and errors are the same
    // either way. Throws "could not open BAM file for reading", "could not
    // start BAM decompression threads for <file>[: <reason>]" or "Failed to
    // seek in BAM file".
    explicit BamReader(BamFile file, size_t numThreads = 0, ReadAhead readAhead = ReadAhead::Short);
    // Verifies the file first (every check of BamFile).
    explicit BamReader(std::string filename, size_t numThreads = 0, ReadAhead readAhead = ReadAhead::Short);
    virtual ~BamReader();

    BamReader(const BamReader&) = delete;
    BamReader& operator=(const BamReader&) = delete;

    // Reads the next record into the given one, which then shares this
    // reader's header; false at the end of the file, and on every later call.
    // Throws "corrupted BAM file: <reason> (<file>)" for data it cannot read,
    // and "out of memory reading a record of BAM file '<file>': <reason>" when
    // there is no memory for the record.
    bool GetNext(BamRecord& record);

    void VirtualSeek(int64_t virtualOffset);
    // The offset of the record that GetNext reads next.
    int64_t VirtualTell() const;

    const BamFile& File() const;
    const std::string& Filename() const;
    const BamHeader& Header() const;

protected:
    // Fetches the record GetNext returns: non-negative on success, -1 at the
    // end, below -1 for corrupt data (htslib's codes). Reads the next record
    // in the file unless replaced.
    virtual int ReadRawData(bam1_t* record);

    // For ReadRawData: the next record in the file (the codes above; no
    // memory for it throws as GetNext does), and a move of the stream (false
    // when refused); VirtualTell tells where it stands.
    int ReadNextInFile(bam1_t* record);
    bool MoveTo(int64_t virtualOffset);

private:
    class BamReaderPrivate;
    std::unique_ptr<BamReaderPrivate> d_;
};

}  // namespace Zelvor::BAM
