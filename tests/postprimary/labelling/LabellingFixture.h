#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/zelvor/primary/PacketFieldName.h"
#include "postprimary/bam/EventData.h"
#include "postprimary/bam/InsertState.h"
#include "postprimary/bam/ProductivityInfo.h"
#include "tests/postprimary/bam/EventDataFixture.h"

namespace Zelvor::Test {

using Primary::PacketFieldName;
using Primary::Postprimary::EventData;
using Primary::Postprimary::InsertState;
using Primary::Postprimary::ProductivityClass;
using Primary::Postprimary::ProductivityInfo;

// Base-level data of n bases with qualities and two kinetics fields; base k
// is "ACGT"[k % 4] and its quality character is '!' + k % 40.
inline EventData BaseRead(size_t n, size_t holeNumber = 4391)
{
    Fields fields;
    for (size_t k = 0; k < n; ++k) {
        fields[PacketFieldName::READOUT].push_back(static_cast<uint32_t>("ACGT"[k % 4]));
        fields[PacketFieldName::OVERALL_QV].push_back(static_cast<uint32_t>('!' + k % 40));
        fields[PacketFieldName::IPD_V1].push_back(static_cast<uint32_t>(k % 250));
        fields[PacketFieldName::PW_V1].push_back(static_cast<uint32_t>(k % 7 + 1));
    }
    return MakeEventData(fields, {}, holeNumber);
}

// Pulse-level data of n bases: in front of each base, and after the last,
// up to two excluded pulses; every field varies from event to event.
inline EventData PulseRead(size_t n, uint32_t seed, size_t holeNumber = 4391)
{
    std::mt19937 random{seed};
    Fields fields;
    std::vector<InsertState> states;
    const auto event = [&](bool isBase) {
        fields[PacketFieldName::READOUT].push_back(static_cast<uint32_t>("ACGT"[random() % 4]));
        fields[PacketFieldName::IS_BASE].push_back(isBase ? 1 : 0);
        fields[PacketFieldName::IPD_LL].push_back(static_cast<uint32_t>(random() % 100));
        fields[PacketFieldName::PW_LL].push_back(static_cast<uint32_t>(random() % 20 + 1));
        fields[PacketFieldName::PKMID_LL].push_back(static_cast<uint32_t>(random() % 1000));
        fields[PacketFieldName::OVERALL_QV].push_back(static_cast<uint32_t>('!' + random() % 40));
        fields[PacketFieldName::DEL_QV].push_back(static_cast<uint32_t>('!' + random() % 40));
        fields[PacketFieldName::SUB_TAG].push_back(static_cast<uint32_t>("ACGTN"[random() % 5]));
        states.push_back(isBase ? InsertState::BASE : static_cast<InsertState>(1 + random() % 3));
    };
    for (size_t k = 0; k <= n; ++k) {
        for (uint32_t extra = random() % 3; extra > 0; --extra) event(false);
        if (k < n) event(true);
    }
    return MakeEventData(fields, std::move(states), holeNumber);
}

// A productive ZMW with SNRs.
inline ProductivityInfo P1Info(float readAccuracy = 0.8f)
{
    ProductivityInfo info;
    info.isSequencing = true;
    info.productivity = ProductivityClass::P1;
    info.readAccuracy = readAccuracy;
    info.snr = Primary::AnalogMetricData<float>{};
    info.snr->A = 10.0f;
    info.snr->C = 11.0f;
    info.snr->T = 12.0f;
    info.snr->G = 13.0f;
    return info;
}

}  // namespace Zelvor::Test
