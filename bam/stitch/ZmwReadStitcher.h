#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bam/file/BamReader.h"
#include "bam/header/BamHeader.h"
#include "bam/record/BamRecord.h"
#include "bam/stitch/VirtualZmwBamRecord.h"
#include "bam/stitch/VirtualZmwReader.h"
#include "bam/stitch/ZmwFilterSelection.h"
#include "bam/stitch/ZmwSourceFiles.h"

namespace Zelvor::BAM {

class DataSet;
class RecordRecycler;
class ZviFilter;

// Hands out every ZMW of one or more (primary, scraps) BAM file pairs, pair
// after pair, each pair in hole-number order: as the raw records of the ZMW
// (primary records first) or stitched into one record. Only the pair being
// read is open. A pair without any ZMW (or none the filter accepts) is passed
// over.
//
// The pairs of a dataset are read in the order of their first hole numbers,
// whatever order the dataset lists them in (a run delivered in chunks may be
// listed in any order), so that the ZMWs come out in ascending hole-number
// order. Each ZMW must be in one pair only: pairs whose hole numbers repeat
// or interleave are refused, those starting with the same hole number when
// the stitcher is made, the others when the walk reaches the second pair.
//
//     ZmwReadStitcher stitcher{dataset};
//     while (stitcher.HasNext()) {
//         const BamHeader header = stitcher.PrimaryHeader();  // of the pair read next
//         VirtualZmwBamRecord zmw = stitcher.Next();
//     }
//
// A stitcher belongs to one thread at a time.
class ZmwReadStitcher
{
public:
    // numThreads: decompression threads per file of the pair being read,
    // as for VirtualZmwReader.
    ZmwReadStitcher(std::string primaryPath, std::string scrapsPath,
                    size_t numThreads = DefaultDecompressionThreads);
    // Only the ZMWs the filter keeps whole, decided as ZmwFilterSelection
    // decides (the records', not the index's word); a non-empty filter needs
    // both files' ".zvi" indexes. Throws what ZmwFilterSelection throws, and
    // when the filter keeps some records of a ZMW and not others.
    ZmwReadStitcher(std::string primaryPath, std::string scrapsPath, const ZviFilter& filter,
                    size_t numThreads = DefaultDecompressionThreads);
    // The pairs of the dataset's subreads and HQ-region resources with their
    // scraps child resource, in the order FilePairs gives, filtered by the
    // dataset's filters as the constructor above filters. Throws what
    // ListedPairs and FilePairs throw.
    explicit ZmwReadStitcher(const DataSet& dataset, size_t numThreads = DefaultDecompressionThreads);
    // The pairs of a selection in its order, each its kept ZMWs (every ZMW
    // when the selection is not filtered). Throws when the selection keeps a
    // ZMW in part. dataSetName: the dataset file the pairs are listed in,
    // named when they overlap.
    explicit ZmwReadStitcher(ZmwFilterSelection selection, size_t numThreads = DefaultDecompressionThreads,
                             std::string dataSetName = {});
    ~ZmwReadStitcher();

    // The (primary, scraps) file pairs of a dataset in resource order, paths
    // resolved against the dataset; nothing is opened. Every top-level
    // resource must be a subreads or HQ-region BAM file with exactly one
    // scraps BAM file among its child resources, or a file of a kind that
    // holds no reads (HoldsNoReads), which is passed over; beside a scraps
    // file only files of those kinds may stand. Anything else could hold
    // ZMWs that the run would leave out, and is refused with a message that
    // starts "resource <file>: ". Throws too when the dataset names no pair.
    static std::vector<std::pair<std::string, std::string>> ListedPairs(const DataSet& dataset);

    // Whether a resource of this MetaType is known to hold no reads: an
    // adapter, control or reference FASTA file, or a chip statistics file.
    static bool HoldsNoReads(const std::string& metaType);

    // The same pairs in the order the stitcher reads them: by the hole
    // number of each pair's first record (unfiltered), pairs without any
    // record last, ties in resource order. Reads the first record of every
    // file, and throws what opening and reading them throws, and when two
    // pairs start with the same hole number.
    static std::vector<std::pair<std::string, std::string>> FilePairs(const DataSet& dataset);

    // Every pair this stitcher reads, in reading order, read ones included.
    const std::vector<std::pair<std::string, std::string>>& Pairs() const;

    ZmwReadStitcher(const ZmwReadStitcher&) = delete;
    ZmwReadStitcher& operator=(const ZmwReadStitcher&) = delete;

    bool HasNext() const;

    // The next ZMW. Throws "no readers active, make sure you use
    // ZmwReadStitcher::HasNext before requesting next group of records" (or
    // "... next record") when HasNext is false, and what reading and opening
    // the following pair throw: after a failed opening HasNext is false. A
    // following pair whose first ZMW (filtered) does not come after the last
    // ZMW handed out fails its opening, naming the primary files of both.
    std::vector<BamRecord> NextRaw();
    // The same with the files they come from.
    ZmwRecords NextZmw();
    VirtualZmwBamRecord Next();

    // Every file opened so far, in reading order, with how much of it was read.
    std::vector<FileRead> FileReads() const;

    // Private copies of the headers of the pair whose ZMW comes next. Throw
    // when HasNext is false.
    BamHeader PrimaryHeader() const;
    BamHeader ScrapsHeader() const;
    BamHeader StitchedHeader() const;
    // The primary header of the pair whose ZMW comes next, shared with the
    // records read from that file instead of copied: for a caller that hands
    // it on with every ZMW and only reads it. Throws when HasNext is false.
    BamHeader SharedPrimaryHeader() const;

    // Reads the records of this pair and of later pairs into records taken
    // from the recycler (see VirtualZmwReader).
    void RecycleRecordsFrom(std::shared_ptr<RecordRecycler> recycler);

private:
    class ZmwReadStitcherPrivate;
    std::unique_ptr<ZmwReadStitcherPrivate> d_;
};

}  // namespace Zelvor::BAM
