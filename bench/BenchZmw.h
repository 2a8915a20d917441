/*
 * Supplies one fixed synthetic read together with what is needed to cut it into subreads.
 * PulseRead fills the per-pulse arrays, Labels places the adapters in base coordinates, and
 * Productive marks the read as usable; Labelling holds all three beside the labeler and feeds them
 * to it in Cut. The inputs are built when a Labelling is constructed, so a benchmark that creates
 * it before its loop times only the cutting.
 */
#pragma once

// One ZMW as the workers see it, for the labelling and writing benchmarks: a
// pulse-level read of 40,000 bases (pulses 10% more than bases, every
// per-base and per-pulse field present) with 19 adapters between 20
// subreads of about 2,000 bases, and a labeller in subread mode.

#include <cstdint>
#include <memory>
#include <vector>

#include "postprimary/application/RuntimeMetaData.h"
#include "postprimary/application/UserParameters.h"
#include "postprimary/bam/EventData.h"
#include "postprimary/bam/ProductivityInfo.h"
#include "postprimary/labelling/ControlMetrics.h"
#include "postprimary/labelling/RegionLabels.h"
#include "postprimary/labelling/SubreadLabeler.h"

namespace Zelvor::Bench {

using namespace Zelvor::Primary;
using namespace Zelvor::Primary::Postprimary;

constexpr size_t numBases = 40000;
constexpr size_t numPulses = numBases + numBases / 10;
constexpr int32_t numSubreads = 20;
constexpr int32_t adapterLength = 45;

inline EventData PulseRead()
{
    std::vector<std::vector<uint32_t>> packets(PacketFieldName::count);
    for (size_t p = 0; p < numPulses; ++p) {
        // One pulse in 11 is not a base: 44000 pulses make 4000 groups of 11 with 10 bases each,
        // which gives exactly numBases. Changing the ratio in numPulses means changing this rule
        // too.
        const bool isBase = p % 11 != 10;
        packets[PacketFieldName::READOUT].push_back(isBase ? "ACGT"[(p * 7) % 4] : 'A');
        packets[PacketFieldName::IS_BASE].push_back(isBase ? 1 : 0);
    }
    for (const auto field : {PacketFieldName::OVERALL_QV, PacketFieldName::DEL_QV, PacketFieldName::INS_QV,
                             PacketFieldName::MRG_QV, PacketFieldName::SUB_QV, PacketFieldName::LAB_QV,
                             PacketFieldName::ALT_QV, PacketFieldName::PULSE_MRG_QV}) {
        packets[field].assign(numPulses, '+');
    }
    for (const auto field : {PacketFieldName::DEL_TAG, PacketFieldName::SUB_TAG, PacketFieldName::ALT_LABEL})
        packets[field].assign(numPulses, 'N');
    for (const auto field :
         {PacketFieldName::IPD_LL, PacketFieldName::PW_LL, PacketFieldName::PX_LL, PacketFieldName::PD_LL,
          PacketFieldName::PKMEAN_LL, PacketFieldName::PKMID_LL, PacketFieldName::START_FRAME,
          PacketFieldName::PKMEAN2_LL, PacketFieldName::PKMID2_LL}) {
        auto& values = packets[field];
        // Values run from 1 to 700 and then start over, so none of these fields holds a zero.
        for (size_t p = 0; p < numPulses; ++p) values.push_back(static_cast<uint32_t>(p % 700 + 1));
    }
    std::vector<InsertState> states;
    // Follows the same p % 11 rule as IS_BASE above, so that both mark the same pulses as bases.
    for (size_t p = 0; p < numPulses; ++p)
        states.push_back(p % 11 != 10 ? InsertState::BASE : InsertState::EXCLUDED_1);
    EventDataParent parent{RawEventData{std::move(packets)}};
    return EventData{0, 42, false, std::move(parent), std::move(states)};
}

inline RegionLabels Labels()
{
    RegionLabels labels;
    const auto subreadLength = static_cast<int32_t>(numBases) / numSubreads - adapterLength;
    for (int32_t s = 1; s < numSubreads; ++s) {
        // A subread and the adapter after it fill 2000 bases: with subreadLength 1955, s = 1 puts
        // the adapter at 1955 to 2000 and s = 19 at 37955 to 38000. The last subread has no
        // adapter behind it and so keeps all 2000 bases.
        const int32_t begin = s * (subreadLength + adapterLength) - adapterLength;
        RegionLabel adapter{begin, begin + adapterLength, 1.0, 0, RegionLabelType::ADAPTER};
        adapter.accuracy = 0.9F;
        adapter.flankScore = 80;
        labels.adapters.push_back(adapter);
    }
    labels.hqRegion = RegionLabel{0, static_cast<int32_t>(numBases), 42.0, -1, RegionLabelType::HQREGION};
    return labels;
}

inline ProductivityInfo Productive()
{
    ProductivityInfo info;
    info.isSequencing = true;
    info.productivity = ProductivityClass::P1;
    info.readAccuracy = 0.9F;
    // snr needs a value before the four channels can be written through the arrow.
    info.snr = AnalogMetricData<float>{};
    info.snr->A = 10.0F;
    info.snr->C = 11.0F;
    info.snr->T = 12.0F;
    info.snr->G = 13.0F;
    return info;
}

// Everything SubreadLabeler needs, in subread mode, movie "m1".
struct Labelling
{
    // The member initialisers below run before this body, so user and rmd already exist here;
    // their settings are filled in before the labeler receives them.
    Labelling()
    {
        user->polymeraseReadMode = false;
        user->minSubreadLength = 50;
        rmd->movieName = "m1";
        labeler = std::make_unique<SubreadLabeler>(user, rmd);
    }

    std::vector<ResultPacket> Cut() const
    {
        return labeler->ReadToResultPacket(info, events, labels, 0.0, control);
    }

    std::shared_ptr<UserParameters> user = std::make_shared<UserParameters>(0, nullptr);
    std::shared_ptr<RuntimeMetaData> rmd = std::make_shared<RuntimeMetaData>();
    std::unique_ptr<SubreadLabeler> labeler;
    EventData events = PulseRead();
    RegionLabels labels = Labels();
    ProductivityInfo info = Productive();
    ControlMetrics control{};
};

}  // namespace Zelvor::Bench
