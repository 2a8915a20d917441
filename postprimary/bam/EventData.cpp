#include "postprimary/bam/EventData.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "common/api/BackTrace.h"
#include "common/api/ZVExceptionEx.h"

namespace Zelvor::Primary::Postprimary {

namespace {

// The low byte of each value. Eight at a time with nothing shared between
// them, which the compiler makes vector instructions of.
void LowBytes(const uint32_t* __restrict in, uint8_t* __restrict out, const size_t count)
{
    constexpr size_t block = 8;
    size_t i = 0;
    for (; i + block <= count; i += block)
        for (size_t lane = 0; lane < block; ++lane) out[i + lane] = static_cast<uint8_t>(in[i + lane]);
    for (; i < count; ++i) out[i] = static_cast<uint8_t>(in[i]);
}

// 0, 1, 2, ... into both maps, in blocks like LowBytes.
void CountUp(size_t* __restrict first, size_t* __restrict second, const size_t count)
{
    constexpr size_t block = 8;
    size_t i = 0;
    for (; i + block <= count; i += block) {
        for (size_t lane = 0; lane < block; ++lane) {
            first[i + lane] = i + lane;
            second[i + lane] = i + lane;
        }
    }
    for (; i < count; ++i) {
        first[i] = i;
        second[i] = i;
    }
}

}  // namespace

EventData::EventData(size_t zmwIndex, size_t zmwNumber, bool flag, EventDataParent&& parent,
                     std::vector<InsertState>&& states)
    : EventData{zmwIndex, zmwNumber, flag, std::move(parent), std::move(states), NoStorage(EventBuffers{})}
{
}

EventData::EventData(size_t zmwIndex, size_t zmwNumber, bool flag, EventDataParent&& parent,
                     std::vector<InsertState>&& states, EventBuffers& buffers)
    : EventDataParent{std::move(parent)},
      flag_{flag},
      zmwIndex_{static_cast<uint32_t>(zmwIndex)},
      zmwNumber_{static_cast<uint32_t>(zmwNumber)},
      baseCalls_{std::move(buffers.baseCalls)},
      baseToLeftmostPulseIndex_{std::move(buffers.baseToLeftmostPulseIndex)},
      baseToPulseIndex_{std::move(buffers.baseToPulseIndex)},
      exclusion2Mask_{std::move(buffers.exclusion2Mask)},
      insertStates_{std::move(states)}
{
    const auto& calls = packetData_[PacketFieldName::READOUT];
    if (calls.size() != numEvents_) {
        throw ZVExceptionEx<std::runtime_error>("Event data holds " + std::to_string(numEvents_) +
                                                    " events but " + std::to_string(calls.size()) + " calls",
                                                "postprimary/bam/EventData", __LINE__, "EventData",
                                                GetBackTrace(5));
    }

    // Only the excluded events' bits are set: growing the mask by push_back,
    // a bit at a time, cost more than the rest of the constructor. Base-level
    // data has no excluded events at all.
    exclusion2Mask_.assign(insertStates_.size(), false);
    if (std::find(insertStates_.begin(), insertStates_.end(), InsertState::EXCLUDED_2) != insertStates_.end()) {
        for (size_t i = 0; i < insertStates_.size(); ++i) {
            if (insertStates_[i] == InsertState::EXCLUDED_2) exclusion2Mask_[i] = true;
        }
    }

    if (packetData_[PacketFieldName::IS_BASE].empty()) {
        // Every event is a base (TobEventData's rule), as in all base-level
        // data: both maps count 0, 1, 2, ... up to the number of events.
        LowBytes(calls.data(), SizedForOverwrite(baseCalls_, numEvents_), numEvents_);
        // Each map written once, not zeroed first nor copied from the other.
        CountUp(SizedForOverwrite(baseToPulseIndex_, numEvents_ + 1),
                SizedForOverwrite(baseToLeftmostPulseIndex_, numEvents_ + 1), numEvents_ + 1);
        numBases_ = numEvents_;
        return;
    }

    // One more than the events: every event may be a base, and the maps end
    // with the number of events.
    baseCalls_.clear();
    baseToPulseIndex_.clear();
    baseToLeftmostPulseIndex_.clear();
    baseCalls_.reserve(numEvents_);
    baseToPulseIndex_.reserve(numEvents_ + 1);
    baseToLeftmostPulseIndex_.reserve(numEvents_ + 1);
    size_t spanStart = 0;
    auto isBase = isBase_.cbegin();
    for (size_t i = 0; i < numEvents_; ++i, ++isBase) {
        if (!*isBase) continue;
        baseToPulseIndex_.push_back(i);
        baseToLeftmostPulseIndex_.push_back(spanStart);
        spanStart = i + 1;
        baseCalls_.push_back(static_cast<uint8_t>(calls[i]));
    }
    numBases_ = baseCalls_.size();
    baseToPulseIndex_.push_back(numEvents_);
    baseToLeftmostPulseIndex_.push_back(numEvents_);
}

EventBuffers EventData::TakeBuffers()
{
    EventBuffers buffers;
    buffers.isBase = std::move(isBase_);
    buffers.ipd = std::move(ipd_);
    buffers.pulseWidth = std::move(pw_);
    buffers.baseCalls = std::move(baseCalls_);
    buffers.baseToLeftmostPulseIndex = std::move(baseToLeftmostPulseIndex_);
    buffers.baseToPulseIndex = std::move(baseToPulseIndex_);
    buffers.exclusion2Mask = std::move(exclusion2Mask_);
    buffers.insertStates = std::move(insertStates_);
    buffers.packetData = TakePacketData();
    // Moved-from vectors are valid but unspecified: left empty on purpose.
    isBase_.clear();
    ipd_.clear();
    pw_.clear();
    baseCalls_.clear();
    baseToLeftmostPulseIndex_.clear();
    baseToPulseIndex_.clear();
    exclusion2Mask_.clear();
    insertStates_.clear();
    numBases_ = 0;
    return buffers;
}

}  // namespace Zelvor::Primary::Postprimary
