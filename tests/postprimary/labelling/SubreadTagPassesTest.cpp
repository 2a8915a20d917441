#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/postprimary/labelling/ReadCuttingFixture.h"
#include "tests/support/ErrorOf.h"

namespace Zelvor::Test {
namespace {

constexpr uint8_t FWD = 16;
constexpr uint8_t REV = 32;

// cx of the subreads, in read order.
std::vector<int> SubreadFlags(const std::vector<ResultPacket>& packets)
{
    std::vector<int> flags;
    for (const ResultPacket& p : packets) {
        if (p.context.type == RegionLabelType::INSERT) flags.push_back(p.tags.at("cx").ToUInt8());
    }
    return flags;
}

// Adapters every 200 bases, [100, 150), [300, 350), ..., with the given
// sequence indexes; the HQ region is the whole read of 1000 bases.
RegionLabels AdaptersWithIndexes(const std::vector<int32_t>& indexes)
{
    RegionLabels labels;
    labels.hqRegion = Hq(0, 1000);
    for (size_t i = 0; i < indexes.size(); ++i) {
        const auto begin = static_cast<int32_t>(100 + 200 * i);
        labels.adapters.push_back(Adapter(begin, begin + 50, indexes[i]));
    }
    return labels;
}

TEST(SubreadTagPassesTest, TwoAdapterSequencesGiveThePassDirection)
{
    const struct
    {
        std::vector<int32_t> indexes;
        std::vector<int> cx;
    } cases[] = {
        // First subread: followed by 0 is reverse, by 1 forward; between 0
        // and 1 forward, 1 and 0 reverse; last after 1 reverse, after 0 forward.
        {{0, 1, 0, 1}, {2 | REV, 3 | FWD, 3 | REV, 3 | FWD, 1 | REV}},
        {{1, 0, 1, 0}, {2 | FWD, 3 | REV, 3 | FWD, 3 | REV, 1 | FWD}},
        // Between two copies of adapter 1: its after index is the higher one.
        {{1, 1, 0}, {2 | FWD, 3 | FWD, 3 | REV, 1 | FWD}},
        // One adapter sequence tells nothing.
        {{0, 0, 0}, {2, 3, 3, 1}},
        {{1}, {2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.indexes));
        const Cutter cutter;
        EXPECT_EQ(SubreadFlags(cutter.Cut(AdaptersWithIndexes(c.indexes), BaseRead(1000))), c.cx);
    }
}

TEST(SubreadTagPassesTest, IndexOfAClippedAdapterStillCountsAndAThirdIsAnError)
{
    const Cutter cutter;
    // The first adapter lies outside the HQ region; its index still makes
    // the set {0, 1}, so the subreads get directions.
    RegionLabels labels = AdaptersWithIndexes({0, 1, 0});
    labels.hqRegion = Hq(200, 1000);
    EXPECT_EQ(SubreadFlags(cutter.Cut(labels, BaseRead(1000))), (std::vector<int>{2 | FWD, 3 | REV, 1 | FWD}));

    EXPECT_EQ(ErrorOf([&] { cutter.Cut(AdaptersWithIndexes({0, 1, 2}), BaseRead(1000)); }),
              "Not aware of a scenario with three adapters");
}

TEST(SubreadTagPassesTest, InputFlagsReplaceContextAndSuppressDirections)
{
    const Cutter cutter;
    RegionLabels labels = AdaptersWithIndexes({0, 1});
    labels.contextFlags = {7, 8, 9};
    EXPECT_EQ(SubreadFlags(cutter.Cut(labels, BaseRead(1000))), (std::vector<int>{7, 8, 9}));
}

TEST(SubreadTagPassesTest, InputFlagsSkipNewlyFilteredSubreads)
{
    const Cutter cutter;
    RegionLabels labels = AdaptersWithIndexes({0, 0, 0, 0});
    // The third subread [350, 370) is too short and newly filtered.
    labels.adapters[2] = Adapter(370, 420);
    labels.adapters[3] = Adapter(600, 650);
    labels.contextFlags = {1, 2, 3, 4, 5};
    const auto packets = cutter.Cut(labels, BaseRead(1000));
    EXPECT_EQ(Describe(packets), "I[0,100)cx1 A[100,150) I[150,300)cx2 A[300,350) F[350,370) A[370,420) "
                                 "I[420,600)cx4 A[600,650) I[650,1000)cx5");

    // A filtered stretch the input had filtered too had no cx there.
    labels.filtered = {RegionLabel{350, 370, 42, 0, RegionLabelType::FILTERED}};
    EXPECT_EQ(ErrorOf([&] { cutter.Cut(labels, BaseRead(1000)); }),
              "m1/4391/100_150#cx 5 tags and #subreads 4 are different");
}

TEST(SubreadTagPassesTest, StretchTheInputFilteredTakesNoInputFlagWhenItQualifiesNow)
{
    // The input cut with a higher minimum: [350, 370) was a filtered scrap
    // there, so only the four other subreads carried cx.
    Cutter cutter;
    cutter.user->minSubreadLength = 10;
    RegionLabels labels = AdaptersWithIndexes({0, 0, 0, 0});
    labels.adapters[2] = Adapter(370, 420);
    labels.adapters[3] = Adapter(600, 650);
    labels.filtered = {RegionLabel{350, 370, 42, 0, RegionLabelType::FILTERED}};
    labels.contextFlags = {101, 102, 104, 105};
    EXPECT_EQ(Describe(cutter.Cut(labels, BaseRead(1000))),
              "I[0,100)cx101 A[100,150) I[150,300)cx102 A[300,350) I[350,370)cx3 A[370,420) "
              "I[420,600)cx104 A[600,650) I[650,1000)cx105");

    // Its position decides: at the HQ start it has no adapter before it, and
    // a barcode next to it counts.
    labels = AdaptersWithIndexes({0, 0});
    labels.hqRegion = Hq(160, 1000);
    labels.barcodes = {Barcode(284, 300, 6), Barcode(350, 366, 6)};
    labels.filtered = {RegionLabel{160, 284, 42, 0, RegionLabelType::FILTERED}};
    labels.contextFlags = {41};
    EXPECT_EQ(Describe(cutter.Cut(labels, BaseRead(1000))),
              "L[0,160) I[160,284)cx10 B[284,300) A[300,350) B[350,366) I[366,1000)cx41");
}

TEST(SubreadTagPassesTest, FlagCountMismatchNamesTheFirstPacket)
{
    const Cutter cutter;
    RegionLabels labels;
    labels.hqRegion = Hq(0, 84);
    labels.contextFlags = {1, 2, 3};
    EXPECT_EQ(ErrorOf([&] { cutter.Cut(labels, BaseRead(100, 7)); }),
              "m1/7/0_84#cx 3 tags and #subreads 1 are different");

    // No packet at all (the HQ region runs backwards): the same message
    // without a name, not an out-of-range failure.
    labels.hqRegion = Hq(84, 0);
    EXPECT_EQ(ErrorOf([&] { cutter.Cut(labels, BaseRead(100, 7)); }),
              "#cx 3 tags and #subreads 0 are different");
}

TEST(SubreadTagPassesTest, AdapterQcText)
{
    Cutter cutter;
    RegionLabels labels;
    labels.hqRegion = Hq(0, 1000);
    labels.adapters = {Adapter(100, 150, 0, 0.9f, 80), Adapter(300, 350, 0, 0.85123f, 93),
                       Adapter(500, 550, 1, 0.76471f, 61), Adapter(700, 750, 0, 0.0f, -1)};

    EXPECT_EQ(cutter.Cut(labels, BaseRead(1000))[0].tags.count("ad"), 0u);

    cutter.user->adpqc = true;
    std::vector<std::string> texts;
    for (const ResultPacket& p : cutter.Cut(labels, BaseRead(1000))) {
        if (p.context.type == RegionLabelType::INSERT) texts.push_back(p.tags.at("ad").ToString());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{".;0,0.9,80", "0,0.9,80;0,0.8512,93", "0,0.8512,93;1,0.7647,61",
                                               "1,0.7647,61;0,0,-1", "0,0,-1;."}));

