#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "postprimary/bam/Codec.h"
#include "postprimary/bam/EventData.h"
#include "tests/postprimary/bam/EventDataFixture.h"
#include "tests/support/ErrorOf.h"

using namespace Zelvor::Primary;
using namespace Zelvor::Primary::Postprimary;
using Zelvor::Test::Chars;
using Zelvor::Test::ErrorOf;
using Zelvor::Test::MakeEventData;
using P = PacketFieldName;

TEST(Codec, MapsFrameCountsToTheNearestCode)
{
    const Codec codec;
    struct Case
    {
        uint32_t frames;
        uint8_t code;
    };
    // Exact below 64, then steps of 2, 4 and 8; half-way counts go up;
    // anything past 952 is the last code, however far past (no wrapping at
    // 16 bits).
    for (const Case& c : std::vector<Case>{{0, 0},
                                           {63, 63},
                                           {64, 64},
                                           {65, 65},
                                           {190, 127},
                                           {191, 128},
                                           {451, 192},
                                           {452, 193},
                                           {952, 255},
                                           {953, 255},
                                           {2000, 255},
                                           {65535, 255},
                                           {65536, 255},
                                           {65536 + 10, 255},
                                           {0xFFFFFFFFu, 255}}) {
        EXPECT_EQ(codec.FrameToCode(c.frames), c.code) << c.frames;
    }
    for (const auto& [code, frames] : std::vector<std::pair<uint8_t, uint16_t>>{
             {10, 10}, {64, 64}, {65, 66}, {127, 190}, {128, 192}, {191, 444}, {192, 448}, {255, 952}}) {
        EXPECT_EQ(codec.CodeToFrame(code), frames) << int{code};
    }
    EXPECT_EQ(Codec::maxFrame, 952);
}

TEST(RawEventData, CountsEventsAndRecognisesPulseLevelData)
{
    std::vector<std::vector<uint32_t>> packets(P::count);
    packets[P::DEL_QV] = {40, 41, 42};
    packets[P::READOUT] = Chars("ACG");
    const RawEventData bases{std::move(packets)};
    EXPECT_EQ(bases.NumEvents(), 3u);
    EXPECT_FALSE(bases.Internal());

    std::vector<std::vector<uint32_t>> pulses(P::count);
    pulses[P::IPD_LL] = {1, 2};
    const RawEventData internal{std::move(pulses)};
    EXPECT_TRUE(internal.Internal());
    EXPECT_EQ(internal.NumEvents(), 2u);

    const RawEventData none{std::vector<std::vector<uint32_t>>(P::count)};
    EXPECT_EQ(none.NumEvents(), 0u);

    // A short list of fields gets the missing ones as absent fields.
    const RawEventData shortList{std::vector<std::vector<uint32_t>>{Chars("AC")}};
    EXPECT_EQ(shortList.PacketData().size(), 36u);
    EXPECT_TRUE(shortList.PacketData(P::PKMID2_LL).empty());
}

TEST(RawEventData, RejectsAFieldOfAnotherLength)
{
    std::vector<std::vector<uint32_t>> packets(P::count);
    packets[P::READOUT] = Chars("ACGT");
    packets[P::PKMID_LL] = {1, 2, 3};
    const std::string error = ErrorOf([&] { RawEventData{std::move(packets)}; });
    EXPECT_NE(error.find("Packet field PKMID_LL holds 3 values for 4 events"), std::string::npos) << error;
}

TEST(EventData, PulseLevelDataMapsBasesToTheirPulses)
{
    struct Case
    {
        std::string calls;
        std::vector<uint32_t> isBase;
        std::string bases;
        std::vector<size_t> toPulse;
        std::vector<size_t> toLeftmost;
    };
    for (const Case& c : std::vector<Case>{
             {"aCgT", {0, 1, 0, 1}, "CT", {1, 3, 4}, {0, 2, 4}},
             {"ACg", {1, 1, 0}, "AC", {0, 1, 3}, {0, 1, 3}},
             {"acg", {0, 0, 0}, "", {3}, {3}},
         }) {
        const EventData events =
            MakeEventData({{P::READOUT, Chars(c.calls)},
                           {P::IS_BASE, c.isBase},
                           {P::IPD_LL, std::vector<uint32_t>(c.calls.size(), 5)}},
                          std::vector<InsertState>(c.calls.size(), InsertState::EXCLUDED_1));
        SCOPED_TRACE(c.calls);
        EXPECT_TRUE(events.Internal());
        EXPECT_EQ(events.NumBases(), c.bases.size());
        EXPECT_EQ(std::string(events.BaseCalls().begin(), events.BaseCalls().end()), c.bases);
        EXPECT_EQ(events.BaseToPulseIndex(), c.toPulse);
        EXPECT_EQ(events.BaseToLeftmostPulseIndex(), c.toLeftmost);
    }
}

