#pragma once

#include <cstdint>
#include <string>

#include "common/zelvor/primary/RegionLabel.h"
#include "postprimary/bam/EventData.h"
#include "postprimary/bam/ProductivityInfo.h"
#include "postprimary/labelling/ResultPacket.h"
#include "postprimary/labelling/SubreadContext.h"

namespace Zelvor::Primary::Postprimary {

// Cuts one interval of a ZMW's read into a result packet with its record and
// first staged tags. Stateless; safe on any number of threads.
struct SubreadSplitter
{
    // The packet of the bases [begin, end) with region letter `type`. An
    // empty interval (unless an adapter) or a reversed one gives the empty
    // packet. With noBam only the packet fields are filled. Throws when a
    // bound lies outside [0, number of bases], or when a sequencing ZMW that is not P2
    // carries no SNRs (SnrsNotAvailable).
    static ResultPacket PartialReadToResultPacket(const ProductivityInfo& info, const EventData& events,
                                                  uint64_t begin, uint64_t end, RegionLabelType type,
                                                  bool noBam, const std::string& movieName);

    // The packet of a subread context: as above over the context's interval
    // and type, carrying the context and, for a subread, its cx flags.
    static ResultPacket PartialReadToResultPacket(const ProductivityInfo& info, const EventData& events,
                                                  const SubreadContext& context, bool noBam,
                                                  const std::string& movieName);
};

}  // namespace Zelvor::Primary::Postprimary
