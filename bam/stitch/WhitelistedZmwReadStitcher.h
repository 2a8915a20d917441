#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bam/file/BamReader.h"
#include "bam/header/BamHeader.h"
#include "bam/record/BamRecord.h"
#include "bam/stitch/HoleNumberRanges.h"
#include "bam/stitch/VirtualZmwBamRecord.h"
#include "bam/stitch/VirtualZmwReader.h"
#include "bam/stitch/ZmwSourceFiles.h"

namespace Zelvor::BAM {

// Hands out the ZMWs of a white list of hole numbers from one (primary,
// scraps) BAM file pair, in the order of the list: a hole number listed twice
// comes twice, one found in neither file's read index is dropped once the
// file is seen not to hold it where it would lie. Records are reached through
// the files' ".zvi" indexes, so both files need one; the files need not be in
// hole-number order (a listed hole number missing from an index out of that
// order has every record of the file read against the index, once).
//
// A stitcher belongs to one thread at a time.
class WhitelistedZmwReadStitcher
{
public:
    // Opens both files and their indexes and builds the stitched header.
    // Throws the errors of opening, of loading an index (a missing one
    // included), "index and BAM file disagree" and "Bam header of the primary
    // bam has no read groups.".
    // numThreads: decompression threads per file, as for BamReader.
    WhitelistedZmwReadStitcher(const std::vector<int32_t>& holeNumbers, const std::string& primaryPath,
                               const std::string& scrapsPath, size_t numThreads = DefaultDecompressionThreads);
    // The same for a set of hole numbers: each ZMW of the files that the set
    // holds comes once, in hole-number order. The queue follows the ZMWs of
    // the files, however wide the set's ranges are.
    WhitelistedZmwReadStitcher(const HoleNumberRanges& holeNumbers, const std::string& primaryPath,
                               const std::string& scrapsPath, size_t numThreads = DefaultDecompressionThreads);
    ~WhitelistedZmwReadStitcher();

    WhitelistedZmwReadStitcher(const WhitelistedZmwReadStitcher&) = delete;
    WhitelistedZmwReadStitcher& operator=(const WhitelistedZmwReadStitcher&) = delete;

    bool HasNext() const;
    // The hole number NextRaw hands out next. Throws when HasNext is false.
    int32_t NextHoleNumber() const;

    // Every hole number of either file, listed or not, ascending.
    std::vector<int32_t> InputHoleNumbers() const;

    // The records of the next listed ZMW, primary records first, each file's
    // in file order; empty when HasNext is false. When reading fails the hole
    // number stays next.
    std::vector<BamRecord> NextRaw();
    // The same with the files they come from. Throws, naming the file, when
    // a file gives another number of records of the ZMW than its index lists.
    ZmwRecords NextZmw();
    // The same, stitched. Throws when HasNext is false.
    VirtualZmwBamRecord Next();

    // The files' headers, shared with the files; the stitched header, shared
    // with this stitcher.
    BamHeader PrimaryHeader() const;
    BamHeader ScrapsHeader() const;
    BamHeader StitchedHeader() const;

    // The primary file, then the scraps file, with the records handed out
    // from each; complete once every listed ZMW has been handed out.
    std::vector<FileRead> FileReads() const;

private:
    class WhitelistedZmwReadStitcherPrivate;
    std::unique_ptr<WhitelistedZmwReadStitcherPrivate> d_;
};

}  // namespace Zelvor::BAM
