#pragma once

#include <string>

#include "bam/header/BamHeader.h"
#include "bam/record/BamRecord.h"
#include "tools/simulate_run/ReadCutter.h"
#include "tools/simulate_run/SimulatedZmw.h"

namespace Zelvor::Simulation {

// Builds the BAM record of one piece of a ZMW's read the way this system's
// writer does: named movie/zmw/qs_qe, unmapped, its tags in name order
// (hole number, query start and end, passes, SNR, read accuracy, context
// flags and barcodes for subreads, every per-base value of its bases and every
// per-pulse value of its pulses), then the read group and, for scraps, the
// scrap region and ZMW letters as single characters.
class RecordBuilder
{
public:
    // The records share the header of the file they go to; the read group
    // is the header's first.
    RecordBuilder(BAM::BamHeader primaryHeader, BAM::BamHeader scrapsHeader, bool losslessFrames);

    BAM::BamRecord Build(const SimulatedZmw& zmw, const RecordPiece& piece) const;

private:
    BAM::BamHeader primaryHeader_;
    BAM::BamHeader scrapsHeader_;
    std::string movieName_;
    std::string primaryReadGroupId_;
    std::string scrapsReadGroupId_;
    bool losslessFrames_;
};

}  // namespace Zelvor::Simulation
