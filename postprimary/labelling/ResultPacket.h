#pragma once

#include <cstdint>
#include <string>

#include "bam/record/BamRecord.h"
#include "bam/record/Tag.h"
#include "common/zelvor/primary/RegionLabel.h"
#include "postprimary/labelling/StagedTags.h"
#include "postprimary/labelling/SubreadContext.h"

namespace Zelvor::Primary::Postprimary {

// One output record under construction. Packets are moved from the splitter
// through read cutting and the run driver to the result writer, never copied:
// each carries a BAM record and can be large.
struct ResultPacket
{
    ResultPacket() = default;
    ResultPacket(const ResultPacket&) = delete;
    ResultPacket& operator=(const ResultPacket&) = delete;
    // The source is left with empty strings and no staged tags, so a stray
    // second use of it shows up as an empty packet rather than a duplicate.
    ResultPacket(ResultPacket&& other) noexcept;
    ResultPacket& operator=(ResultPacket&& other) noexcept;
    ~ResultPacket() = default;

    // movie/hole/begin_end
    std::string name;
    std::string bases;
    // Quality characters (QV + 33), one per base; empty when the event data
    // has no base qualities.
    std::string qualities;
    // A packet of length 0 is empty.
    uint64_t length = 0;
    int32_t zmwNumber = 0;
    // First base of the interval in polymerase-read coordinates.
    int32_t startIndex = 0;
    // Travels with the packet; nothing here assigns it.
    int32_t spare = 0;
    // The cx value of a subread packet; meaningful on subreads only.
    int32_t localContext = 0;
    BAM::BamRecord record;
    // Region letter: chooses the output file and the scrap region tag.
    RegionLabelType type = RegionLabelType::NONE;
    SubreadContext context;
    // The ZMW is a control read: its subreads go to the scraps.
    bool isControl = false;
    // Filtered by this labelling although the input did not filter it.
    bool newlyFiltered = false;
    // Staged tags; the run driver moves them onto `record` in name order.
    StagedTags tags;
    bool zmwTypeS = false;
    // The scraps writer gives the record the ZMW type letter 'M' when the
    // ZMW is neither a control nor of type 'S'.
    bool zmwTypeM = false;
};

}  // namespace Zelvor::Primary::Postprimary
