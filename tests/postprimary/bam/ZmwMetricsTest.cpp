/*
 * Checks per-ZMW metrics against values worked out by hand: subread lengths, excluded pulse
 * counts, the base composition test, and the groups that ZmwMetrics fills in its short and full
 * forms. Hq and Adapters make the labels, and the fixtures supply pulses and block data. The first
 * three tests cover the parts alone; the last two check how ZmwMetrics assembles them, where a
 * group that does not apply is an empty optional.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "postprimary/bam/ZmwMetrics.h"
#include "tests/postprimary/bam/EventDataFixture.h"
#include "tests/support/BlockMetricsFixture.h"

using namespace Zelvor::Primary;
using namespace Zelvor::Primary::Postprimary;
using Zelvor::Test::BlockMetricsFixture;
using Zelvor::Test::Chars;
using Zelvor::Test::MakeEventData;
using P = PacketFieldName;

namespace {

// Sets the base coordinates only; a test that needs a pulse range has to set it on the returned
// label.
RegionLabel Hq(int32_t begin, int32_t end)
{
    return RegionLabel(begin, end, 42, 0, RegionLabelType::HQREGION);
}

std::vector<RegionLabel> Adapters(const std::vector<std::pair<int32_t, int32_t>>& spans)
{
    std::vector<RegionLabel> adapters;
    for (const auto& [begin, end] : spans) adapters.emplace_back(begin, end, 42, 0, RegionLabelType::ADAPTER);
    return adapters;
}

}  // namespace

TEST(SubreadMetrics, LengthsOfTheSubreadsBetweenAdapters)
{
    struct Case
    {
        RegionLabel hq;
        std::vector<std::pair<int32_t, int32_t>> adapters;
        // Mean and median take the inserts with an adapter on both sides, while max also takes the
        // pieces at either end of the HQ region.
        double mean, max, median;
    };
    // The last row has inserts of 150, 100, 100 and 180 bases: the mean is 530 / 4 = 132.5, and
    // the median of this even count is the upper middle value, 150, not 125. In the row before,
    // 550.0f / 3 is divided in float because the double quotient would lie outside the tolerance
    // of EXPECT_DOUBLE_EQ.
    const std::vector<Case> cases = {
        {Hq(0, 49), {{10, 20}}, 0, 0, 0},  // too short for statistics
        {Hq(0, 50), {}, 0, 50, 0},
        {Hq(0, 1000), {{300, 350}, {650, 700}}, 300, 300, 300},
        {Hq(0, 1000), {{400, 450}}, 0, 550, 0},
        {Hq(0, 1000), {{1200, 1250}}, 0, 1000, 0},  // outside the HQ region
        {Hq(0, 1000), {{1000, 1040}}, 0, 1000, 0},  // touching it: a subread of -40
        {Hq(100, 1000), {{20, 100}, {500, 550}}, 400, 450, 400},
        {Hq(0, 1000), {{100, 150}, {300, 350}, {600, 650}, {800, 850}}, 550.0f / 3, 250, 150},
        {Hq(0, 1000), {{100, 150}, {300, 400}, {500, 600}, {700, 720}, {900, 950}}, 132.5, 180, 150},
    };
    for (const Case& c : cases) {
        const SubreadMetrics metrics(c.hq, Adapters(c.adapters));
        SCOPED_TRACE(testing::Message() << "HQ [" << c.hq.begin << ", " << c.hq.end << ") with "
                                        << c.adapters.size() << " adapters");
        EXPECT_DOUBLE_EQ(metrics.meanInsertLength, c.mean);
        EXPECT_DOUBLE_EQ(metrics.maxSubreadLength, c.max);
        EXPECT_DOUBLE_EQ(metrics.medianInsertLength, c.median);
        EXPECT_EQ(metrics.insertReadQuality, 0.0);
    }
}

TEST(ExcludedPulseMetrics, CountsRunsAndPulsesPerState)
{
    using S = InsertState;
    struct Case
    {
        std::vector<S> states;
        std::array<uint32_t, 4> runs;
        std::array<uint32_t, 4> pulses;
    };
    // Both arrays are indexed by state, BASE first. In the first row the BASE pulses at 0, 1, 5
    // and 7 make two runs: the three EXCLUDED_2 split them, the single EXCLUDED_1 at 6 does not.
    // Each EXCLUDED_1 is a run of its own, so three in a row count as three. In the third row the
    // EXCLUDED_3 pulses at 1 and 3 are one run across the EXCLUDED_1 between them.
    const std::vector<Case> cases = {
        {{S::BASE, S::BASE, S::EXCLUDED_2, S::EXCLUDED_2, S::EXCLUDED_2, S::BASE, S::EXCLUDED_1, S::BASE},
         {2, 1, 1, 0},
         {4, 1, 3, 0}},
        {{S::EXCLUDED_1, S::EXCLUDED_1, S::EXCLUDED_1}, {0, 3, 0, 0}, {0, 3, 0, 0}},
        {{S::EXCLUDED_1, S::EXCLUDED_3, S::EXCLUDED_1, S::EXCLUDED_3, S::BASE}, {1, 2, 0, 1}, {1, 2, 0, 2}},
        // A state the input may carry beyond the four is counted apart.
        {{S::BASE, static_cast<S>(7), static_cast<S>(7), S::BASE}, {2, 0, 0, 0}, {2, 0, 0, 0}},
        {{}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const ExcludedPulseMetrics metrics(c.states);
        EXPECT_EQ(metrics.runCounts, c.runs) << c.states.size();
        EXPECT_EQ(metrics.pulseCounts, c.pulses) << c.states.size();
    }
}

TEST(ReadMetrics, BaseCompositionNeedsEveryBaseInTheHqRegion)
{
    FileHeader header;
    header.frameRateHz_ = 100.0;
    header.movieLengthFrames_ = 360000;  // one hour: more than 100 of each base
    header.zmwUnitFeatures_ = {5};

    const auto read = [](int a, int c, int g, int t, int other) {
        std::string calls =
            std::string(a, 'A') + std::string(c, 'C') + std::string(g, 'G') + std::string(t, 'T');
        calls += std::string(other, 'N');
        return MakeEventData({{P::READOUT, Chars(calls)}}, {}, 77);
    };
    ProductivityInfo sequencing;
    sequencing.isSequencing = true;

    // A to T fill positions 0 to 499 and the N calls 500 to 599. An HQ region ending at 300
    // therefore holds 110 A, 120 C, 70 G and no T, and fails.
    const EventData pass = read(110, 120, 130, 140, 100);
    const ReadMetrics metrics(header, Hq(0, 500), pass, sequencing);
    EXPECT_EQ(metrics.baseCompositionPass, 1.0f);
    EXPECT_EQ(metrics.unitFeatures, 5u);
    EXPECT_EQ(metrics.hqLength, 500);
    EXPECT_EQ(metrics.readLength, 600u);
    EXPECT_EQ(metrics.zmwNumber, 77u);
    EXPECT_FALSE(metrics.internalMode);

    // Only the HQ region counts.
    EXPECT_EQ(ReadMetrics(header, Hq(0, 300), pass, sequencing).baseCompositionPass, 0.0f);
    // Exactly 100 T is not enough; the count has to exceed 100.
    EXPECT_EQ(ReadMetrics(header, Hq(0, 500), read(110, 120, 130, 100, 140), sequencing).baseCompositionPass,
              0.0f);
    EXPECT_EQ(ReadMetrics(header, Hq(0, 500), pass, ProductivityInfo{}).baseCompositionPass, 0.0f);
}

TEST(ZmwMetrics, ShortFormCarriesTheClassificationAndSubreads)
{
    ProductivityInfo productivity;
    productivity.productivity = ProductivityClass::P1;
    productivity.readAccuracy = 0.8f;
    const ControlMetrics control{true, true, 1200, 0.955f};

    const ZmwMetrics withSubreads(Hq(0, 1000), Adapters({{400, 450}}), productivity, control, true);
    ASSERT_TRUE(withSubreads.Subreads().has_value());
    EXPECT_EQ(withSubreads.Subreads()->maxSubreadLength, 550.0);
    EXPECT_EQ(withSubreads.Productivity().productivity, ProductivityClass::P1);
    EXPECT_EQ(withSubreads.Control().length, 1200u);
    EXPECT_EQ(withSubreads.Control().score, 0.955f);
    EXPECT_FALSE(withSubreads.HqBase() || withSubreads.HqPulse() || withSubreads.HqSignal());
    EXPECT_EQ(withSubreads.ZmwSignal().baseline.green, 0.0f);
    EXPECT_EQ(withSubreads.ZmwSignal().snr.G, 0.0f);
    EXPECT_EQ(withSubreads.Read().readLength, 0u);
    EXPECT_EQ(withSubreads.ExcludedPulses().pulseCounts[0], 0u);

    // An HQ region below 50 bases still has a subread group, filled with zeros; the false flag in
    // the last check leaves the group out.
    const ZmwMetrics shortHq(Hq(0, 49), {}, productivity, control, true);
    ASSERT_TRUE(shortHq.Subreads().has_value());
    EXPECT_EQ(shortHq.Subreads()->maxSubreadLength, 0.0);

    EXPECT_FALSE(ZmwMetrics(Hq(0, 1000), {}, productivity, control, false).Subreads().has_value());
}

TEST(ZmwMetrics, FullFormComputesTheHqGroupsOnlyForAnHqRegion)
{
    BlockMetricsFixture fixture(2);
    fixture.Set(MetricFieldName::BASELINE_RED_MEAN, {10, 30}).Set(MetricFieldName::NUM_PULSES, {3, 3});
    const BlockLevelMetrics metrics = fixture.Build();
    const EventData events =
        MakeEventData({{P::READOUT, Chars("AcGT")}, {P::IS_BASE, {1, 0, 1, 1}}, {P::IPD_LL, {1, 2, 3, 4}}},
                      {InsertState::BASE, InsertState::EXCLUDED_1, InsertState::BASE, InsertState::BASE});
    const ProductivityInfo productivity;
    const ControlMetrics control;

    RegionLabel hq = Hq(0, 3);
    // Ends the HQ region at the edge of the first block of three pulses, so the HQ baseline is
    // that block's 10, while the value for the whole ZMW is 30.
    hq.pulseEnd = 3;
    const ZmwMetrics full(fixture.header, hq, {}, metrics, events, productivity, control);
    EXPECT_EQ(full.ZmwSignal().baseline.red, 30.0f);
    EXPECT_EQ(full.ExcludedPulses().runCounts, (std::array<uint32_t, 4>{1, 1, 0, 0}));
    // IS_BASE marks the lower-case c as no base, so four pulses give three bases.
    EXPECT_EQ(full.Read().readLength, 3u);
    EXPECT_TRUE(full.Read().internalMode);
    ASSERT_TRUE(full.HqPulse() && full.HqSignal() && full.HqBase() && full.Subreads());
    EXPECT_EQ(full.HqPulse()->numPulses, 3);
    EXPECT_EQ(full.HqSignal()->baseline.red, 10.0f);
    EXPECT_EQ(full.HqBase()->baseCounts.G, 1u);
    EXPECT_EQ(full.Subreads()->maxSubreadLength, 0.0);

    // With an empty HQ region the values of the whole ZMW remain, while the HQ groups and the
    // subreads are absent.
    const ZmwMetrics empty(fixture.header, Hq(2, 2), {}, metrics, events, productivity, control);
    EXPECT_EQ(empty.ZmwSignal().baseline.red, 30.0f);
    EXPECT_EQ(empty.Read().hqLength, 0);
    EXPECT_FALSE(empty.HqPulse() || empty.HqSignal() || empty.HqBase() || empty.Subreads());
}
