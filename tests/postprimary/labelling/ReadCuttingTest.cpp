/*
 * Feeds hand-made labels for a 1000-base read to a Cutter and compares the packets with the
 * one-line picture Describe gives: a type letter, a half-open interval and, for subreads with
 * context, the cx flags. In the expected values cx adds 1 for an adapter before, 2 for an adapter
 * after, 4 for a barcode before and 8 for a barcode after. Options are set through cutter.user and
 * must be in place before Cut is called. The cases go from plain cutting through barcodes and
 * special modes to labels that do not fit the read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/api/logging/CapturingSink.h"
#include "tests/postprimary/labelling/ReadCuttingFixture.h"
#include "tests/support/ErrorOf.h"

namespace Zelvor::Test {
namespace {

using Primary::Postprimary::ProductivityClass;

// The HQ region leaves 50 bases at each end, and the two 50-base adapters split it into subreads
// of 50, 450 and 300 bases.
RegionLabels ExampleLabels()
{
    RegionLabels labels;
    labels.hqRegion = Hq(50, 950);
    labels.adapters = {Adapter(100, 150), Adapter(600, 650)};
    return labels;
}

TEST(ReadCuttingTest, HqRegionWithTwoAdaptersGivesSubreadsAndScrapsInReadOrder)
{
    const Cutter cutter;
    const auto packets = cutter.Cut(ExampleLabels(), BaseRead(1000));
    EXPECT_EQ(Describe(packets),
              "L[0,50) I[50,100)cx2 A[100,150) I[150,600)cx3 A[600,650) I[650,950)cx1 L[950,1000)");

    // Names are built from movie, ZMW and the packet's own interval, for scraps as well as
    // subreads.
    const std::vector<std::string> names{"m1/4391/0_50",    "m1/4391/50_100",  "m1/4391/100_150",
                                         "m1/4391/150_600", "m1/4391/600_650", "m1/4391/650_950",
                                         "m1/4391/950_1000"};
    ASSERT_EQ(packets.size(), names.size());
    for (size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].name, names[i]);
        EXPECT_EQ(packets[i].record.FullName(), names[i]);
        EXPECT_FALSE(packets[i].newlyFiltered);
        EXPECT_FALSE(packets[i].isControl);
    }
    // The first subread was clipped at the HQ start: no adapter before it,
    // though nothing else of its context changed.
    EXPECT_FALSE(packets[1].context.hasAdapterBefore);
    EXPECT_TRUE(packets[1].context.hasAdapterAfter);
    EXPECT_EQ(packets[3].context.adapterIndexBefore, 0);
    EXPECT_EQ(packets[3].context.flankScoreAfter, 80);
    EXPECT_EQ(packets[3].localContext, 3);
}

// The same intervals come back as for a productive ZMW; only the subreads turn into F, and they
// are shown without cx.
TEST(ReadCuttingTest, SubreadsOfAnUnproductiveZmwAreNewlyFiltered)
{
    for (const ProductivityClass productivity : {ProductivityClass::P0, ProductivityClass::P2}) {
        SCOPED_TRACE(static_cast<int>(productivity));
        const Cutter cutter;
        ProductivityInfo info = P1Info();
        info.productivity = productivity;
        const auto packets = cutter.Cut(ExampleLabels(), BaseRead(1000), info);
        EXPECT_EQ(Describe(packets),
                  "L[0,50) F[50,100) A[100,150) F[150,600) A[600,650) F[650,950) L[950,1000)");
        for (const ResultPacket& p : packets)
            EXPECT_EQ(p.newlyFiltered, p.type == RegionLabelType::FILTERED) << p.name;
    }
}

// In these tests 50 bases stay a subread and 40 do not. Here the 30 bases between the adapters are
// too few.
TEST(ReadCuttingTest, ShortSubreadsAreFilteredAndInputFilterLabelsOnlyClearTheNewMark)
{
    const Cutter cutter;
    RegionLabels labels;
    labels.hqRegion = Hq(0, 1000);
    labels.adapters = {Adapter(100, 150), Adapter(180, 230)};

    auto packets = cutter.Cut(labels, BaseRead(1000));
    EXPECT_EQ(Describe(packets), "I[0,100)cx2 A[100,150) F[150,180) A[180,230) I[230,1000)cx1");
    EXPECT_TRUE(packets[2].newlyFiltered);

    // The label covers exactly the packet already filtered for its length: the type stays, but the
    // filtering is no longer new.
    labels.filtered = {RegionLabel{150, 180, 42, 0, RegionLabelType::FILTERED}};
    packets = cutter.Cut(labels, BaseRead(1000));
    EXPECT_EQ(packets[2].type, RegionLabelType::FILTERED);
    EXPECT_FALSE(packets[2].newlyFiltered);

    // A long subread of a productive ZMW stays a subread whatever the input said.
    labels.filtered = {RegionLabel{230, 1000, 42, 0, RegionLabelType::FILTERED}};
    packets = cutter.Cut(labels, BaseRead(1000));
    EXPECT_EQ(packets.back().type, RegionLabelType::INSERT);
}

// One barcode starts where an adapter ends, the other ends where the next adapter starts, so both
// become packets of their own and the subread shrinks from 450 to 418 bases. With adapters and
// barcodes on both sides cx is 1 + 2 + 4 + 8 = 15.
TEST(ReadCuttingTest, BarcodesNextToAnAdapterTrimTheSubread)
{
    const Cutter cutter;
    RegionLabels labels = ExampleLabels();
    labels.barcodes = {Barcode(150, 166, 4), Barcode(584, 600, 4)};
    const auto packets = cutter.Cut(labels, BaseRead(1000));
    EXPECT_EQ(Describe(packets), "L[0,50) I[50,100)cx2 A[100,150) B[150,166) I[166,584)cx15 B[584,600) A[600,650) "
                                 "I[650,950)cx1 L[950,1000)");
    EXPECT_EQ(packets[4].context.barcodeBefore, 4);
    EXPECT_EQ(packets[4].context.barcodeAfter, 4);
    EXPECT_EQ(packets[4].tags.at("bc").ToUInt16Array(), (std::vector<uint16_t>{4, 4}));
}

// An input run gives barcodes cut by an HQ end clipped to it, and not the
// adapter beyond; adapter calling gives them whole. Either way every base
// inside the HQ region goes to exactly one packet.
TEST(ReadCuttingTest, BarcodesCutByAnHqEndTrimTheSubreadOnce)
{
    struct Case
    {
        const char* what;
        RegionLabel hq;
        std::vector<RegionLabel> adapters;
        std::vector<RegionLabel> barcodes;
        const char* expected;
    };
    // The adapter past the HQ end decides between cx13 and cx15: left out of the labels, the
    // subread has 1 + 4 + 8; given at 620, beyond an HQ end of 610, it still counts and adds 2. An
    // HQ end at 600 leaves no base of that barcode inside, so the barcode and adapter bits both go
    // and cx is 1 + 4 = 5. With no adapter at all the barcodes trim nothing. In the last case the
    // barcode fills the region, so neither a subread nor the zero-length adapter gives a packet.
    const std::vector<Case> cases = {
        {"HQ end inside a clipped barcode", Hq(50, 620), {Adapter(100, 150)},
         {Barcode(150, 166, 4), Barcode(600, 620, 4)},
         "L[0,50) I[50,100)cx2 A[100,150) B[150,166) I[166,600)cx13 B[600,620) L[620,1000)"},
        {"HQ end inside a whole barcode", Hq(50, 610), {Adapter(100, 150), Adapter(620, 670)},
         {Barcode(150, 166, 4), Barcode(600, 620, 4)},
         "L[0,50) I[50,100)cx2 A[100,150) B[150,166) I[166,600)cx15 B[600,610) L[610,1000)"},
        {"HQ end at a barcode's first base", Hq(50, 600), {Adapter(100, 150), Adapter(620, 670)},
         {Barcode(150, 166, 4), Barcode(600, 620, 4)},
         "L[0,50) I[50,100)cx2 A[100,150) B[150,166) I[166,600)cx5 L[600,1000)"},
        {"HQ start inside a clipped barcode", Hq(340, 950), {Adapter(600, 650)},
         {Barcode(340, 350, 2), Barcode(584, 600, 2)},
         "L[0,340) B[340,350) I[350,584)cx14 B[584,600) A[600,650) I[650,950)cx1 L[950,1000)"},
        {"HQ start inside a whole barcode", Hq(340, 950), {Adapter(300, 330), Adapter(600, 650)},
         {Barcode(330, 350, 2), Barcode(584, 600, 2)},
         "L[0,340) B[340,350) I[350,584)cx15 B[584,600) A[600,650) I[650,950)cx1 L[950,1000)"},
        {"both HQ ends inside clipped barcodes, no adapter", Hq(340, 620), {},
         {Barcode(340, 350, 2), Barcode(600, 620, 2)}, "L[0,340) I[340,620)cx0 L[620,1000)"},
        {"both HQ ends inside clipped barcodes around an adapter", Hq(340, 620), {Adapter(450, 500)},
         {Barcode(340, 350, 2), Barcode(440, 450, 2), Barcode(500, 510, 2), Barcode(600, 620, 2)},
         "L[0,340) B[340,350) I[350,440)cx14 B[440,450) A[450,500) B[500,510) I[510,600)cx13 B[600,620) "
         "L[620,1000)"},
        {"a clipped barcode that is the whole HQ region", Hq(340, 360), {Adapter(340, 340)},
         {Barcode(340, 360, 2)}, "L[0,340) B[340,360) L[360,1000)"},
    };
    const Cutter cutter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegionLabels labels;
        labels.hqRegion = c.hq;
        labels.adapters = c.adapters;
        labels.barcodes = c.barcodes;
        EXPECT_EQ(Describe(cutter.Cut(labels, BaseRead(1000))), c.expected);
    }
}

// Outside HQ mode an empty HQ region gives one scrap over the whole read, wherever it lies. In HQ
// mode the read is split at its position: Hq(300, 300) gives two scraps, while at 0 the empty
// first one is left out. Whole-read mode ignores both the HQ region and the adapters. An HQ-mode
// subread shows no cx, while a normal one without adapters shows cx0.
TEST(ReadCuttingTest, ModesWithoutSubreadCutting)
{
    const struct
    {
        std::string name;
        bool polymeraseReadMode;
        bool hqRegionMode;
        RegionLabel hq;
        bool withAdapters;
        std::string expected;
    } cases[] = {
        {"empty HQ region", false, false, Hq(0, 0), true, "L[0,1000)"},
        {"empty HQ region inside the read", false, false, Hq(300, 300), true, "L[0,1000)"},
        {"empty HQ region, HQ mode", false, true, Hq(300, 300), true, "L[0,300) L[300,1000)"},
        {"empty HQ region at 0, HQ mode", false, true, Hq(0, 0), false, "L[0,1000)"},
        {"whole reads", true, false, Hq(50, 950), true, "P[0,1000)"},
        {"whole reads, no HQ region", true, false, Hq(0, 0), false, "P[0,1000)"},
        {"HQ mode without adapters", false, true, Hq(50, 950), false, "L[0,50) I[50,950) L[950,1000)"},
        {"no adapters, short HQ region", false, false, Hq(50, 90), false, "L[0,50) F[50,90) L[90,1000)"},
        {"no adapters", false, false, Hq(50, 950), false, "L[0,50) I[50,950)cx0 L[950,1000)"},
        {"HQ region is the read", false, false, Hq(0, 1000), false, "I[0,1000)cx0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Cutter for each case, so that options set for one do not carry over to the next.
        Cutter cutter;
        cutter.user->polymeraseReadMode = c.polymeraseReadMode;
        cutter.user->hqRegionMode = c.hqRegionMode;
        cutter.user->adpqc = true;
        RegionLabels labels;
        labels.hqRegion = c.hq;
        if (c.withAdapters) labels.adapters = {Adapter(100, 150), Adapter(600, 650)};
        // Given in every case to show that none of these paths cuts at a barcode.
        labels.barcodes = {Barcode(80, 100, 3)};
        const auto packets = cutter.Cut(labels, BaseRead(1000));
        EXPECT_EQ(Describe(packets), c.expected);
        // Nothing here is a subread with context, so no tag pass staged more.
        for (const ResultPacket& p : packets) {
            if (p.context.type != RegionLabelType::INSERT && p.context.type != RegionLabelType::FILTERED) {
                EXPECT_EQ(p.tags.count("ad"), 0u) << p.name;
                EXPECT_EQ(p.tags.count("bc"), 0u) << p.name;
            }
        }
    }
}

// With no adapters the flags worked out from the labels would be 0, as the "no adapters" case
// above shows; the single input flag 3 takes their place.
TEST(ReadCuttingTest, InputContextFlagReplacesTheRebuiltOneOfASingleSubread)
{
    const Cutter cutter;
    RegionLabels labels;
    labels.hqRegion = Hq(50, 950);
    labels.contextFlags = {3};
    EXPECT_EQ(Describe(cutter.Cut(labels, BaseRead(1000))), "L[0,50) I[50,950)cx3 L[950,1000)");
}

TEST(ReadCuttingTest, ControlReadsAreMarkedEverywhere)
{
    const Cutter cutter;
    // The Cutter is const, but the options behind user can still be changed.
    cutter.user->addControlMetricsTag = true;
    const ControlMetrics control{false, true, 1862, 0.912345f};
    const auto packets = cutter.Cut(ExampleLabels(), BaseRead(1000), P1Info(), 0.0, control);
    ASSERT_EQ(packets.size(), 7u);
    for (const ResultPacket& p : packets) {
        EXPECT_TRUE(p.isControl) << p.name;
        // Without control references loaded no metrics tag is written.
        EXPECT_EQ(p.tags.count("cm"), 0u) << p.name;
    }
}

// Adapter(400, 400) gives a packet of length 0 and still splits its stretch, with cx3 on both
// sides. Adapter(700, 640) gives no packet: the subread before it runs to 700 and the one after
// starts at 640, so [640, 700) appears in both.
TEST(ReadCuttingTest, ReversedAdapterNeverYieldsAnEmptyPacketButZeroLengthAdaptersStay)
{
    const Cutter cutter;
    RegionLabels labels;
    labels.hqRegion = Hq(50, 950);
    labels.adapters = {Adapter(100, 150), Adapter(400, 400), Adapter(700, 640)};
    // Must exist before Cut is called to catch the message about the reversed adapter.
    CapturingSink sink;
    const auto packets = cutter.Cut(labels, BaseRead(1000));
    for (const ResultPacket& p : packets) EXPECT_NE(p.type, RegionLabelType::NONE) << Describe(packets);
    EXPECT_EQ(Describe(packets), "L[0,50) I[50,100)cx2 A[100,150) I[150,400)cx3 A[400,400) I[400,700)cx3 "
                                 "I[640,950)cx1 L[950,1000)");
    ASSERT_FALSE(sink->Records().empty());
    EXPECT_EQ(sink->Records()[0].message, "Problem 2 700-640 A");
}

// Which interval the error names depends on the labels. Without adapters it is the HQ region
// itself. With an adapter and an HQ end of 1200 it is the stretch after the region, [1200, 1000);
// with an HQ start of -20 it is the adapter that reaches below 0.
TEST(ReadCuttingTest, LabelsOutsideTheReadAreErrorsNamingTheZmw)
{
    const Cutter cutter;
    const struct
    {
        RegionLabel hq;
        std::vector<RegionLabel> adapters;
        std::string error;
    } cases[] = {
        {Hq(50, 1200), {}, "ZMW 4391: interval [50, 1200) lies outside its read of 1000 bases"},
        {Hq(-20, 950), {}, "ZMW 4391: interval [-20, 950) lies outside its read of 1000 bases"},
        {Hq(50, 1200), {Adapter(100, 150)}, "ZMW 4391: interval [1200, 1000) lies outside its read of 1000 bases"},
        {Hq(-20, 950), {Adapter(-10, 30)}, "ZMW 4391: interval [-10, 30) lies outside its read of 1000 bases"},
    };
    for (const auto& c : cases) {
        RegionLabels labels;
        labels.hqRegion = c.hq;
        labels.adapters = c.adapters;
        EXPECT_EQ(ErrorOf([&] { cutter.Cut(labels, BaseRead(1000)); }), c.error);
    }
}

}  // namespace
}  // namespace Zelvor::Test
