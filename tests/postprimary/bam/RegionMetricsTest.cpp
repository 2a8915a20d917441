/*
 * Checks the summaries computed over a region of a read: signal levels and SNR, pulse rates and
 * widths, and base rates, durations and composition. Block metrics come from a fixture with
 * hand-picked values, and a region is given either as a range of blocks or as a label whose pulse
 * interval selects the blocks. Base metrics also read the event data, for calls and IPDs. Many
 * cases concern missing data, where it matters whether the answer is NaN or zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "postprimary/bam/BaseMetrics.h"
#include "postprimary/bam/PulseMetrics.h"
#include "postprimary/bam/SignalMetrics.h"
#include "tests/postprimary/bam/EventDataFixture.h"
#include "tests/support/BlockMetricsFixture.h"

using namespace Zelvor::Primary;
using namespace Zelvor::Primary::Postprimary;
using Zelvor::Test::BlockMetricsFixture;
using Zelvor::Test::Chars;
using Zelvor::Test::MakeEventData;
using F = MetricFieldName;
using P = PacketFieldName;

namespace {

// The range is half open: Blocks(2, 4) means blocks 2 and 3, and equal bounds give an empty
// region.
MetricRegion Blocks(uint64_t begin, uint64_t end)
{
    return MetricRegion{begin, end, MetricFrequency::HF};
}

// Bases and pulses are set independently, because base counts follow the first interval and
// block-based values the second.
RegionLabel Label(int32_t begin, int32_t end, int32_t pulseBegin, int32_t pulseEnd)
{
    RegionLabel label(begin, end, 42, 0, RegionLabelType::HQREGION);
    label.pulseBegin = pulseBegin;
    label.pulseEnd = pulseEnd;
    return label;
}

}  // namespace

TEST(SignalMetrics, BaselinesAreUpperMediansWithoutZeros)
{
    BlockMetricsFixture fixture(5);
    fixture.Set(F::BASELINE_RED_MEAN, {0, 5, 0, 7, 6}).Set(F::BASELINE_GREEN_MEAN, {4, 8, 0, 0, 0});
    fixture.Set(F::BASELINE_RED_SD, {0, 0, 0, 0, 0}).Set(F::BASELINE_GREEN_SD, {2, 2, 2, 2, 2});
    fixture.SetAnalogs(F::PKMID_A, {8, 8, 8, 8, 8}, {8, 8, 8, 8, 8}, {6, 6, 6, 6, 6}, {4, 4, 4, 4, 4});
    const BlockLevelMetrics metrics = fixture.Build();

    // Without zeros the red means are 5, 6, 7 with median 6. The green ones are 4 and 8, and for
    // an even count the upper one, 8, is taken. A and C use the red noise, G and T the green: 6 /
    // 2 = 3 for G and 4 / 2 = 2 for T.
    const SignalMetrics whole(Blocks(0, 5), metrics);
    EXPECT_EQ(whole.baseline.red, 6.0f);
    EXPECT_EQ(whole.baseline.green, 8.0f);
    EXPECT_EQ(whole.baselineSD.green, 2.0f);
    // No red noise at all: the red analogs have no SNR.
    EXPECT_TRUE(std::isnan(whole.baselineSD.red));
    EXPECT_TRUE(std::isnan(whole.snr.A));
    EXPECT_TRUE(std::isnan(whole.snr.C));
    EXPECT_EQ(whole.snr.G, 3.0f);
    EXPECT_EQ(whole.snr.T, 2.0f);

    // Blocks 2 and 3 hold red means 0 and 7, leaving 7. Both green means are 0, so nothing is left
    // and the result is NaN.
    const SignalMetrics part(Blocks(2, 4), metrics);
    EXPECT_EQ(part.baseline.red, 7.0f);
    EXPECT_TRUE(std::isnan(part.baseline.green));
}

TEST(SignalMetrics, AmplitudeIsWeightedByPulseFrames)
{
    BlockMetricsFixture fixture(2);
    fixture.SetAnalogs(F::PKMID_A, {10, 20}, {10, 20}, {10, 20}, {5, 7});
    // A is (10 * 1 + 20 * 3) / 4 = 17.5. C has no frames at all and gives 0, not NaN. For T the
    // block with -1 frames is dropped; had it been counted, the weights would add up to zero.
    fixture.SetAnalogs(F::PKMID_FRAMES_A, {1, 3}, {0, 0}, {0, 2}, {-1, 1});
    const SignalMetrics signal(Blocks(0, 2), fixture.Build());
    EXPECT_EQ(signal.pkMid.A, 17.5f);
    EXPECT_EQ(signal.pkMid.C, 0.0f);
    EXPECT_EQ(signal.pkMid.G, 20.0f);
    // Blocks without pulse frames do not count.
    EXPECT_EQ(signal.pkMid.T, 7.0f);
}

TEST(SignalMetrics, ChannelSnrIsTheMeanAndAnglesTheMedianOfTheChannel)
{
    BlockMetricsFixture fixture(3);
    fixture.Set(F::BASELINE_RED_SD, {1, 1, 1}).Set(F::BASELINE_GREEN_SD, {1, 1, 1});
    // Only A on the red channel and G on the green one have bases, so the empty C and T do not
    // pull the channel means down: red is (3 + 6 + 9) / 3 = 6, green (2 + 2 + 5) / 3 = 3.
    fixture.SetAnalogs(F::NUM_BASES_A, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0});
    fixture.SetAnalogs(F::PKMID_A, {3, 6, 9}, {0, 0, 0}, {2, 2, 5}, {0, 0, 0});
    // Negative angles are left out. Red keeps 30 and 40, whose upper median is 40; with the -1
    // included it would be 30.
    fixture.Set(F::ANGLE_RED, {-1, 40, 30}).Set(F::ANGLE_GREEN, {10, 20, -5});
    const BlockLevelMetrics metrics = fixture.Build();

    const SignalMetrics signal(Blocks(0, 3), metrics);
    EXPECT_EQ(signal.channelSnr.red, 6.0f);
    EXPECT_EQ(signal.channelSnr.green, 3.0f);
    EXPECT_EQ(signal.angle.A, 40.0f);
    EXPECT_EQ(signal.angle.C, 40.0f);
    EXPECT_EQ(signal.angle.T, 20.0f);
    EXPECT_EQ(signal.angle.G, 20.0f);

    // An empty region has NaN for SNR and baseline but 0 for the amplitude, so callers cannot use
    // one test for both.
    const SignalMetrics none(Blocks(1, 1), metrics);
    EXPECT_TRUE(std::isnan(none.channelSnr.red));
    EXPECT_TRUE(std::isnan(none.baseline.green));
    EXPECT_EQ(none.pkMid.A, 0.0f);

    // A region reaching past the blocks covers the blocks there are.
    const SignalMetrics beyond(Blocks(2, 99), metrics);
    EXPECT_EQ(beyond.channelSnr.red, 9.0f);
}

TEST(SignalMetrics, SingleChannelRunsHaveNoAngle)
{
    // The second argument makes this a run with a single channel.
    BlockMetricsFixture fixture(2, false);
    const SignalMetrics signal(Blocks(0, 2), fixture.Build());
    EXPECT_TRUE(std::isnan(signal.angle.A));
    EXPECT_TRUE(std::isnan(signal.angle.G));
}

TEST(PulseMetrics, WidthRateAndCountOverTheLabelsBlocks)
{
    BlockMetricsFixture fixture(4);
    fixture.Set(F::NUM_PULSES, {100, 200, 300, 50}).Set(F::PULSE_WIDTH, {200, 400, 900, 1000});
    const BlockLevelMetrics metrics = fixture.Build();

    // Pulses [0, 600) lie in the first three blocks.
    const PulseMetrics pulses(fixture.header, Label(0, 500, 0, 600), metrics);
    // The block widths are sums over pulses, so 200 / 100, 400 / 200 and 900 / 300 give 2, 2 and 3
    // frames a pulse. Their mean is divided by 100 frames a second to get seconds.
    EXPECT_FLOAT_EQ(pulses.pulseWidth, (2.0f + 2.0f + 3.0f) / 3 / 100);
    // 600 pulses over three blocks of 20 seconds make 10 a second.
    EXPECT_FLOAT_EQ(pulses.pulseRate, 10.0f);
    EXPECT_EQ(pulses.numPulses, 600);

    // A label without a pulse interval covers no blocks.
    const PulseMetrics none(fixture.header, Label(0, 500, 0, 0), metrics);
    EXPECT_EQ(none.pulseWidth, 0.0f);
    EXPECT_TRUE(std::isnan(none.pulseRate));
    EXPECT_EQ(none.numPulses, 0);

    // Without block timing there is no rate.
    fixture.header.hfMetricFrames_ = 0;
    EXPECT_EQ(PulseMetrics(fixture.header, Label(0, 500, 0, 600), fixture.Build()).pulseRate, 0.0f);
}

TEST(BaseMetrics, RatesDurationsAndCompositionOfTheLabel)
{
    // 200 bases; the label holds the first 100, 50 bases a block, every
    // tenth base after a pause of 512 frames (over 2.5 s at 100 fps).
    std::string calls;
    std::vector<uint32_t> ipdCodes;
    for (int i = 0; i < 200; ++i) {
        calls += "ACGT"[i % 4];
        // Code 200 decodes to 512 frames, while 50 is 50 frames. Bases 0, 10, up to 90 of the
        // label are therefore ten pauses in 100 bases.
        ipdCodes.push_back(i % 10 == 0 ? 200 : 50);
    }
    const EventData events = MakeEventData({{P::READOUT, Chars(calls)}, {P::IPD_V1, ipdCodes}});

    BlockMetricsFixture fixture(4);
    fixture.SetAnalogs(F::NUM_BASES_A, {12, 12, 12, 12}, {12, 12, 12, 12}, {13, 13, 13, 13},
                       {13, 13, 13, 13});
    fixture.Set(F::BASE_WIDTH, {500, 500, 1000, 1000});
    const BlockLevelMetrics metrics = fixture.Build(false);

    const BaseMetrics bases(fixture.header, Label(0, 100, 0, 100), metrics, events);
    // 500 frames over 50 bases is 10 frames, or 0.1 s. The label covers two blocks of 20 s, so its
    // rate is 100 / 40 = 2.5 bases a second.
    EXPECT_FLOAT_EQ(bases.baseWidth, 0.1f);
    EXPECT_FLOAT_EQ(bases.baseRate, 2.5f);
    // The median of 50 frames is turned into the mean of an exponential distribution by dividing
    // by ln 2, and then into seconds. The few long pauses do not shift the median.
    const double ipd = 50 / std::log(2.0) / 100;
    EXPECT_FLOAT_EQ(bases.ipd, static_cast<float>(ipd));
    // A stretch of 100 bases has 100 widths but only 99 gaps between them, hence the one IPD taken
    // off.
    const double activeTime = (static_cast<double>(bases.baseWidth) + bases.ipd) * 100 - bases.ipd;
    EXPECT_FLOAT_EQ(bases.localBaseRate, static_cast<float>(100 / activeTime));
    EXPECT_FLOAT_EQ(bases.hqRegionFraction, 0.5f);
    EXPECT_FLOAT_EQ(bases.pausiness, 0.1f);
    // Counted from the calls, not from the blocks: two blocks would give 12 + 12 = 24 for A.
    EXPECT_EQ(bases.baseCounts.A, 25u);
    EXPECT_EQ(bases.baseCounts.C, 25u);
    EXPECT_EQ(bases.baseCounts.T, 25u);
    EXPECT_EQ(bases.baseCounts.G, 25u);
}

TEST(BaseMetrics, LabelsWithoutPulsesOrBasesGiveNoDurations)
{
    const EventData events = MakeEventData(
        {{P::READOUT, Chars("AACCGGTT")}, {P::IPD_V1, {200, 200, 200, 200, 200, 200, 200, 200}}});
    BlockMetricsFixture fixture(1);
    const BlockLevelMetrics metrics = fixture.Build(false);

    // Bases 2 to 7 are CCGGTT, so they are still counted although the label has no pulses.
    // Durations need pulses: the IPD is NaN, and pausiness is 0 even though every IPD here is 512
    // frames.
    const BaseMetrics noPulses(fixture.header, Label(2, 8, 0, 0), metrics, events);
    EXPECT_TRUE(std::isnan(noPulses.ipd));
    EXPECT_EQ(noPulses.localBaseRate, 0.0f);
    EXPECT_EQ(noPulses.pausiness, 0.0f);
    EXPECT_EQ(noPulses.baseCounts.A, 0u);
    EXPECT_EQ(noPulses.baseCounts.T, 2u);

    // A single base has no pauses, however long its IPD.
    EXPECT_EQ(BaseMetrics(fixture.header, Label(0, 1, 0, 1), metrics, events).pausiness, 0.0f);

    // Labels reaching past the read count what lies inside it.
    const BaseMetrics beyond(fixture.header, Label(6, 50, 6, 50), metrics, events);
    EXPECT_EQ(beyond.baseCounts.T, 2u);
    EXPECT_EQ(beyond.baseCounts.C, 0u);
    EXPECT_FALSE(std::isnan(beyond.ipd));
}
