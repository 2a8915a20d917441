/*
 * Turns bases into excluded pulses and converts between two ways of measuring a gap: from the
 * previous base or from the event just before. UpdateIPDs edits the inherited isBase_, ipd_ and
 * pw_ in place, then copies them into packetData_; ComputeAdditionalData reads the same arrays and
 * adds further packet fields. The latter counts in frames, so it needs durations that UpdateIPDs
 * has not turned into codes.
 */
#include "postprimary/bam/EventDataParent.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "common/api/BackTrace.h"
#include "common/api/ZVExceptionEx.h"

namespace Zelvor::Primary::Postprimary {

namespace {

constexpr const char* sourceFile = "postprimary/bam/EventDataParent";

}  // namespace

void EventDataParent::UpdateIPDs(const std::vector<InsertState>& states)
{
    // The walk below indexes the states, base flags and IPDs of every event,
    // but the pulse widths only of events that do not stay bases: data
    // without widths can still keep all its bases.
    const bool readsWidths = std::any_of(states.begin(), states.end(),
                                         [](const InsertState state) { return state != InsertState::BASE; });
    if (states.size() != numEvents_ || isBase_.size() != numEvents_ || ipd_.size() != numEvents_ ||
        (readsWidths && pw_.size() != numEvents_)) {
        throw ZVExceptionEx<std::runtime_error>(
            "Insert states, IPDs and pulse widths must have one entry per event: " +
                std::to_string(states.size()) + ", " + std::to_string(ipd_.size()) + ", " +
                std::to_string(pw_.size()) + " for " + std::to_string(numEvents_) + " events",
            sourceFile, __LINE__, "UpdateIPDs", GetBackTrace(5));
    }

    // Both totals start at the end of the last kept base: carry runs to the end of the last
    // demoted base, pulseTime to the end of the latest event.
    uint32_t carry = 0;
    uint32_t pulseTime = 0;
    for (size_t m = 0; m < states.size(); ++m) {
        const bool keep = states[m] == InsertState::BASE;
        if (keep && isBase_[m]) {
            // The stored IPD starts at the end of the preceding original base; adding carry moves
            // that start back to the last base still kept.
            ipd_[m] += carry;
            carry = 0;
            pulseTime = 0;
        } else if (keep) {
            throw ZVExceptionEx<std::runtime_error>("Attempting to promote pulse to base!", sourceFile,
                                                    __LINE__, "UpdateIPDs", GetBackTrace(5));
        } else if (!isBase_[m]) {
            pulseTime += ipd_[m] + pw_[m];
        } else {
            // A demoted base keeps only the frames since the event before it.
            ipd_[m] += carry - pulseTime;
            // After a pulse of IPD 3 and width 2, a demoted base of IPD 9 and width 4 gets IPD 9 +
            // 0 - 5 = 4 and both totals reach 13; a kept base of IPD 6 behind it becomes 19.
            pulseTime += ipd_[m] + pw_[m];
            carry = pulseTime;
        }
    }

    for (size_t m = 0; m < states.size(); ++m) {
        if (states[m] != InsertState::BASE) isBase_[m] = false;
    }
    auto& isBase = packetData_[PacketFieldName::IS_BASE];
    isBase.resize(numEvents_);
    for (size_t m = 0; m < numEvents_; ++m) isBase[m] = isBase_[m] ? 1 : 0;

    // The durations go back in the form the data holds them: frame counts,
    // or the codes of data that came as CodecV1 codes (base-level data
    // without either takes codes).
    const bool codes = !packetData_[PacketFieldName::IPD_V1].empty() ||
                       (!internal_ && packetData_[PacketFieldName::IPD_LL].empty());
    if (!codes) {
        packetData_[PacketFieldName::IPD_LL] = ipd_;
        packetData_[PacketFieldName::PW_LL] = pw_;
    } else {
        for (auto& ipd : ipd_) ipd = codec_.FrameToCode(ipd);
        for (auto& pw : pw_) pw = codec_.FrameToCode(pw);
        packetData_[PacketFieldName::IPD_V1] = ipd_;
        packetData_[PacketFieldName::PW_V1] = pw_;
    }
}

void EventDataParent::ComputeAdditionalData()
{
    // There may be more flags than durations, so events without any durations pass and get empty
    // fields.
    if (pw_.size() != ipd_.size() || isBase_.size() < ipd_.size()) {
        throw ZVExceptionEx<std::runtime_error>(
            "IPDs and pulse widths must have one entry per event: " + std::to_string(ipd_.size()) + ", " +
                std::to_string(pw_.size()) + " for " + std::to_string(isBase_.size()) + " events",
            sourceFile, __LINE__, "ComputeAdditionalData", GetBackTrace(5));
    }

    packetData_[PacketFieldName::PX_LL] = pw_;
    auto& startFrame = packetData_[PacketFieldName::START_FRAME];
    auto& preFrames = packetData_[PacketFieldName::PD_LL];
    startFrame.resize(ipd_.size());
    preFrames.resize(ipd_.size());

    // excluded sums the pulses since the last base; frame is the end of the previous event. After
    // a base ending at 5, a pulse of IPD 3 and width 2 starts at 8 and ends at 10; a base of IPD 9
    // then has a gap of 9 - 5 = 4 and starts at 14.
    uint32_t excluded = 0;
    uint32_t frame = 0;
    for (size_t u = 0; u < ipd_.size(); ++u) {
        uint32_t v = ipd_[u];
        if (isBase_[u]) {
            // The subtraction below is unsigned and would wrap to a huge gap.
            if (v < excluded) {
                throw ZVExceptionEx<std::runtime_error>(
                    "ASONAS " + std::to_string(excluded) + " " + std::to_string(v), sourceFile, __LINE__,
                    "ComputeAdditionalData", GetBackTrace(5));
            }
            v -= excluded;
            excluded = 0;
        } else {
            excluded += ipd_[u] + pw_[u];
        }
        preFrames[u] = v;
        startFrame[u] = frame + v;
        frame += v + pw_[u];
    }
}

}  // namespace Zelvor::Primary::Postprimary
