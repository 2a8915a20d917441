#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "bam/header/BamHeader.h"
#include "bam/record/BamRecord.h"
#include "bam/stitch/ZmwSourceFiles.h"

namespace Zelvor::Primary::Postprimary {

// The raw records of one ZMW with a header of its own: the unit of the run
// driver's work queue. Each carries a private deep copy of the header so that
// workers stitching different ZMWs at once share no header data.
struct BamSet
{
    BamSet(std::vector<BAM::BamRecord>&& records_, BAM::BamHeader header_);
    BamSet(BAM::ZmwRecords&& zmw, BAM::BamHeader header_);
    BamSet(BamSet&&) = default;
    BamSet& operator=(BamSet&&) = default;
    BamSet(const BamSet&) = delete;
    BamSet& operator=(const BamSet&) = delete;
    ~BamSet() = default;

    // Primary records first, then scraps records, as the stitcher gives them.
    std::vector<BAM::BamRecord> records;
    BAM::BamHeader header;
    // Hole number of the first record; -1 for a group without records.
    int32_t holeNumber = -1;
    // How many of the records come from the primary file, and the files;
    // none for records given without them.
    size_t numPrimary = 0;
    std::shared_ptr<const BAM::ZmwSourceFiles> files;
    // Where the file that holds none of the ZMW's records stood, if one does not.
    std::optional<BAM::FilePlace> absentFrom;
};

}  // namespace Zelvor::Primary::Postprimary