    RegionLabels alone;
    alone.hqRegion = Hq(0, 1000);
    EXPECT_EQ(cutter.Cut(alone, BaseRead(1000))[0].tags.at("ad").ToString(), ".;.");
}

TEST(SubreadTagPassesTest, SymmetricBarcodesMustAgree)
{
    const struct
    {
        std::vector<int32_t> barcodes;
        std::vector<uint16_t> bc;
    } cases[] = {
        {{5, 5}, {5, 5}},
        {{5, 7}, {}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.barcodes));
        const Cutter cutter;
        RegionLabels labels = AdaptersWithIndexes({0, 0});
        // After the first adapter and after the second: two subreads.
        if (!c.barcodes.empty()) labels.barcodes = {Barcode(150, 166, c.barcodes[0]), Barcode(350, 366, c.barcodes[1])};
        for (const ResultPacket& p : cutter.Cut(labels, BaseRead(1000), P1Info(), 44.5)) {
            if (p.context.type != RegionLabelType::INSERT) continue;
            if (c.bc.empty()) {
                EXPECT_EQ(p.tags.count("bc"), 0u);
                EXPECT_EQ(p.tags.count("bq"), 0u);
            } else {
                // Also on the subreads without a barcode of their own.
                EXPECT_EQ(p.tags.at("bc").ToUInt16Array(), c.bc) << p.name;
                EXPECT_EQ(p.tags.at("bq").ToInt32(), 45) << p.name;
            }
        }
    }
}

