#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/zelvor/primary/PacketFieldName.h"

namespace Zelvor::Primary {

// A ZMW's events as the base caller recorded them: one array per packet
// field, indexed by PacketFieldName, each empty (field absent) or holding one
// value per event.
class RawEventData
{
public:
    RawEventData() = default;
    // Takes the arrays over. Pulse-level ("internal") data is recognised by
    // its full-resolution IPDs. Throws when a non-empty array does not have
    // one value per event.
    explicit RawEventData(std::vector<std::vector<uint32_t>>&& packetData);

    const std::vector<std::vector<uint32_t>>& PacketData() const { return packetData_; }
    const std::vector<uint32_t>& PacketData(PacketFieldName name) const { return packetData_[name]; }
    size_t NumEvents() const { return numEvents_; }
    // Hands the arrays over, for a caller that reuses their storage; the
    // object is left without events.
    std::vector<std::vector<uint32_t>> TakePacketData();
    bool Internal() const { return internal_; }

protected:
    std::vector<std::vector<uint32_t>> packetData_;
    size_t numEvents_ = 0;
    bool internal_ = false;
};

}  // namespace Zelvor::Primary
