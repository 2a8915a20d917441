#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bam/header/BamHeader.h"
#include "bam/index/ZviBuilder.h"

namespace Zelvor::BAM {

class BamRecord;

// The read index of a BAM file, taken from its records as they are written:
// the finished file need not be read back and inflated whole to index it.
//
// Each record's row is the one ZviFile::CreateFrom computes from the finished
// file, with the record's position in the uncompressed stream in place of its
// virtual offset. Close learns from the block headers of the finished file
// where each block starts, and writes the index with the virtual offsets.
class ZviRowCollector
{
public:
    // The index will be `zviFilename`, of a BAM file with this header; level
    // and threads as ZviFile::CreateFrom takes them.
    ZviRowCollector(const std::string& zviFilename, const BamHeader& header, ZviBuilder::CompressionLevel level,
                    size_t numThreads);
    // Without Close, no index is written: its rows would hold positions, not offsets.
    ~ZviRowCollector();

    ZviRowCollector(const ZviRowCollector&) = delete;
    ZviRowCollector& operator=(const ZviRowCollector&) = delete;

    // Takes the row of a record about to be written, in file order. Throws
    // when the row cannot be computed, and then nothing was taken.
    void Add(const BamRecord& record);

    // Writes the index of the finished file, which must hold the header and
    // exactly the records added. Returns false, writing no index, when the
    // file's blocks do not hold that many bytes (it is not the file the rows
    // were taken for); throws when the file or the index cannot be read or
    // written.
    bool Close(const std::string& bamFilename);

    // No index is written; the builder's spill file goes.
    void Abandon() noexcept;

private:
    ZviBuilder builder_;
    int64_t position_;
};

}  // namespace Zelvor::BAM
