#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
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
    // The same for a caller that knows the level of its events: pulse-level
    // data need not carry IPDs at all.
    RawEventData(std::vector<std::vector<uint32_t>>&& packetData, bool internal);

    const std::vector<std::vector<uint32_t>>& PacketData() const { return packetData_; }
    const std::vector<uint32_t>& PacketData(PacketFieldName name) const { return packetData_[name]; }
    size_t NumEvents() const { return numEvents_; }
    // Hands the arrays over, for a caller that reuses their storage; the
    // object is left without events.
    std::vector<std::vector<uint32_t>> TakePacketData();
    bool Internal() const { return internal_; }

    // The element type a field's tag is written with where the input stored
    // the field in another width than the packet-field tables give: values
    // go out in the width they came in. Unset for every field at first.
    void StoredAs(PacketFieldName name, FieldType type) { storedAs_.at(static_cast<size_t>(name)) = type; }
    std::optional<FieldType> StoredAs(PacketFieldName name) const
    {
        return storedAs_.at(static_cast<size_t>(name));
    }

protected:
    std::vector<std::vector<uint32_t>> packetData_;
    size_t numEvents_ = 0;
    bool internal_ = false;
    std::array<std::optional<FieldType>, PacketFieldName::count> storedAs_{};
};

}  // namespace Zelvor::Primary
