#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/zelvor/primary/PacketFieldName.h"
#include "postprimary/bam/EventData.h"
#include "postprimary/bam/InsertState.h"

namespace Zelvor::Test {

using Fields = std::map<Primary::PacketFieldName, std::vector<uint32_t>>;

// The values of a text, one per character (calls and quality characters).
inline std::vector<uint32_t> Chars(const std::string& text)
{
    return {text.begin(), text.end()};
}

// Event data built the way the run driver builds it, from the given fields.
// Base-level data (no IPD_LL field) gets one BASE state per event unless
// states are given.
inline Primary::Postprimary::EventData MakeEventData(
    const Fields& fields, std::vector<Primary::Postprimary::InsertState> states = {},
    size_t holeNumber = 4391)
{
    std::vector<std::vector<uint32_t>> packets(Primary::PacketFieldName::count);
    for (const auto& [field, values] : fields) packets[field] = values;
    Primary::Postprimary::EventDataParent parent{Primary::RawEventData{std::move(packets)}};
    if (states.empty() && !parent.Internal())
        states.assign(parent.NumEvents(), Primary::Postprimary::InsertState::BASE);
    return Primary::Postprimary::EventData{0, holeNumber, false, std::move(parent), std::move(states)};
}

}  // namespace Zelvor::Test