TEST(SubreadTagPassesTest, AsymmetricBarcodesGiveDirections)
{
    Cutter cutter;
    cutter.user->asymmetricBarcodes = 1;
    RegionLabels labels = AdaptersWithIndexes({0, 0, 0, 0});
    labels.barcodes = {Barcode(150, 166, 2), Barcode(350, 366, 3), Barcode(684, 700, 3)};
    const auto packets = cutter.Cut(labels, BaseRead(1000), P1Info(), -2.5);
    // No barcode: reverse, then alternating; before = left barcode: forward;
    // before = right barcode, or only one after: reverse.
    EXPECT_EQ(SubreadFlags(packets), (std::vector<int>{2 | REV, 7 | FWD, 7 | REV, 11 | REV, 1 | FWD}));
    for (const ResultPacket& p : packets) {
        if (p.context.type != RegionLabelType::INSERT) continue;
        EXPECT_EQ(p.tags.at("bc").ToUInt16Array(), (std::vector<uint16_t>{2, 3}));
        EXPECT_EQ(p.tags.at("bq").ToInt32(), -3);
    }

    // Two adapter sequences decide instead.
    labels = AdaptersWithIndexes({0, 1});
    labels.barcodes = {Barcode(150, 166, 3)};
    EXPECT_EQ(SubreadFlags(cutter.Cut(labels, BaseRead(1000))), (std::vector<int>{2 | REV, 7 | FWD, 1 | REV}));
}

// The pair the input's subreads carry goes on every subread as it came: read
// by index parity, (3, 4) would pair 3 with 2 and 4 with 5 and come out as
// no pair at all. A pair whose barcodes differ is asymmetric whatever the
// run's header says; without a score the subreads get none.
TEST(SubreadTagPassesTest, TheInputsBarcodePairGoesOnEverySubreadAsItCame)
{
    const struct
    {
        std::pair<int32_t, int32_t> pair;
        int32_t headerAsymmetric;
        std::optional<double> quality;
        std::optional<int32_t> bq;
    } cases[] = {
        {{3, 4}, 0, 40.0, 40}, {{3, 4}, 1, 40.0, 40}, {{4, 3}, 0, std::nullopt, std::nullopt},
        {{5, 5}, 0, 0.0, 0},   {{5, 5}, 1, 12.0, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.pair) + " asymmetric " + std::to_string(c.headerAsymmetric));
        Cutter cutter;
        cutter.user->asymmetricBarcodes = c.headerAsymmetric;
        RegionLabels labels = AdaptersWithIndexes({0, 0});
        labels.barcodes = {Barcode(150, 166, c.pair.first), Barcode(350, 366, c.pair.second)};
        labels.inputBarcodes = c.pair;
        size_t subreads = 0;
        for (const ResultPacket& p : cutter.Cut(labels, BaseRead(1000), P1Info(), c.quality)) {
            if (p.context.type != RegionLabelType::INSERT) continue;
            ++subreads;
            EXPECT_EQ(p.tags.at("bc").ToUInt16Array(),
                      (std::vector<uint16_t>{static_cast<uint16_t>(c.pair.first),
                                             static_cast<uint16_t>(c.pair.second)}));
            EXPECT_EQ(p.tags.count("bq") ? std::optional<int32_t>{p.tags.at("bq").ToInt32()} : std::nullopt, c.bq);
        }
        EXPECT_EQ(subreads, 3u);
    }

    // An HQ region keeps its input record's barcodes too.
    Cutter cutter;
    cutter.user->hqRegionMode = true;
    RegionLabels hq;
    hq.hqRegion = Hq(100, 900);
    hq.inputBarcodes = std::make_pair(7, 2);
    const auto packets = cutter.Cut(hq, BaseRead(1000), P1Info(), 33.0);
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[1].tags.at("bc").ToUInt16Array(), (std::vector<uint16_t>{7, 2}));
    EXPECT_EQ(packets[1].tags.at("bq").ToInt32(), 33);
    EXPECT_EQ(packets[0].tags.count("bc"), 0u);
    EXPECT_EQ(cutter.Cut(hq, BaseRead(1000), P1Info(), std::nullopt)[1].tags.count("bq"), 0u);
}

TEST(SubreadTagPassesTest, BarcodeIndexOutOfRangeIsAnError)
{
    const Cutter cutter;
    RegionLabels labels = AdaptersWithIndexes({0});
    labels.barcodes = {Barcode(150, 166, 70000)};
    EXPECT_NE(ErrorOf([&] { cutter.Cut(labels, BaseRead(1000)); }), "no error");
}

TEST(SubreadTagPassesTest, BarcodeQualityRoundsHalfAwayFromZero)
{
    const struct
    {
        double quality;
        int32_t bq;
    } cases[] = {{44.5, 45}, {44.49, 44}, {-2.5, -3}, {-2.4, -2}, {0.0, 0}};
    for (const auto& c : cases) {
        const Cutter cutter;
        RegionLabels labels = AdaptersWithIndexes({0});
        labels.barcodes = {Barcode(150, 166, 1)};
        EXPECT_EQ(cutter.Cut(labels, BaseRead(1000), P1Info(), c.quality).at(0).tags.at("bq").ToInt32(), c.bq)
            << c.quality;
    }
}

}  // namespace
}  // namespace Zelvor::Test
