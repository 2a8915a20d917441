#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bam/file/BamReader.h"
#include "bam/header/BamHeader.h"
#include "bam/record/BamRecord.h"
#include "bam/stitch/VirtualZmwBamRecord.h"
#include "bam/stitch/ZmwSourceFiles.h"

namespace Zelvor::BAM {

class RecordRecycler;
class ZviFilter;

// How much of one input file a reader has read.
struct FileRead
{
    std::string path;
    uint64_t records = 0;
    // Its query delivered its last record: every record of the file (every
    // one a filter accepts) was read.
    bool complete = false;
};

// The header of stitched records: a copy of the primary file's header whose
// only read group is its first one (in id order), turned into the POLYMERASE
// read group of the same movie. Throws "Bam header of the primary bam has no
// read groups." for a header without one.
BamHeader MakeStitchedHeader(const BamHeader& primaryHeader);

// Reads a primary BAM file (subreads or HQ regions) and its scraps BAM file
// side by side and hands out one ZMW at a time: every record of the next hole
// number, those of the primary file first, each file's in file order.
//
// Both files must be in ascending hole-number order, as sequencers write
// them; a hole number lower than the one before it fails with an error
// naming the file, since reading on would split a ZMW into several.
//
// With a filter, only records whose read-index rows it accepts are read, and
// both files need their ".zvi" index. Each record read is checked against its
// row's hole number, query range and place, but the filter believes the
// row's other columns: ZmwReadStitcher decides by the records themselves
// (ZmwFilterSelection) and reads no pair through this filter. A reader
// belongs to one thread at a time.
class VirtualZmwReader
{
public:
    // Opens both files, reads the first record of each and builds the
    // stitched header. Throws the errors of opening, of the queries and of
    // MakeStitchedHeader. Without a filter, numThreads threads per file
    // decompress ahead of the reader (as for BamReader).
    VirtualZmwReader(const std::string& primaryPath, const std::string& scrapsPath,
                     size_t numThreads = DefaultDecompressionThreads);
    VirtualZmwReader(const std::string& primaryPath, const std::string& scrapsPath, const ZviFilter& filter,
                     size_t numThreads = DefaultDecompressionThreads);
    ~VirtualZmwReader();

    VirtualZmwReader(const VirtualZmwReader&) = delete;
    VirtualZmwReader& operator=(const VirtualZmwReader&) = delete;

    bool HasNext() const;
    // The hole number of the ZMW NextRaw hands out next. Throws when
    // HasNext is false.
    int32_t NextHoleNumber() const;

    // The records of the next ZMW. Throws when HasNext is false, and what
    // reading throws: a negative hole number among them.
    std::vector<BamRecord> NextRaw();
    // The same with the files they come from.
    ZmwRecords NextZmw();
    // The same, stitched with the stitched header.
    VirtualZmwBamRecord Next();

    // The files' headers, shared with the files; the stitched header, shared
    // with this reader.
    BamHeader PrimaryHeader() const;
    BamHeader ScrapsHeader() const;
    BamHeader StitchedHeader() const;
    // The two files, shared with every ZmwRecords handed out.
    std::shared_ptr<const ZmwSourceFiles> Files() const;
    // The primary file, then the scraps file.
    std::vector<FileRead> FileReads() const;

    // Reads each record after this call into one taken from the recycler,
    // or a new one when it holds none.
    void RecycleRecordsFrom(std::shared_ptr<RecordRecycler> recycler);

private:
    class VirtualZmwReaderPrivate;
    std::unique_ptr<VirtualZmwReaderPrivate> d_;
};

}  // namespace Zelvor::BAM
