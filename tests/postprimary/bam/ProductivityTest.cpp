/*
 * Checks how a ZMW is classified from its HQ region label and block metrics: sequencing or not,
 * productivity, read type, loading and SNR. The individual rules are tested first, on rate views
 * or small fixtures, and then the full classification that combines them. Most fixtures share one
 * scheme of equal blocks with 10 pulses each, so a pulse interval on the label translates directly
 * into a range of blocks. The final test adds the chip layout, which decides from the hole number
 * whether a cell counts as sequencing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/zelvor/primary/VectorView.h"
#include "postprimary/bam/ProductivityInfo.h"
#include "postprimary/bam/ProductivityMetrics.h"
#include "tests/common/api/logging/CapturingSink.h"
#include "tests/common/zelvor/primary/Layouts.h"
#include "tests/support/BlockMetricsFixture.h"

using namespace Zelvor::Primary;
using namespace Zelvor::Primary::Postprimary;
using Zelvor::Test::BlockMetricsFixture;
using F = MetricFieldName;

namespace {

// Leaving out the pulse interval yields a label that has bases but covers no blocks. Several tests
// rely on that to separate rules based on base length from those based on blocks.
RegionLabel Hq(int32_t begin, int32_t end, int32_t pulseBegin = 0, int32_t pulseEnd = 0)
{
    RegionLabel hq(begin, end, 42, 0, RegionLabelType::HQREGION);
    hq.pulseBegin = pulseBegin;
    hq.pulseEnd = pulseEnd;
    return hq;
}

// Block metrics whose blocks (20 s each, 10 pulses each) have the given
// number of bases of every analog: 4 a block is 12 bases a minute
// (sequencing), 1 is 3 (not sequencing).
BlockMetricsFixture BasesPerBlock(const std::vector<int>& bases)
{
    BlockMetricsFixture fixture(bases.size());
    fixture.SetAnalogs(F::NUM_BASES_A, bases, bases, bases, bases);
    // Ten pulses a block make the labels easy to place: pulses 10 to 30 are blocks 1 and 2, and
    // pulses 0 to 40 are the first four blocks.
    fixture.Set(F::NUM_PULSES, std::vector<int>(bases.size(), 10));
    return fixture;
}

// The arguments are the lowest accepted SNR, the start window and the outlier allowance, the last
// two in minutes. A window of 0 sets no limit, so every block is looked at, and an allowance of 0
// lets a single fast block decide.
const ProductivityMetrics rules{3.75, 0, 0};

// Only the unit cell at x 3, y 7 sequences; every cell asked about is noted.
class OneSequencingCell : public Zelvor::Test::ProbeLayout
{
public:
    OneSequencingCell() : ProbeLayout({0, 0, 10, 10, 1, 1, 0, 0}) {}
    // The interface makes this method const, so the list of requests has to be mutable to be
    // filled from here.
    bool IsSequencing(uint16_t x, uint16_t y) const override
    {
        asked.emplace_back(x, y);
        return x == 3 && y == 7;
    }
    mutable std::vector<std::pair<uint16_t, uint16_t>> asked;
};

}  // namespace

TEST(ProductivityInfo, StartsUnclassified)
{
    const ProductivityInfo info;
    EXPECT_FALSE(info.isSequencing || info.failedSnrFilter || info.failedDme);
    // An absent SNR means that none was computed. It differs from a present SNR holding NaN, which
    // the full classification gives for a region without blocks.
    EXPECT_FALSE(info.snr.has_value());
    EXPECT_EQ(info.productivity, ProductivityClass::UNDEFINED);
    EXPECT_STREQ(Label(info.readType), "Undefined");
    EXPECT_STREQ(Label(ProductivityClass::P2), "Other");
    EXPECT_STREQ(Label(ReadTypeClass::PARTIALHQREAD2), "PartialHqRead2");
    EXPECT_STREQ(Label(LoadingClass::INDETERMINATE), "Indeterminate");
    EXPECT_STREQ(Label(static_cast<LoadingClass>(4)), "Undefined");
}

TEST(ProductivityMetrics, IsP1NeedsALongHqRegionAndAccuracy)
{
    struct Case
    {
        int32_t begin, end;
        float accuracy;
        bool p1;
    };
    // The region must be longer than 50 bases and the accuracy at least 0.8, so 50 bases fail and
    // 51 at exactly 0.8 pass. A region that ends before it begins is not P1. The span from
    // INT32_MIN to INT32_MAX does not fit in an int32_t, and it too must come out as not P1.
    for (const Case& c : std::vector<Case>{{0, 50, 0.9f, false},
                                           {0, 51, 0.8f, true},
                                           {0, 51, 0.79f, false},
                                           {100, 40, 0.9f, false},
                                           {INT32_MIN, INT32_MAX, 0.9f, false}}) {
        EXPECT_EQ(ProductivityMetrics::IsP1(Hq(c.begin, c.end), c.accuracy), c.p1)
            << c.begin << " " << c.end << " " << c.accuracy;
    }
}

TEST(ProductivityMetrics, SequencingTestAllowsOutlierBlocks)
{
    // Per-block slowest analogs 20, 5, 12, 30, 1, each time in another analog.
    const std::vector<float> a{20, 50, 50, 50, 50};
    const std::vector<float> c{50, 5, 50, 50, 50};
    const std::vector<float> t{50, 50, 12, 50, 1};
    const std::vector<float> g{50, 50, 50, 30, 50};
    // Each block is judged by its slowest analog, and the fastest nOutlier blocks are set aside
    // before the next one is tested. Sorted, the slowest rates are 30, 20, 12, 5 and 1. Setting
    // aside two leaves 12, which is enough; setting aside three leaves 5, which is not.
    const AnalogMetricData<VectorView<float>> view{{a, 0, 5}, {c, 0, 5}, {t, 0, 5}, {g, 0, 5}};
    EXPECT_TRUE(ProductivityMetrics::IsSequencingInRegion(view, 0));
    EXPECT_TRUE(ProductivityMetrics::IsSequencingInRegion(view, 1));
    EXPECT_TRUE(ProductivityMetrics::IsSequencingInRegion(view, 2));
    EXPECT_FALSE(ProductivityMetrics::IsSequencingInRegion(view, 3));

    // The limit itself counts as sequencing: 11.25 passes and 11.24 does not. In the second call
    // only one analog is below it, which is enough to fail the block.
    const std::vector<float> edge{11.25f};
    EXPECT_TRUE(ProductivityMetrics::IsSequencingInRegion(
        {{edge, 0, 1}, {edge, 0, 1}, {edge, 0, 1}, {edge, 0, 1}}, 0));
    const std::vector<float> below{11.24f};
    EXPECT_FALSE(ProductivityMetrics::IsSequencingInRegion(
        {{edge, 0, 1}, {edge, 0, 1}, {edge, 0, 1}, {below, 0, 1}}, 0));
}

TEST(ProductivityMetrics, SequencingTestWithoutBlocksToSpareIsFalse)
{
    // Has to exist before the calls, so that it receives what they log.
    Zelvor::Test::CapturingSink sink;
    const std::vector<float> rates{20, 20, 20};
    const AnalogMetricData<VectorView<float>> three{
        {rates, 0, 3}, {rates, 0, 3}, {rates, 0, 3}, {rates, 0, 3}};
    // Setting aside three blocks out of three leaves none to test, which is reported as an error.
    EXPECT_FALSE(ProductivityMetrics::IsSequencingInRegion(three, 3));
    // Begin equals end, so the view is empty. This also answers false, but without a message: the
    // single record expected below belongs to the call before.
    const AnalogMetricData<VectorView<float>> none{
        {rates, 1, 1}, {rates, 1, 1}, {rates, 1, 1}, {rates, 1, 1}};
    EXPECT_FALSE(ProductivityMetrics::IsSequencingInRegion(none, 0));

    const auto records = sink->Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, Zelvor::Logging::LogLevel::ERROR);
    EXPECT_EQ(records[0].message, "nOutlier too large : size=3, nOutlier=3");
}

TEST(ProductivityMetrics, LoadingFollowsTheReadType)
{
    // Only PARTIALHQREAD0, the type with sequencing before the HQ region, counts as multiple
    // loading. An UNDEFINED read type maps to INDETERMINATE here, not to the UNDEFINED loading of
    // a ZMW that was never classified.
    const std::vector<std::pair<ReadTypeClass, LoadingClass>> cases = {
        {ReadTypeClass::EMPTY, LoadingClass::EMPTY},
        {ReadTypeClass::FULLHQREAD0, LoadingClass::SINGLE},
        {ReadTypeClass::FULLHQREAD1, LoadingClass::SINGLE},
        {ReadTypeClass::PARTIALHQREAD0, LoadingClass::MULTI},
        {ReadTypeClass::PARTIALHQREAD1, LoadingClass::SINGLE},
        {ReadTypeClass::PARTIALHQREAD2, LoadingClass::SINGLE},
        {ReadTypeClass::INDETERMINATE, LoadingClass::INDETERMINATE},
        {ReadTypeClass::UNDEFINED, LoadingClass::INDETERMINATE},
    };
    for (const auto& [readType, loading] : cases)
        EXPECT_EQ(rules.Loading(readType), loading) << Label(readType);
}

TEST(ProductivityMetrics, ReadTypeLooksAroundTheHqRegion)
{
    struct Case
    {
        std::vector<int> bases;
        RegionLabel hq;
        ReadTypeClass readType;
    };
    // The type follows from the blocks before and after the region. With pulses 10 to 30, rates
    // 1,4,4,1 are idle on both sides and give FULLHQREAD1; 4,4,4,1 sequence before it and give
    // PARTIALHQREAD0; 1,4,4,4 sequence after it and give PARTIALHQREAD2. A region starting at the
    // first block has nothing before it and gives FULLHQREAD0 or PARTIALHQREAD1. A region of only
    // 50 bases is INDETERMINATE, although its blocks sequence.
    const std::vector<Case> cases = {
        {{1, 1, 1, 1}, Hq(0, 100, 10, 30), ReadTypeClass::EMPTY},
        {{1, 4, 4, 1}, Hq(0, 50, 10, 30), ReadTypeClass::INDETERMINATE},
        {{4, 4, 4, 4}, Hq(0, 100, 0, 40), ReadTypeClass::FULLHQREAD0},
        {{4, 4, 4, 4}, Hq(0, 100, 0, 25), ReadTypeClass::PARTIALHQREAD1},
        {{4, 4, 1, 1}, Hq(0, 100, 0, 25), ReadTypeClass::FULLHQREAD0},
        {{1, 4, 4, 1}, Hq(0, 100, 10, 30), ReadTypeClass::FULLHQREAD1},
        {{4, 4, 4, 1}, Hq(0, 100, 10, 30), ReadTypeClass::PARTIALHQREAD0},
        {{1, 4, 4, 4}, Hq(0, 100, 10, 30), ReadTypeClass::PARTIALHQREAD2},
        // A label without a pulse interval covers no blocks: all are after it.
        {{4, 4, 4, 4}, Hq(0, 100), ReadTypeClass::PARTIALHQREAD1},
    };
    for (const Case& c : cases) {
        const BlockLevelMetrics metrics = BasesPerBlock(c.bases).Build();
        EXPECT_EQ(rules.ReadType(c.hq, metrics), c.readType)
            << Label(c.readType) << " " << c.hq.pulseBegin << "-" << c.hq.pulseEnd;
    }
}

TEST(ProductivityMetrics, StartWindowAndOutlierAllowanceAreInMinutes)
{
    // Three 20-second blocks make a minute.
    const BlockLevelMetrics lateStart = BasesPerBlock({1, 1, 1, 4}).Build();
    EXPECT_FALSE(rules.IsEmpty(lateStart.BaseRate()));
    // One minute covers the three idle blocks and misses the fast fourth, so the ZMW looks empty.
    // Two minutes would be six blocks; the window then takes the four there are and finds the fast
    // one.
    EXPECT_TRUE(ProductivityMetrics(3.75, 1, 0).IsEmpty(lateStart.BaseRate()));
    EXPECT_FALSE(ProductivityMetrics(3.75, 2, 0).IsEmpty(lateStart.BaseRate()));

    // A minute's allowance: three blocks may fall short, the fourth decides.
    const ProductivityMetrics allowance(3.75, 0, 1);
    // The three fastest blocks are set aside as outliers. With three fast blocks the next is idle
    // and the ZMW is empty; with four, a fast one remains.
    EXPECT_TRUE(allowance.IsEmpty(BasesPerBlock({4, 4, 4, 1, 1}).Build().BaseRate()));
    EXPECT_FALSE(allowance.IsEmpty(BasesPerBlock({4, 4, 4, 4, 1}).Build().BaseRate()));

    // Without block timing no window can be had.
    BlockMetricsFixture untimed = BasesPerBlock({4, 4});
    // The rate must be cleared before Build, since the metrics are built from this header.
    untimed.header.frameRateHz_ = 0;
    EXPECT_TRUE(ProductivityMetrics(3.75, 1, 0).IsEmpty(untimed.Build().BaseRate()));
    EXPECT_TRUE(rules.IsEmpty(BasesPerBlock({}).Build().BaseRate()));
}

TEST(ProductivityMetrics, ProductivityFromTheHqRegionAndTheStartWindow)
{
    const BlockLevelMetrics sequencing = BasesPerBlock({4, 4}).Build();
    const BlockLevelMetrics idle = BasesPerBlock({1, 1}).Build();
    // A long, accurate HQ region makes P1 even when the blocks are idle. Only when that test fails
    // do the blocks choose between P2 and P0.
    EXPECT_EQ(rules.Productivity(Hq(0, 51), idle, 0.8f), ProductivityClass::P1);
    EXPECT_EQ(rules.Productivity(Hq(0, 51), sequencing, 0.5f), ProductivityClass::P2);
    EXPECT_EQ(rules.Productivity(Hq(0, 51), idle, 0.5f), ProductivityClass::P0);
}

TEST(ProductivityMetrics, FullClassificationOfASequencingZmw)
{
    BlockMetricsFixture fixture = BasesPerBlock({4, 4, 4, 4});
    fixture.Set(F::BASELINE_RED_SD, {4, 4, 4, 4}).Set(F::BASELINE_GREEN_SD, {4, 4, 4, 4});
    // SNR is the amplitude over the noise of 4. The values are given in the order A, C, G, T, so
    // 24, 28, 20 and 32 become A 6, C 7, G 5 and T 8.
    fixture.SetAnalogs(F::PKMID_A, {24, 24, 24, 24}, {28, 28, 28, 28}, {20, 20, 20, 20}, {32, 32, 32, 32});
    const BlockLevelMetrics metrics = fixture.Build();
    const RegionLabel hq = Hq(0, 100, 0, 40);

    const ProductivityInfo p1 = rules.ComputeProductivityInfo(hq, metrics, true);
    EXPECT_TRUE(p1.isSequencing);
    ASSERT_TRUE(p1.snr.has_value());
    EXPECT_EQ(p1.snr->A, 6.0f);
    EXPECT_EQ(p1.snr->C, 7.0f);
    EXPECT_EQ(p1.snr->T, 8.0f);
    EXPECT_EQ(p1.snr->G, 5.0f);
    EXPECT_EQ(p1.readAccuracy, 0.8f);
    EXPECT_EQ(p1.productivity, ProductivityClass::P1);
    EXPECT_EQ(p1.readType, ReadTypeClass::FULLHQREAD0);
    EXPECT_EQ(p1.loading, LoadingClass::SINGLE);
    EXPECT_FALSE(p1.failedSnrFilter || p1.failedDme);

    // The lowest SNR (5, of G) misses a higher threshold.
    const ProductivityInfo p2 = ProductivityMetrics(5.5, 0, 0).ComputeProductivityInfo(hq, metrics, true);
    EXPECT_EQ(p2.readAccuracy, 0.0f);
    EXPECT_EQ(p2.productivity, ProductivityClass::P2);
    EXPECT_TRUE(p2.failedSnrFilter);
    EXPECT_FALSE(p2.failedDme);

    // Now G has an SNR of -4 / 4 = -1. That misses the threshold of 3.75 and, being negative, also
    // sets failedDme, which the merely low SNR above did not.
    fixture.SetAnalogs(F::PKMID_A, {24, 24, 24, 24}, {28, 28, 28, 28}, {-4, -4, -4, -4}, {32, 32, 32, 32});
    const ProductivityInfo dme = rules.ComputeProductivityInfo(hq, fixture.Build(), true);
    EXPECT_EQ(dme.productivity, ProductivityClass::P2);
    EXPECT_TRUE(dme.failedSnrFilter);
    EXPECT_TRUE(dme.failedDme);
}

TEST(ProductivityMetrics, FullClassificationWithoutSignal)
{
    const BlockLevelMetrics metrics = BasesPerBlock({4, 4}).Build();

    // No blocks under the HQ region: no SNR, so no accuracy, and no failure flags.
    const ProductivityInfo noSignal = rules.ComputeProductivityInfo(Hq(0, 100), metrics, true);
    ASSERT_TRUE(noSignal.snr.has_value());
    // NaN compares unequal even to itself, so the check needs isnan.
    EXPECT_TRUE(std::isnan(noSignal.snr->A));
    EXPECT_EQ(noSignal.readAccuracy, 0.0f);
    EXPECT_EQ(noSignal.productivity, ProductivityClass::P2);
    EXPECT_FALSE(noSignal.failedSnrFilter || noSignal.failedDme);

    // This label does cover blocks, so the false flag alone keeps the fields at their starting
    // values. Even the SNR stays absent.
    const ProductivityInfo notSequencing = rules.ComputeProductivityInfo(Hq(0, 100, 0, 20), metrics, false);
    EXPECT_FALSE(notSequencing.isSequencing);
    EXPECT_EQ(notSequencing.readAccuracy, 0.0f);
    EXPECT_EQ(notSequencing.productivity, ProductivityClass::UNDEFINED);
    EXPECT_EQ(notSequencing.readType, ReadTypeClass::UNDEFINED);
    EXPECT_EQ(notSequencing.loading, LoadingClass::UNDEFINED);
    EXPECT_FALSE(notSequencing.snr.has_value());
    EXPECT_FALSE(notSequencing.failedSnrFilter || notSequencing.failedDme);
}

TEST(ProductivityMetrics, SequencingFlagFromTheChipLayout)
{
    struct Case
    {
        uint64_t holeNumber;
        std::pair<uint16_t, uint16_t> cell;
        bool sequencing;
    };
    // Bits above the low 32 do not belong to the cell's coordinates.
    const Case cases[] = {
        {(3u << 16) | 7u, {3, 7}, true},
        {(7u << 16) | 3u, {7, 3}, false},
        {3u, {0, 3}, false},
        {(uint64_t{1} << 32) | (3u << 16) | 7u, {3, 7}, true},
    };
    const BlockLevelMetrics metrics = BasesPerBlock({4, 4}).Build();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holeNumber);
        // A new layout for every case, so that its list of requests starts empty.
        OneSequencingCell layout;
        EXPECT_EQ(ProductivityMetrics::IsSequencingZmw(layout, c.holeNumber), c.sequencing);
        const ProductivityInfo info = rules.ComputeProductivityInfo(layout, c.holeNumber, Hq(0, 100), metrics);
        EXPECT_EQ(info.isSequencing, c.sequencing);
        // The label has no pulse interval, hence no SNR and an accuracy of 0. A sequencing cell
        // can therefore reach P2 at best.
        EXPECT_EQ(info.productivity, c.sequencing ? ProductivityClass::P2 : ProductivityClass::UNDEFINED);
        // The cell appears twice, once from the direct call and once from the full classification,
        // which must derive the same coordinates.
        EXPECT_EQ(layout.asked, (std::vector<std::pair<uint16_t, uint16_t>>{c.cell, c.cell}));
    }
}
