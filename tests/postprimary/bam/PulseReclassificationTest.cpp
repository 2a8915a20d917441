/*
 * Checks the two steps that rewrite event data after pulse calling: UpdateIPDs, which turns bases
 * into plain pulses by their insert states, and ComputeAdditionalData, which derives start frames
 * and pre-pulse frames. Small hand-made events go in, and the accessors, the packet fields and
 * sometimes the exported tags are compared afterwards, since these views must agree. The refused
 * inputs matter as much as the accepted ones. After a refused UpdateIPDs, the tests look at the
 * events again to see that nothing was half changed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "postprimary/bam/EventData.h"
#include "tests/postprimary/bam/EventDataFixture.h"
#include "tests/support/ErrorOf.h"

using namespace Zelvor::Primary;
using namespace Zelvor::Primary::Postprimary;
using Zelvor::Test::Chars;
using Zelvor::Test::ErrorOf;
using Zelvor::Test::MakeEventData;
using P = PacketFieldName;

namespace {

// Short names keep the state lists below readable as one word per event.
constexpr InsertState base = InsertState::BASE;
constexpr InsertState excluded = InsertState::EXCLUDED_1;

}  // namespace

TEST(UpdateIPDs, DemotedBasesPassTheirTimeToTheNextBase)
{
    // b0 stays, x1 demoted, p2 a pulse, x3 demoted, b4 stays.
    EventData events = MakeEventData({{P::READOUT, Chars("ACgTA")},
                                      {P::IS_BASE, {1, 1, 0, 1, 1}},
                                      {P::IPD_LL, {10, 5, 3, 8, 2}},
                                      {P::PW_LL, {4, 6, 1, 7, 9}}},
                                     std::vector<InsertState>(5, base));
    // A base's IPD runs from the end of the previous base, a pulse's from the end of the previous
    // pulse. b4 now follows b0, so its IPD gains both demoted bases: 5 + 6 + 8 + 7 + 2 = 28. p2
    // adds nothing, as it lies inside the 8 frames of x3. As a pulse, x3 counts from the end of p2
    // instead: 8 - (3 + 1) = 4.
    events.UpdateIPDs({base, excluded, excluded, InsertState::EXCLUDED_3, base});

    EXPECT_EQ(events.Ipds(), (std::vector<uint32_t>{10, 5, 3, 4, 28}));
    EXPECT_EQ(events.IsBase(), (std::vector<bool>{true, false, false, false, true}));
    // The flags exist both as a vector of bools and as a packet field, and an update has to change
    // the two together.
    EXPECT_EQ(events.PacketData(P::IS_BASE), (std::vector<uint32_t>{1, 0, 0, 0, 1}));
    EXPECT_EQ(events.PacketData(P::IPD_LL), (std::vector<uint32_t>{10, 5, 3, 4, 28}));
    EXPECT_EQ(events.PacketData(P::PW_LL), (std::vector<uint32_t>{4, 6, 1, 7, 9}));
    // The export sees the reclassified events.
    EXPECT_EQ(events.AvailableTagData(0, 5).at(0).second.ToUInt16Array(), (std::vector<uint16_t>{10, 28}));
}

TEST(UpdateIPDs, BaseLevelDataKeepsCodesAfterwards)
{
    EventData events =
        MakeEventData({{P::READOUT, Chars("ACG")}, {P::IPD_V1, {65, 10, 200}}, {P::PW_V1, {3, 64, 65}}});
    // Before the update the accessor gives decoded frames: code 65 is 66 frames and 200 is 512,
    // while codes below 64 stand for themselves. Afterwards it gives the codes, so callers must
    // not decode or compare values across the update without regard to this.
    ASSERT_EQ(events.Ipds(), (std::vector<uint32_t>{66, 10, 512}));
    events.UpdateIPDs({base, base, base});
    EXPECT_EQ(events.IsBase(), std::vector<bool>(3, true));
    EXPECT_EQ(events.Ipds(), (std::vector<uint32_t>{65, 10, 200}));
    EXPECT_EQ(events.PulseWidths(), (std::vector<uint32_t>{3, 64, 65}));
    EXPECT_EQ(events.PacketData(P::IPD_V1), (std::vector<uint32_t>{65, 10, 200}));
    // The input had no IS_BASE field; the update adds one.
    EXPECT_EQ(events.PacketData(P::IS_BASE), (std::vector<uint32_t>{1, 1, 1}));
}

TEST(UpdateIPDs, RefusesToPromoteAPulseOrToMisreadTheStates)
{
    EventData events = MakeEventData(
        {{P::READOUT, Chars("Ac")}, {P::IS_BASE, {1, 0}}, {P::IPD_LL, {1, 2}}, {P::PW_LL, {3, 4}}},
        {base, excluded});
    // States can only take events out of the bases. The second event is already a pulse, so
    // calling it a base is an error, and the flags must still be 1, 0 afterwards.
    EXPECT_NE(ErrorOf([&] {
                  events.UpdateIPDs({base, base});
              }).find("Attempting to promote pulse to base!"),
              std::string::npos);
    EXPECT_EQ(events.PacketData(P::IS_BASE), (std::vector<uint32_t>{1, 0}));

    // One state for two events. The message lists the lengths it compared, and the leading 1 is
    // the short list.
    const std::string shortStates = ErrorOf([&] { events.UpdateIPDs({base}); });
    EXPECT_NE(shortStates.find("one entry per event: 1, 2, 2 for 2 events"), std::string::npos)
        << shortStates;
}

// Pulse widths are read only for events that leave the bases; data without
// them can still keep every base, and is refused, untouched, otherwise.
TEST(UpdateIPDs, NeedsOnlyTheArraysItsWalkReads)
{
    struct Case
    {
        const char* name;
        Zelvor::Test::Fields fields;
        std::vector<InsertState> states;
        bool refused;
    };
    // IPDs are needed even if every base stays, as the last case shows. Widths are needed only
    // once a base is demoted, because its width passes to the next base.
    const std::vector<Case> cases = {
        {"base level, no widths, all kept", {{P::READOUT, Chars("AC")}, {P::IPD_V1, {65, 200}}}, {base, base}, false},
        {"pulse level, no widths, all kept",
         {{P::READOUT, Chars("AC")}, {P::IS_BASE, {1, 1}}, {P::IPD_LL, {7, 9}}},
         {base, base},
         false},
        {"base level, no widths, one demoted",
         {{P::READOUT, Chars("AC")}, {P::IPD_V1, {65, 200}}},
         {base, excluded},
         true},
        {"pulse level, no widths, one demoted",
         {{P::READOUT, Chars("AC")}, {P::IS_BASE, {1, 1}}, {P::IPD_LL, {7, 9}}},
         {excluded, base},
         true},
        {"base level, no IPDs, all kept", {{P::READOUT, Chars("AC")}, {P::PW_V1, {3, 4}}}, {base, base}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EventData events = MakeEventData(c.fields, std::vector<InsertState>(2, base));
        // Taken as copies before the call, so that a refused update can be compared with the
        // earlier values.
        const auto ipds = events.Ipds();
        const auto widths = events.PulseWidths();
        const std::string error = ErrorOf([&] { events.UpdateIPDs(c.states); });
        if (c.refused) {
            EXPECT_NE(error.find("must have one entry per event"), std::string::npos) << error;
            EXPECT_EQ(events.Ipds(), ipds);
            EXPECT_EQ(events.PulseWidths(), widths);
            EXPECT_EQ(events.IsBase(), std::vector<bool>(2, true));
        } else {
            EXPECT_EQ(error, "no error");
            EXPECT_EQ(events.IsBase(), std::vector<bool>(2, true));
            // Accepting data without widths must not invent any.
            EXPECT_TRUE(events.PulseWidths().empty());
        }
    }
}

TEST(ComputeAdditionalData, DerivesStartFramesAndPrePulseFrames)
{
    EventData events = MakeEventData(
        {{P::READOUT, Chars("cA")}, {P::IS_BASE, {0, 1}}, {P::IPD_LL, {3, 9}}, {P::PW_LL, {2, 4}}},
        {excluded, base});
    // The pulse starts at frame 3 and is 2 wide, so it ends at 5. The base's IPD counts from the
    // last base, here from the beginning, which puts its start at 9 and leaves 9 - 5 = 4 pre-pulse
    // frames. Pulse call widths repeat the widths, and the IPDs stay as they were.
    events.ComputeAdditionalData();
    EXPECT_EQ(events.PacketData(P::PD_LL), (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(events.PacketData(P::START_FRAME), (std::vector<uint32_t>{3, 9}));
    EXPECT_EQ(events.PacketData(P::PX_LL), (std::vector<uint32_t>{2, 4}));
    EXPECT_EQ(events.Ipds(), (std::vector<uint32_t>{3, 9}));
    // The new pulse fields reach the export.
    EXPECT_EQ(events.AvailableTagData(0, 2).size(), 5u);
}

TEST(ComputeAdditionalData, RejectsABaseThatStartsBeforeThePulsesAheadOfIt)
{
    EventData events = MakeEventData(
        {{P::READOUT, Chars("cA")}, {P::IS_BASE, {0, 1}}, {P::IPD_LL, {3, 4}}, {P::PW_LL, {2, 4}}},
        {excluded, base});
    const std::string error = ErrorOf([&] { events.ComputeAdditionalData(); });
    // With an IPD of 4 the base would start at frame 4, before the pulse ends at 5. The pre-pulse
    // gap would be negative, so both frames are reported.
    EXPECT_NE(error.find("\"ASONAS 5 4\""), std::string::npos) << error;
    EXPECT_NE(error.find("ComputeAdditionalData"), std::string::npos) << error;

    // Ends, and thus gaps, cannot be computed without widths.
    EventData withoutWidths = MakeEventData({{P::READOUT, Chars("A")}, {P::IPD_LL, {1}}}, {base});
    EXPECT_THROW(withoutWidths.ComputeAdditionalData(), std::runtime_error);
}
