/*
 * Takes over a ZMW's packets and metrics by move, then drops three tags from the records of
 * filtered and control packets.
 */
#include "postprimary/bam/ComplexResult.h"

#include <utility>

namespace Zelvor::Primary::Postprimary {

ComplexResult::ComplexResult(std::vector<ResultPacket>&& packets_, ZmwMetrics&& metrics_)
    : packets(std::move(packets_)), metrics(std::move(metrics_))
{
    // Goes over the member, since packets_ has already been moved from.
    for (auto& packet : packets) {
        if (packet.type == RegionLabelType::FILTERED || packet.isControl) StripTags(&packet);
    }
}

void ComplexResult::StripTags(ResultPacket* packet)
{
    auto& impl = packet->record.Impl();
    for (const char* name : {"cx", "bc", "bq"}) {
        if (impl.HasTag(name)) impl.RemoveTag(name);
    }
}

}  // namespace Zelvor::Primary::Postprimary
