#pragma once

#include <vector>

#include "postprimary/bam/InsertState.h"
#include "postprimary/bam/TobEventData.h"

namespace Zelvor::Primary::Postprimary {

// Event data that can be reclassified after it was built. Both operations
// keep the packet arrays in step with the per-event arrays, so that an export
// sees the result.
//
// Durations follow one convention: a base's IPD counts the frames since the
// end of the previous base (pulses in between included), a non-base pulse's
// IPD the frames since the end of the event just before it.
class EventDataParent : public TobEventData
{
public:
    EventDataParent() = default;
    explicit EventDataParent(RawEventData&& raw) : TobEventData{std::move(raw)} {}
    explicit EventDataParent(TobEventData&& tob) : TobEventData{std::move(tob)} {}

    // Applies one insert state per event: bases given another state become
    // excluded pulses, and their time moves into the IPD of the next base
    // that stays. Data that holds CodecV1 codes (base-level data, as a
    // rule) keeps its durations as codes afterwards, like its packet arrays. Throws when a state would make a
    // pulse a base, or when the states or durations do not match the events.
    void UpdateIPDs(const std::vector<InsertState>& states);

    // Derives the pulse-level fields pulse width (PX_LL), pre-pulse frames
    // (PD_LL) and start frame (START_FRAME) from the durations. Throws when a
    // base's IPD is shorter than the pulses excluded before it.
    void ComputeAdditionalData();
};

}  // namespace Zelvor::Primary::Postprimary
