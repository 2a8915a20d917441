#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bam/file/BamReader.h"
#include "bam/stitch/HoleNumberRanges.h"

namespace Zelvor::BAM {

class ZviFilter;

// A ZMW of which a filter keeps some records and not others.
struct PartlyKeptZmw
{
    int32_t holeNumber = 0;
    size_t keptRecords = 0;
    size_t records = 0;
};

// What a filter keeps of one (primary, scraps) file pair.
struct ZmwPairSelection
{
    std::string primary;
    std::string scraps;
    // With a filter: the hole numbers whose ZMWs are handed out, whole. The
    // set may be wider than the pair (a range of a filter on hole numbers).
    HoleNumberRanges kept;
    // The ZMWs the pair holds, their lowest and highest hole numbers, and
    // how many of them the filter keeps.
    size_t heldZmws = 0;
    int32_t firstHoleNumber = 0;
    int32_t lastHoleNumber = 0;
    size_t keptZmws = 0;
    // The first ZMW, by hole number, that the filter keeps only in part.
    std::optional<PartlyKeptZmw> partlyKept;
};

// Decides, before any ZMW is handed out, which ZMWs of a run's file pairs a
// filter over read-index rows keeps. The decision is the records' own, not
// what the indexes say of them: an index is read only where every row it
// contributes has been proven to be its record's.
//
// A filter that reads nothing but the hole number decides by the index's
// hole numbers, as a white list does (WhitelistedZmwReadStitcher): every
// record read through the index is checked against its row, and a kept hole
// number that the index lacks is looked for where it would lie. Any other
// filter (read accuracy, read group, query range, context flags, barcodes...)
// has every record of both files read once and compared with its row in
// every column (CheckEveryColumn); only then are the rows filtered. Either
// way an index that does not describe its file is refused as "index and BAM
// file disagree", naming the index.
//
// A ZMW is rebuilt from all of its records, so it is kept only when the
// filter keeps every record of it in both files; one kept in part is noted
// (partlyKept) for the caller to refuse.
class ZmwFilterSelection
{
public:
    // Every ZMW of every pair: nothing is read.
    explicit ZmwFilterSelection(std::vector<std::pair<std::string, std::string>> pairs);
    // What the filter keeps; an empty filter keeps every ZMW, and reads
    // nothing. Every file needs its ".zvi" read index. Throws, naming the
    // files, when an index is missing; and the errors of opening, reading and
    // checking the files against their indexes.
    // numThreads: decompression threads per file, as for BamReader.
    ZmwFilterSelection(std::vector<std::pair<std::string, std::string>> pairs, const ZviFilter& filter,
                       size_t numThreads = DefaultDecompressionThreads);

    // Whether a filter chooses the ZMWs; false when every ZMW is kept.
    bool Filtered() const { return filtered_; }
    // In the order given.
    const std::vector<ZmwPairSelection>& Pairs() const { return pairs_; }

    // Over all pairs.
    size_t HeldZmws() const;
    size_t KeptZmws() const;

private:
    bool filtered_ = false;
    std::vector<ZmwPairSelection> pairs_;
};

}  // namespace Zelvor::BAM
