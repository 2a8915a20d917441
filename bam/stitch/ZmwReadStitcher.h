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
    // Only records whose read-index rows the filter accepts; a non-empty
    // filter needs both files' ".zvi" indexes.
    ZmwReadStitcher(std::string primaryPath, std::string scrapsPath, ZviFilter filter,
                    size_t numThreads = DefaultDecompressionThreads);
    // The pairs of the dataset's subreads and HQ-region resources with their
    // first scraps child resource, in resource order, filtered by the
    // dataset's filters. A resource without a scraps child is passed over;
    // throws when no resource gives a pair.
    explicit ZmwReadStitcher(const DataSet& dataset, size_t numThreads = DefaultDecompressionThreads);
    ~ZmwReadStitcher();

    // The (primary, scraps) file pairs of a dataset, in the order the
    // stitcher reads them, paths resolved against the dataset. Throws when
    // the dataset names none.
    static std::vector<std::pair<std::string, std::string>> FilePairs(const DataSet& dataset);

    ZmwReadStitcher(const ZmwReadStitcher&) = delete;
    ZmwReadStitcher& operator=(const ZmwReadStitcher&) = delete;

    bool HasNext() const;

    // The next ZMW. Throws "no readers active, make sure you use
    // ZmwReadStitcher::HasNext before requesting next group of records" (or
    // "... next record") when HasNext is false, and what reading and opening
    // the following pair throw: after a failed opening HasNext is false.
    std::vector<BamRecord> NextRaw();
    VirtualZmwBamRecord Next();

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
