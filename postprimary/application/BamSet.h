#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bam/header/BamHeader.h"
#include "bam/record/BamRecord.h"

namespace Zelvor::Primary::Postprimary {

// The raw records of one ZMW with a header of its own: the unit of the run
// driver's work queue. Each carries a private deep copy of the header so that
// workers stitching different ZMWs at once share no header data.
struct BamSet
{
    using Files = std::pair<std::string, std::string>;

    BamSet(std::vector<BAM::BamRecord>&& records_, BAM::BamHeader header_,
           std::shared_ptr<const Files> files_ = nullptr);
    BamSet(BamSet&&) = default;
    BamSet& operator=(BamSet&&) = default;
    BamSet(const BamSet&) = delete;
    BamSet& operator=(const BamSet&) = delete;
    ~BamSet() = default;

    // Primary records first, then scraps records, as the stitcher gives them.
    std::vector<BAM::BamRecord> records;
    BAM::BamHeader header;
    // The primary and the scraps file the records come from, for the messages
    // that refuse one of them; shared by every ZMW of the file pair.
    std::shared_ptr<const Files> files;
    // Hole number of the first record; -1 for a group without records.
    int32_t holeNumber = -1;
};

}  // namespace Zelvor::Primary::Postprimary
