#include "postprimary/bam/RawEventData.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "common/api/BackTrace.h"
#include "common/api/ZVExceptionEx.h"

namespace Zelvor::Primary {

RawEventData::RawEventData(std::vector<std::vector<uint32_t>>&& packetData)
    : RawEventData{std::move(packetData), false}
{
    internal_ = !packetData_[PacketFieldName::IPD_LL].empty();
}

RawEventData::RawEventData(std::vector<std::vector<uint32_t>>&& packetData, const bool internal)
    : packetData_{std::move(packetData)}, internal_{internal}
{
    // Every reader indexes the arrays by field, so a short list gets the
    // missing fields as absent ones.
    if (packetData_.size() < static_cast<size_t>(PacketFieldName::count))
        packetData_.resize(PacketFieldName::count);

    const auto firstFilled =
        std::find_if(packetData_.begin(), packetData_.end(),
                     [](const std::vector<uint32_t>& values) { return !values.empty(); });
    numEvents_ = firstFilled == packetData_.end() ? 0 : firstFilled->size();

    // The event arrays are read by event index throughout; one of another
    // length would be read past its end.
    for (size_t field = 0; field < packetData_.size(); ++field) {
        const size_t size = packetData_[field].size();
        if (size == 0 || size == numEvents_) continue;
        const auto& names = PacketFieldName::nameMap();
        const auto name = names.find(static_cast<int>(field));
        throw ZVExceptionEx<std::runtime_error>(
            "Packet field " + (name == names.end() ? std::to_string(field) : name->second) + " holds " +
                std::to_string(size) + " values for " + std::to_string(numEvents_) + " events",
            "postprimary/bam/RawEventData", __LINE__, "RawEventData", GetBackTrace(5));
    }
}

std::vector<std::vector<uint32_t>> RawEventData::TakePacketData()
{
    numEvents_ = 0;
    internal_ = false;
    storedAs_.fill(std::nullopt);
    return std::move(packetData_);
}

}  // namespace Zelvor::Primary
