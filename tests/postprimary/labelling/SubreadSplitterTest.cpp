/*
 * Checks how SubreadSplitter turns one interval of a read into a ResultPacket: name, bases,
 * qualities, staged tags and an unmapped BAM record. Most tests build a read with a fixture, cut
 * it through Cut or through a SubreadContext, and inspect the packet. Bad input takes one of three
 * paths: an interval outside the read throws, a reversed one inside it is logged and dropped, and
 * an empty one is dropped unless it is an adapter. The remaining tests cover SNRs, zero accuracy,
 * the cx flags, cutting without a record, and excluded pulses.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <htslib/sam.h>

#include "postprimary/labelling/SubreadSplitter.h"
#include "tests/common/api/logging/CapturingSink.h"
#include "tests/postprimary/labelling/LabellingFixture.h"
#include "tests/support/ErrorOf.h"

namespace Zelvor::Primary::Postprimary {
namespace {

using Test::BaseRead;
using Test::ErrorOf;
using Test::P1Info;
using Test::PulseRead;
using T = RegionLabelType;

// Joins the tag names in the map's iteration order, each followed by a space, so the expected
// strings end in a space.
std::string Names(const StagedTags& tags)
{
    std::string names;
    for (const auto& [name, tag] : tags) names += name + " ";
    return names;
}

// Goes through the overload that takes a bare begin, end and type; tests that need adapter or
// barcode flags call the SubreadContext overload directly.
ResultPacket Cut(const EventData& events, uint64_t begin, uint64_t end, T type, bool noBam = false,
                 const ProductivityInfo& info = P1Info())
{
    return SubreadSplitter::PartialReadToResultPacket(info, events, begin, end, type, noBam, "m1");
}

SubreadContext Subread(int32_t begin, int32_t end)
{
    SubreadContext context;
    context.begin = begin;
    context.end = end;
    context.type = T::INSERT;
    return context;
}

// A dropped interval comes back as a packet without name, tags or type. Length 0 alone does not
// identify it, since an adapter of length 0 still has a name and a record.
void ExpectEmpty(const ResultPacket& packet)
{
    EXPECT_EQ(packet.length, 0u);
    EXPECT_TRUE(packet.name.empty());
    EXPECT_EQ(packet.type, T::NONE);
    EXPECT_TRUE(packet.tags.empty());
    EXPECT_EQ(packet.zmwNumber, 0);
    EXPECT_EQ(packet.startIndex, 0);
}

TEST(SubreadSplitterTest, IntervalBecomesNamedUnmappedRecordWithStagedTags)
{
    const EventData events = BaseRead(1000);
    const ResultPacket packet = Cut(events, 120, 880, T::INSERT);

    EXPECT_EQ(packet.name, "m1/4391/120_880");
    EXPECT_EQ(packet.zmwNumber, 4391);
    EXPECT_EQ(packet.startIndex, 120);
    EXPECT_EQ(packet.length, 760u);
    EXPECT_EQ(packet.type, T::INSERT);
    ASSERT_EQ(packet.bases.size(), 760u);
    EXPECT_EQ(packet.bases.substr(0, 4), "ACGT");
    EXPECT_EQ(packet.qualities.size(), 760u);
    // 120 % 40 is 0, so the first quality is '!', the lowest FASTQ character.
    EXPECT_EQ(packet.qualities[0], '!' + 120 % 40);

    EXPECT_EQ(Names(packet.tags), "ip np pw qe qs rq sn zm ");
    EXPECT_EQ(packet.tags.at("zm").ToInt32(), 4391);
    EXPECT_EQ(packet.tags.at("qs").ToInt32(), 120);
    EXPECT_EQ(packet.tags.at("qe").ToInt32(), 880);
    EXPECT_EQ(packet.tags.at("np").ToInt32(), 1);
    EXPECT_EQ(packet.tags.at("rq").ToFloat(), 0.8f);
    // A, C, G, T order in the tag; the analog record holds T = 12, G = 13.
    EXPECT_EQ(packet.tags.at("sn").ToFloatArray(), (std::vector<float>{10, 11, 13, 12}));
    EXPECT_EQ(packet.tags.at("ip").ToUInt8Array().size(), 760u);
    EXPECT_EQ(packet.tags.at("ip").ToUInt8Array()[0], 120);

    const BAM::BamRecordImpl& impl = packet.record.Impl();
    EXPECT_EQ(impl.Name(), "m1/4391/120_880");
    EXPECT_EQ(impl.Sequence(), packet.bases);
    EXPECT_EQ(impl.Qualities().Fastq(), packet.qualities);
    EXPECT_TRUE(impl.CigarData().empty());
    // The tags stay staged in the packet and are not yet written to the record.
    EXPECT_TRUE(impl.Tags().empty());
    const bam1_core_t& core = impl.RawRecord()->core;
    // Flag 4 marks the record as unmapped, and the values of -1 below mean that neither the read
    // nor a mate has a place on a reference.
    EXPECT_EQ(core.flag, 4);
    EXPECT_EQ(core.tid, -1);
    EXPECT_EQ(core.mtid, -1);
    EXPECT_EQ(core.mpos, -1);
}

TEST(SubreadSplitterTest, EmptyIntervalsGiveNothingExceptAnAdapter)
{
    const EventData events = BaseRead(1000);
    for (const T type : {T::INSERT, T::LQREGION, T::BARCODE, T::FILTERED}) {
        SCOPED_TRACE(static_cast<char>(type));
        ExpectEmpty(Cut(events, 500, 500, type));
    }

    // Unlike the types above, an empty adapter keeps its name, its type and the full tag set, with
    // a record that has no sequence.
    const ResultPacket adapter = Cut(events, 500, 500, T::ADAPTER);
    EXPECT_EQ(adapter.name, "m1/4391/500_500");
    EXPECT_EQ(adapter.length, 0u);
    EXPECT_EQ(adapter.type, T::ADAPTER);
    EXPECT_EQ(Names(adapter.tags), "ip np pw qe qs rq sn zm ");
    EXPECT_EQ(adapter.record.Impl().SequenceLength(), 0);
    EXPECT_EQ(adapter.record.FullName(), "m1/4391/500_500");
}

// Both ends lie within the read, so this is not a range error: the call logs one ERROR with begin,
// end and the type letter, and returns an empty packet. The sink has to be in place before the
// call.
TEST(SubreadSplitterTest, ReversedIntervalIsLoggedAndDropped)
{
    const EventData events = BaseRead(1000);
    Zelvor::Test::CapturingSink sink;
    ExpectEmpty(Cut(events, 120, 80, T::INSERT));
    const auto records = sink->Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, Logging::LogLevel::ERROR);
    EXPECT_EQ(records[0].message, "Problem 2 120-80 I");
}

TEST(SubreadSplitterTest, IntervalOutsideTheReadIsAnErrorNamingTheZmw)
{
    const EventData events = BaseRead(1000);
    EXPECT_EQ(ErrorOf([&] { Cut(events, 900, 1001, T::INSERT); }),
              "ZMW 4391: interval [900, 1001) lies outside its read of 1000 bases");
    // Reversed as well as out of range: the range check comes first, so this throws instead of
    // being logged like a reversed interval inside the read.
    EXPECT_EQ(ErrorOf([&] { Cut(events, 1200, 900, T::ADAPTER); }),
              "ZMW 4391: interval [1200, 900) lies outside its read of 1000 bases");
    EXPECT_EQ(ErrorOf([&] {
                  // The context holds signed positions, so a negative begin reaches the check and
                  // is printed as -5.
                  SubreadSplitter::PartialReadToResultPacket(P1Info(), events, Subread(-5, 20), false, "m1");
              }),
              "ZMW 4391: interval [-5, 20) lies outside its read of 1000 bases");
    // The whole read is inside.
    EXPECT_EQ(Cut(events, 0, 1000, T::POLYMERASEREAD).length, 1000u);
}

TEST(SubreadSplitterTest, SnrTagDependsOnProductivity)
{
    const EventData events = BaseRead(100);
    // The info built below carries no SNRs. A sequencing ZMW of class P1 or P0 then fails, while a
    // sequencing P2 or a non-sequencing one gets four zeros.
    const struct
    {
        bool isSequencing;
        ProductivityClass productivity;
        bool throws;
    } cases[] = {
        {true, ProductivityClass::P2, false},
        {true, ProductivityClass::P1, true},
        {true, ProductivityClass::P0, true},
        {false, ProductivityClass::P1, false},
        {false, ProductivityClass::P0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.productivity) + (c.isSequencing ? 10 : 0));
        ProductivityInfo info;
        info.isSequencing = c.isSequencing;
        info.productivity = c.productivity;
        if (c.throws) {
            EXPECT_EQ(ErrorOf([&] { Cut(events, 0, 50, T::INSERT, false, info); }), "SNRs not available");
        } else {
            EXPECT_EQ(Cut(events, 0, 50, T::INSERT, false, info).tags.at("sn").ToFloatArray(),
                      (std::vector<float>{0, 0, 0, 0}));
        }
        // Without a record nothing asks for the SNRs.
        EXPECT_EQ(Cut(events, 0, 50, T::INSERT, true, info).length, 50u);
    }
}

// An accuracy of 0 turns an INSERT into FILTERED but leaves an LQREGION as it is.
TEST(SubreadSplitterTest, ZeroReadAccuracyFiltersSubreadsOnly)
{
    const EventData events = BaseRead(100);
    const ProductivityInfo info = P1Info(0.0f);
    EXPECT_EQ(Cut(events, 0, 50, T::INSERT, false, info).type, T::FILTERED);
    EXPECT_EQ(Cut(events, 0, 50, T::LQREGION, false, info).type, T::LQREGION);

    const ResultPacket subread =
        SubreadSplitter::PartialReadToResultPacket(info, events, Subread(0, 50), false, "m1");
    EXPECT_EQ(subread.type, T::FILTERED);
    // The packet's type changes while its context keeps INSERT, so the stretch still gets a cx tag
    // like other subreads. It is 0 because the context names no adapter or barcode.
    EXPECT_EQ(subread.context.type, T::INSERT);
    EXPECT_EQ(subread.tags.at("cx").ToUInt8(), 0);
}

TEST(SubreadSplitterTest, ContextFlagsOfASubread)
{
    const EventData events = BaseRead(100);
    // cx is a sum of bits: 1 and 2 for an adapter before and after, 4 and 8 for a barcode before
    // and after, 64 and 128 for a bad adapter before and after. In these cases an adapter is bad
    // when its accuracy and flank score are both 0, so one before gives 1 + 64 = 65 and one after
    // 2 + 128 = 130. A flank score of -1 does not count as bad, and a barcode of -1 means none.
    // The last row adds up to 1 + 2 + 4 + 8 = 15.
    const struct
    {
        bool before;
        bool after;
        int32_t barcodeBefore;
        int32_t barcodeAfter;
        float accuracyBefore;
        int32_t flankBefore;
        float accuracyAfter;
        int32_t flankAfter;
        uint8_t cx;
    } cases[] = {
        {false, false, -1, -1, 0.0f, -1, 0.0f, -1, 0},
        {true, true, -1, -1, 0.85f, 93, 0.76f, 61, 3},
        {true, false, -1, -1, 0.0f, -1, 0.0f, -1, 1},   // taken over from the input
        {true, false, -1, -1, 0.0f, 0, 0.0f, 0, 65},    // placed without a score
        {false, true, -1, -1, 0.0f, 0, 0.0f, 0, 130},
        {false, false, -1, -1, 0.0f, 0, 0.0f, 0, 0},    // no adapter, nothing bad
        {true, true, 3, 4, 0.9f, 0, 0.9f, 80, 15},      // accuracy keeps it good
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.cx));
        SubreadContext context = Subread(10, 60);
        context.hasAdapterBefore = c.before;
        context.hasAdapterAfter = c.after;
        context.barcodeBefore = c.barcodeBefore;
        context.barcodeAfter = c.barcodeAfter;
        context.accuracyBefore = c.accuracyBefore;
        context.flankScoreBefore = c.flankBefore;
        context.accuracyAfter = c.accuracyAfter;
        context.flankScoreAfter = c.flankAfter;
        const ResultPacket packet =
            SubreadSplitter::PartialReadToResultPacket(P1Info(), events, context, false, "m1");
        EXPECT_EQ(packet.tags.at("cx").ToUInt8(), c.cx);
        EXPECT_EQ(packet.localContext, c.cx);
        EXPECT_EQ(packet.context.flankScoreAfter, c.flankAfter);
    }

    // Only subreads carry flags.
    SubreadContext lowQuality = Subread(10, 60);
    lowQuality.type = T::LQREGION;
    // On a subread this would set bit 1; here it must not produce a cx tag.
    lowQuality.hasAdapterBefore = true;
    const ResultPacket scrap = SubreadSplitter::PartialReadToResultPacket(P1Info(), events, lowQuality, false, "m1");
    EXPECT_EQ(scrap.tags.count("cx"), 0u);
    EXPECT_EQ(scrap.type, T::LQREGION);
    EXPECT_EQ(scrap.context.type, T::LQREGION);
}

TEST(SubreadSplitterTest, NoBamFillsOnlyThePacket)
{
    // A read with pulse data shows that noBam leaves out the pulse tags as well as the usual
    // record tags. Only cx is still staged, with the value 2 for the adapter after the subread.
    const EventData events = PulseRead(100, 3);
    SubreadContext context = Subread(10, 60);
    context.hasAdapterAfter = true;
    const ResultPacket packet = SubreadSplitter::PartialReadToResultPacket(P1Info(), events, context, true, "m1");
    EXPECT_EQ(packet.name, "m1/4391/10_60");
    EXPECT_EQ(packet.length, 50u);
    EXPECT_EQ(packet.bases.size(), 50u);
    EXPECT_EQ(packet.qualities.size(), 50u);
    EXPECT_EQ(packet.type, T::INSERT);
    EXPECT_EQ(packet.context.end, 60);
    EXPECT_EQ(Names(packet.tags), "cx ");
    EXPECT_EQ(packet.localContext, 2);
    EXPECT_TRUE(packet.record.FullName().empty());
    EXPECT_EQ(packet.record.Impl().SequenceLength(), 0);
}

TEST(SubreadSplitterTest, PulseCallsShowExcludedPulsesInLowerCase)
{
    Zelvor::Test::Fields fields;
    fields[PacketFieldName::READOUT] = Zelvor::Test::Chars("ACG");
    // The middle pulse is not a base, so NumBases is 2. Intervals count bases, not pulses: [0, 2)
    // spans all three pulses.
    fields[PacketFieldName::IS_BASE] = {1, 0, 1};
    fields[PacketFieldName::IPD_LL] = {3, 4, 5};
    const EventData events =
        Zelvor::Test::MakeEventData(fields, {InsertState::BASE, InsertState::EXCLUDED_2, InsertState::BASE});
    ASSERT_EQ(events.NumBases(), 2u);

    const ResultPacket whole = Cut(events, 0, 2, T::INSERT);
    EXPECT_EQ(whole.bases, "AG");
    EXPECT_EQ(whole.tags.at("pc").ToString(), "AcG");
    // One value per pulse: 0 for a base, 2 for the pulse in state EXCLUDED_2.
    EXPECT_EQ(whole.tags.at("pe").ToUInt8Array(), (std::vector<uint8_t>{0, 2, 0}));

    // The excluded pulse in front of a base goes with that base.
    const ResultPacket second = Cut(events, 1, 2, T::INSERT);
    EXPECT_EQ(second.tags.at("pc").ToString(), "cG");
    EXPECT_EQ(second.tags.at("pe").ToUInt8Array(), (std::vector<uint8_t>{2, 0}));
}

}  // namespace
}  // namespace Zelvor::Primary::Postprimary
