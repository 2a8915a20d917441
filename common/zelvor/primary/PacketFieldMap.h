#pragma once

#include <map>
#include <string>
#include <utility>

#include "common/zelvor/primary/PacketFieldName.h"

namespace Zelvor::Primary {

// Which BAM tag carries each exportable packet field, and how it is packed.
// The frame-count fields come in two forms sharing "ip" and "pw": full
// resolution for pulse-level data and 8-bit codes for base-level data; a
// ZMW's event data fills only one of each pair.
struct PacketFieldMap
{
    using Table = std::map<PacketFieldName, std::pair<std::string, FieldType>>;

    // One value per called base.
    static const Table packetBaseFieldToBamID;
    // One value per pulse; written for pulse-level data only.
    static const Table packetPulseFieldToBamID;
};

}  // namespace Zelvor::Primary