TEST(EventData, BaseLevelDataIsAllBasesWithDecodedDurations)
{
    const EventData events = MakeEventData(
        {{P::READOUT, Chars("ACGTA")}, {P::IPD_V1, {10, 64, 65, 128, 255}}, {P::PW_V1, {1, 2, 3, 4, 300}}});
    EXPECT_FALSE(events.Internal());
    EXPECT_EQ(events.IsBase(), std::vector<bool>(5, true));
    EXPECT_EQ(events.NumBases(), 5u);
    EXPECT_EQ(events.BaseCalls(), (std::vector<uint8_t>{'A', 'C', 'G', 'T', 'A'}));
    EXPECT_EQ(events.BaseToPulseIndex(), (std::vector<size_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(events.BaseToLeftmostPulseIndex(), (std::vector<size_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(events.Ipds(), (std::vector<uint32_t>{10, 64, 66, 192, 952}));
    // Only a code's low 8 bits count: 300 is code 44.
    EXPECT_EQ(events.PulseWidths(), (std::vector<uint32_t>{1, 2, 3, 4, 44}));
    // The packet arrays keep the codes for the export.
    EXPECT_EQ(events.PacketData(P::IPD_V1), (std::vector<uint32_t>{10, 64, 65, 128, 255}));
    EXPECT_EQ(events.ZmwNumber(), 4391u);
    EXPECT_EQ(events.ZmwIndex(), 0u);
}

TEST(EventData, PulseLevelDurationsAreFramesAsRecorded)
{
    const EventData events = MakeEventData({{P::READOUT, Chars("Ac")},
                                            {P::IS_BASE, {1, 0}},
                                            {P::IPD_LL, {1000, 70000}},
                                            {P::PW_LL, {3, 4}},
                                            {P::IPD_V1, {1, 1}}},
                                           {InsertState::BASE, InsertState::EXCLUDED_1});
    EXPECT_EQ(events.Ipds(), (std::vector<uint32_t>{1000, 70000}));
    EXPECT_EQ(events.PulseWidths(), (std::vector<uint32_t>{3, 4}));
}

TEST(EventData, NoEventsGiveEmptyMaps)
{
    const EventData events = MakeEventData({});
    EXPECT_EQ(events.NumEvents(), 0u);
    EXPECT_EQ(events.NumBases(), 0u);
    EXPECT_EQ(events.BaseToPulseIndex(), std::vector<size_t>{0});
    EXPECT_EQ(events.BaseToLeftmostPulseIndex(), std::vector<size_t>{0});
    EXPECT_TRUE(events.Ipds().empty());
}

TEST(EventData, KeepsInsertStatesAndMarksTheSecondExclusion)
{
    const std::vector<InsertState> states{InsertState::BASE, InsertState::EXCLUDED_2, InsertState::EXCLUDED_2,
                                          InsertState::EXCLUDED_1};
    const EventData events = MakeEventData(
        {{P::READOUT, Chars("AcgT")}, {P::IS_BASE, {1, 0, 0, 1}}, {P::IPD_LL, {1, 1, 1, 1}}}, states);
    EXPECT_EQ(events.InsertStates(), states);
    EXPECT_EQ(events.Exclusion2Mask(), (std::vector<bool>{false, true, true, false}));
}

TEST(EventData, RejectsEventsWithoutCalls)
{
    const std::string error = ErrorOf([] { MakeEventData({{P::OVERALL_QV, Chars("++")}}); });
    EXPECT_NE(error.find("Event data holds 2 events but 0 calls"), std::string::npos) << error;
}
