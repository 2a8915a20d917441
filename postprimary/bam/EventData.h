#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "postprimary/bam/EventDataParent.h"
#include "postprimary/bam/InsertState.h"

namespace Zelvor::Primary::Postprimary {

// One ZMW's events with its identity, its base calls and the maps from each
// base to its event. Built once per ZMW on the worker that labels it, and
// only read afterwards.
class EventData : public EventDataParent
{
public:
    // Takes the parent's arrays and the insert states (one per event) over.
    // `flag` is kept for callers that want it; nothing here reads it. Throws
    // when events exist but their calls (READOUT) do not.
    EventData(size_t zmwIndex, size_t zmwNumber, bool flag, EventDataParent&& parent,
              std::vector<InsertState>&& states);
    // The same, with the base calls, maps and mask built in the storage of
    // `buffers` (taken over).
    EventData(size_t zmwIndex, size_t zmwNumber, bool flag, EventDataParent&& parent,
              std::vector<InsertState>&& states, EventBuffers& buffers);

    bool Flag() const { return flag_; }
    uint32_t ZmwIndex() const { return zmwIndex_; }
    uint32_t ZmwNumber() const { return zmwNumber_; }
    size_t NumBases() const { return numBases_; }
    // The call letter of each base.
    const std::vector<uint8_t>& BaseCalls() const { return baseCalls_; }
    // For base k, the first event of the span that ends with base k (the
    // pulses excluded in front of it, then the base); one entry per base and
    // a last one holding the number of events.
    const std::vector<size_t>& BaseToLeftmostPulseIndex() const { return baseToLeftmostPulseIndex_; }
    // For base k, its own event; one entry per base and a last one holding
    // the number of events.
    const std::vector<size_t>& BaseToPulseIndex() const { return baseToPulseIndex_; }
    // Whether each event's insert state is EXCLUDED_2.
    const std::vector<bool>& Exclusion2Mask() const { return exclusion2Mask_; }
    const std::vector<InsertState>& InsertStates() const { return insertStates_; }

    // Hands every array over, for the next ZMW to fill; the object is left
    // without events.
    EventBuffers TakeBuffers();

private:
    bool flag_;
    uint32_t zmwIndex_;
    uint32_t zmwNumber_;
    size_t numBases_ = 0;
    std::vector<uint8_t> baseCalls_;
    std::vector<size_t> baseToLeftmostPulseIndex_;
    std::vector<size_t> baseToPulseIndex_;
    std::vector<bool> exclusion2Mask_;
    std::vector<InsertState> insertStates_;
};

}  // namespace Zelvor::Primary::Postprimary
