/*
 * Checks the path from raw packet arrays to finished EventData: the codec that squeezes frame
 * counts into 8-bit codes, RawEventData, which checks field lengths and tells pulse-level from
 * base-level data, and EventData, which derives bases, index maps, durations and the exclusion
 * mask. Most tests go through MakeEventData and compare the derived arrays with values worked out
 * by hand. The last one runs a chain of ZMWs through a single set of buffers and compares each
 * with the same ZMW built in fresh memory.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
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
        // 451 lies between 448 and 456, nearer the first, and gives code 192; 452 is half-way and
        // gives 193.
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
    // Each block of 64 codes starts where the last one's steps end: code 127 is 64 + 63 * 2 = 190,
    // code 191 is 192 + 63 * 4 = 444 and code 255 is 448 + 63 * 8 = 952. A round trip can
    // therefore change a count: 65 frames become code 65, which decodes to 66.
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
    // IPD_LL alone makes the data pulse-level and sets the number of events. RawEventData accepts
    // events without calls; EventData refuses them.
    pulses[P::IPD_LL] = {1, 2};
    const RawEventData internal{std::move(pulses)};
    EXPECT_TRUE(internal.Internal());
    EXPECT_EQ(internal.NumEvents(), 2u);

    const RawEventData none{std::vector<std::vector<uint32_t>>(P::count)};
    EXPECT_EQ(none.NumEvents(), 0u);

    // A short list of fields gets the missing ones as absent fields.
    const RawEventData shortList{std::vector<std::vector<uint32_t>>{Chars("AC")}};
    // The list is padded to its full 36 fields, so looking up a field that was not given finds an
    // empty array.
    EXPECT_EQ(shortList.PacketData().size(), 36u);
    EXPECT_TRUE(shortList.PacketData(P::PKMID2_LL).empty());
}

TEST(RawEventData, RejectsAFieldOfAnotherLength)
{
    std::vector<std::vector<uint32_t>> packets(P::count);
    packets[P::READOUT] = Chars("ACGT");
    // Empty fields count as absent and pass the length check; a filled field must have one value
    // per event.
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
    // Both maps have one entry per base plus a closing entry equal to the number of events. For
    // "aCgT" the bases are pulses 1 and 3, which gives {1, 3, 4}. The leftmost map starts each
    // base just after the previous base's pulse, so T starts at 2, taking in the g before it: {0,
    // 2, 4}. With no bases, just the closing entry is left.
    for (const Case& c : std::vector<Case>{
             {"aCgT", {0, 1, 0, 1}, "CT", {1, 3, 4}, {0, 2, 4}},
             {"ACg", {1, 1, 0}, "AC", {0, 1, 3}, {0, 1, 3}},
             {"acg", {0, 0, 0}, "", {3}, {3}},
         }) {
        // The states are EXCLUDED_1 even for the bases: what counts as a base comes from IS_BASE,
        // not from the insert states.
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
    // No IS_BASE is given; at base level each event is taken as a base, so both maps simply count
    // up to the closing 5.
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
    // Frame counts and codes are both present, and the counts win: decoding IPD_V1 would give 1
    // for both events. 70000 also stays whole, since the cap to 16 bits belongs to the tag export.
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
    // Even without events the maps keep their closing entry, here 0, so code reading the entry
    // after the last base still finds one.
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
    // The T is a base marked EXCLUDED_1 and stays false: the mask follows EXCLUDED_2 alone.
    EXPECT_EQ(events.Exclusion2Mask(), (std::vector<bool>{false, true, true, false}));
}

TEST(EventData, RejectsEventsWithoutCalls)
{
    const std::string error = ErrorOf([] { MakeEventData({{P::OVERALL_QV, Chars("++")}}); });
    EXPECT_NE(error.find("Event data holds 2 events but 0 calls"), std::string::npos) << error;
}

TEST(EventData, BuiltInTheArraysOfEarlierZmwsAsIfNew)
{
    // Each ZMW is built in the arrays the one before it hands back, longer
    // and shorter ones, pulse- and base-level in turn, and must come out as
    // the same ZMW built in fresh memory. Lengths around blocks of eight.
    const auto baseLevel = [](const size_t n) {
        std::vector<uint32_t> calls(n);
        std::vector<uint32_t> codes(n);
        for (size_t i = 0; i < n; ++i) {
            calls[i] = static_cast<uint32_t>("ACGT"[i % 4]);
            // The codes run 0, 37, 74, 111, 148, 185, 222, so seven events already reach all four
            // step sizes of the codec.
            codes[i] = static_cast<uint32_t>(i * 37 % 256);
        }
        return Zelvor::Test::Fields{{P::READOUT, calls}, {P::IPD_V1, codes}, {P::PW_V1, codes}};
    };
    const auto pulseLevel = [](const size_t n) {
        std::vector<uint32_t> calls(n);
        std::vector<uint32_t> isBase(n);
        std::vector<uint32_t> frames(n);
        for (size_t i = 0; i < n; ++i) {
            // Events 1, 4, 7 and so on are not bases, which leaves gaps in the maps and both odd
            // and even indexes for the two exclusion states below.
            isBase[i] = i % 3 != 1 ? 1 : 0;
            calls[i] = static_cast<uint32_t>(isBase[i] != 0 ? 'G' : 'c');
            frames[i] = static_cast<uint32_t>(i * 5 + 1);
        }
        return Zelvor::Test::Fields{
            {P::READOUT, calls}, {P::IS_BASE, isBase}, {P::IPD_LL, frames}, {P::PW_LL, frames}};
    };
    // The order matters: 25 to 7 shrinks the arrays, 7 to 17 grows them and changes level, and the
    // empty ZMW comes between two filled ones. Values left over from an earlier ZMW would show up
    // in the comparison.
    const std::vector<Zelvor::Test::Fields> zmws{baseLevel(25), baseLevel(7), pulseLevel(17), baseLevel(16),
                                                 pulseLevel(3), baseLevel(0), baseLevel(9)};

    EventBuffers buffers;
    for (size_t z = 0; z < zmws.size(); ++z) {
        SCOPED_TRACE("ZMW " + std::to_string(z));
        std::vector<std::vector<uint32_t>> packets = std::move(buffers.packetData);
        // Empties the fields of the ZMW before. Otherwise the IPD_LL of a pulse-level ZMW would
        // make the base-level one after it look pulse-level.
        packets.assign(P::count, {});
        for (const auto& [field, values] : zmws[z]) packets[field] = values;
        RawEventData raw{std::move(packets)};
        // Read here because raw is moved into tob below.
        const size_t n = raw.NumEvents();
        std::vector<InsertState> states(n, InsertState::BASE);
        if (raw.Internal()) {
            for (size_t i = 0; i < n; ++i) {
                if (zmws[z].at(P::IS_BASE)[i] == 0)
                    states[i] = i % 2 == 0 ? InsertState::EXCLUDED_2 : InsertState::EXCLUDED_1;
            }
        }
        // The same buffers serve both stages, first TobEventData and then EventData.
        TobEventData tob{std::move(raw), buffers};
        EventData reused{0,      z, false, EventDataParent{std::move(tob)}, std::vector<InsertState>(states),
                         buffers};
        // Built from the same fields and a copy of the same states, but without buffers, as the
        // reference.
        const EventData fresh = MakeEventData(zmws[z], states, z);

        EXPECT_EQ(reused.NumBases(), fresh.NumBases());
        EXPECT_EQ(reused.BaseCalls(), fresh.BaseCalls());
        EXPECT_EQ(reused.BaseToPulseIndex(), fresh.BaseToPulseIndex());
        EXPECT_EQ(reused.BaseToLeftmostPulseIndex(), fresh.BaseToLeftmostPulseIndex());
        EXPECT_EQ(reused.IsBase(), fresh.IsBase());
        EXPECT_EQ(reused.Ipds(), fresh.Ipds());
        EXPECT_EQ(reused.PulseWidths(), fresh.PulseWidths());
        EXPECT_EQ(reused.Exclusion2Mask(), fresh.Exclusion2Mask());
        EXPECT_EQ(reused.InsertStates(), fresh.InsertStates());
        EXPECT_EQ(reused.PacketData(), fresh.PacketData());
        // Must follow the comparisons, because handing back the arrays leaves reused with no
        // events or bases. The next ZMW is built in what is returned here.
        buffers = reused.TakeBuffers();
        EXPECT_EQ(reused.NumEvents(), 0u);
        EXPECT_EQ(reused.NumBases(), 0u);
    }
}
