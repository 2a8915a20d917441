/*
 * Builds block metrics from a fixture of raw integer arrays plus a header and checks the series
 * derived from them. Raw values are divided by the scaling factor that the header lists for the
 * chosen frequency; rates, signal-to-noise ratios, minima and means are then worked out block by
 * block, and pulse ranges are mapped to block ranges. Input is set on the fixture before Build,
 * which can be called again after a change, as several tests do.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <json/value.h>

#include "common/zelvor/primary/BlockLevelMetrics.h"
#include "tests/support/BlockMetricsFixture.h"
#include "tests/support/ErrorOf.h"

using namespace Zelvor::Primary;
using Zelvor::Test::BlockMetricsFixture;
using Zelvor::Test::ErrorOf;
using F = MetricFieldName;

TEST(BlockLevelMetrics, RejectsAFieldOfAnotherLength)
{
    BlockMetricsFixture fixture(10);
    fixture.Set(F::NUM_SANDWICHES, std::vector<int>(9, 1));
    const std::string error = ErrorOf([&] { fixture.Build(); });
    EXPECT_NE(error.find("Incorectly sized Metric NUM_SANDWICHES -- Expected 10 : Found 9"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("operator()"), std::string::npos) << error;

    // The first field of the construction order is reported, not the lowest value.
    fixture.Set(F::NUM_SANDWICHES, std::vector<int>(10, 1)).Set(F::NUM_BASES_A, {}).Set(F::PKZVAR_T, {1});
    // NUM_BASES_A is empty at the same time, but the error names PKZVAR_T, so the order of the
    // checks decides which field a caller hears about.
    EXPECT_NE(ErrorOf([&] { fixture.Build(); }).find("Metric PKZVAR_T -- Expected 10 : Found 1"),
              std::string::npos);

    // The copied fields are not checked.
    BlockMetricsFixture copies(10);
    copies.Set(F::PIXEL_CHECKSUM, {7}).Set(F::DME_STATUS, {});
    EXPECT_EQ(copies.Build().PixelChecksum().data, std::vector<int>{7});
}

TEST(BlockLevelMetrics, RejectsTooFewArraysAndUnknownFrequencies)
{
    BlockMetricsFixture fixture(3);
    const auto error = [&](std::vector<std::vector<int>> raw, MetricFrequency frequency) {
        return ErrorOf([&] { BlockLevelMetrics(raw, fixture.header, frequency, true); });
    };
    auto shortList = fixture.raw;
    shortList.resize(20);
    EXPECT_NE(error(shortList, MetricFrequency::HF).find("Expected 52 metric field arrays, found 20"),
              std::string::npos);
    EXPECT_EQ(error(fixture.raw, static_cast<MetricFrequency>(3)), "Unknown fieldFrequency");
    // Even a ZMW without any block data needs a known frequency.
    EXPECT_EQ(error(std::vector<std::vector<int>>(52), static_cast<MetricFrequency>(-1)),
              "Unknown fieldFrequency");
}

TEST(BlockLevelMetrics, ScalesEachFieldByItsFactorAtTheChosenFrequency)
{
    BlockMetricsFixture fixture(3);
    fixture.Set(F::NUM_PULSES, {25, 0, -5});
    // The same raw 25 has to come out as 25 / 10 = 2.5 at the high frequency and 25 / 5 = 5 at the
    // low one.
    fixture.header.hfMetricFields_[F::NUM_PULSES].scalingFactor = 10;
    fixture.header.lfMetricFields_ = {MetricField{F::NUM_PULSES, 5}};
    fixture.header.lfMetricFrames_ = 500;

    const BlockLevelMetrics high = fixture.Build();
    EXPECT_EQ(high.NumPulses().data, (std::vector<float>{2.5f, 0.0f, -0.5f}));
    EXPECT_EQ(high.NumPulses().framesPerBlock, 2000u);
    EXPECT_EQ(high.NumPulses().frameRate, 100.0f);

    const BlockLevelMetrics low{fixture.raw, fixture.header, MetricFrequency::LF, true};
    EXPECT_EQ(low.NumPulses().data, (std::vector<float>{5.0f, 0.0f, -1.0f}));
    EXPECT_EQ(low.NumPulses().frequency, MetricFrequency::LF);
    EXPECT_EQ(low.NumPulses().framesPerBlock, 500u);
    // A field the frequency does not list has no factor: its values are not numbers.
    EXPECT_TRUE(std::isinf(low.NumFrames().data[0]));
}

TEST(BlockLevelMetrics, AnalogSeriesAreKeptInTheOrderACTG)
{
    BlockMetricsFixture fixture(1);
    // Four different counts make a swap of two analogs visible. The arguments run A, C, G, T
    // although the series are kept with T before G.
    fixture.SetAnalogs(F::NUM_BASES_A, {1}, {2}, {3}, {4});
    const BlockLevelMetrics metrics = fixture.Build();
    const auto& n = metrics.NumBasesByAnalog().data;
    EXPECT_EQ(n.A[0], 1.0f);
    EXPECT_EQ(n.C[0], 2.0f);
    EXPECT_EQ(n.G[0], 3.0f);
    EXPECT_EQ(n.T[0], 4.0f);
    EXPECT_EQ(metrics.NumBases().data[0], 10.0f);
    // 60 seconds a minute over 20-second blocks.
    EXPECT_EQ(metrics.BaseRate().data.G[0], 9.0f);
}

TEST(BlockLevelMetrics, BaseRateIsBasesPerMinute)
{
    BlockMetricsFixture fixture(1);
    fixture.SetAnalogs(F::NUM_BASES_A, {12}, {0}, {0}, {0});
    // 12 bases in a 20-second block (2000 frames at 100 a second) make 12 * 60 / 20 = 36 a minute.
    EXPECT_EQ(fixture.Build().BaseRate().data.A[0], 36.0f);
}

TEST(BlockLevelMetrics, SingleChannelRunSharesItsBaselineAcrossChannels)
{
    BlockMetricsFixture fixture(2, false);
    // Block 0 has signal 10 over noise 2, which is SNR 5. Block 1 would reach 10 / 4 = 2.5, but
    // its base counts are zero, so no analog gets any weight.
    fixture.Set(F::BASELINE_SD, {2, 4}).Set(F::BASELINE_MEAN, {30, 0});
    fixture.SetAnalogs(F::PKMID_A, {10, 10}, {10, 10}, {10, 10}, {10, 10});
    fixture.SetAnalogs(F::NUM_BASES_A, {1, 0}, {2, 0}, {3, 0}, {4, 0});
    const BlockLevelMetrics metrics = fixture.Build();

    EXPECT_EQ(metrics.BaselineSD().data.green, (std::vector<float>{2, 4}));
    EXPECT_EQ(metrics.BaselineSD().data.red, (std::vector<float>{2, 4}));
    EXPECT_EQ(metrics.BaselineMean().data.red, (std::vector<float>{30, 0}));
    // A single-channel run has no angle to report, and both channels hold -1 instead.
    EXPECT_EQ(metrics.Angle().data.green, (std::vector<float>{-1, -1}));
    EXPECT_EQ(metrics.Angle().data.red, (std::vector<float>{-1, -1}));
    // Every analog at SNR 5, weighted by its share of the bases; a block
    // without bases has none.
    EXPECT_FLOAT_EQ(metrics.ChannelSNR().data.green[0], 5.0f);
    EXPECT_EQ(metrics.ChannelSNR().data.green, metrics.ChannelSNR().data.red);
    EXPECT_EQ(metrics.ChannelSNR().data.green[1], 0.0f);
}

TEST(BlockLevelMetrics, RelativeAmplitudesWeighTheChannelSnr)
{
    BlockMetricsFixture fixture(1, false);
    fixture.Set(F::BASELINE_SD, {2});
    fixture.SetAnalogs(F::PKMID_A, {10}, {10}, {10}, {10});
    // The ten bases give shares of 0.1, 0.2, 0.3 and 0.4. C, for one, then adds 5 * 0.2 * 0.25 /
    // 0.5 = 0.5, where 0.25 is the smallest amplitude in the list below.
    fixture.SetAnalogs(F::NUM_BASES_A, {1}, {2}, {3}, {4});
    // Letter and amplitude are matched by position, so the list gives A 1, C 0.5, G 0.25 and T 1.
    fixture.header.experimentMetadata_["DyeSet"]["BaseMap"] = "ACGT";
    Json::Value& amplitudes = fixture.header.experimentMetadata_["DyeSet"]["RelativeAmp"];
    for (const double a : {1.0, 0.5, 0.25, 1.0}) amplitudes.append(a);
    // Each analog's 5 * share, times 0.25 over its own amplitude.
    EXPECT_FLOAT_EQ(fixture.Build().ChannelSNR().data.red[0], 0.125f + 0.5f + 1.5f + 0.5f);

    // Without all four letters the dye set is not used.
    fixture.header.experimentMetadata_["DyeSet"]["BaseMap"] = "ACG";
    EXPECT_FLOAT_EQ(fixture.Build().ChannelSNR().data.red[0], 5.0f);
}

TEST(BlockLevelMetrics, TwoChannelRunKeepsItsChannelsApart)
{
    BlockMetricsFixture fixture(2);
    // A and C are measured against the red noise, G and T against the green. The red noise of 0 in
    // block 0 is the edge case: dividing by it would give no usable ratio.
    fixture.Set(F::BASELINE_RED_SD, {0, 2}).Set(F::BASELINE_GREEN_SD, {4, 4});
    fixture.Set(F::BASELINE_RED_MEAN, {11, 12}).Set(F::BASELINE_GREEN_MEAN, {21, 22});
    fixture.Set(F::ANGLE_RED, {30, 31}).Set(F::ANGLE_GREEN, {40, 41});
    fixture.SetAnalogs(F::PKMID_A, {8, 8}, {8, 8}, {16, 16}, {8, 8});
    fixture.SetAnalogs(F::PKMAX_A, {8, 12}, {8, 8}, {16, 40}, {8, 8});
    fixture.SetAnalogs(F::NUM_BASES_A, {1, 1}, {1, 1}, {1, 1}, {3, 3});
    const BlockLevelMetrics metrics = fixture.Build();

    EXPECT_EQ(metrics.BaselineMean().data.red, (std::vector<float>{11, 12}));
    EXPECT_EQ(metrics.BaselineMean().data.green, (std::vector<float>{21, 22}));
    EXPECT_EQ(metrics.Angle().data.green, (std::vector<float>{40, 41}));
    const auto& snr = metrics.ChannelSNR().data;
    // No red noise: no red SNR, and the red analogs count as SNR 0.
    EXPECT_EQ(snr.red[0], 0.0f);
    EXPECT_FLOAT_EQ(snr.red[1], 4.0f);
    // G at 4 for one base, T at 2 for three.
    EXPECT_FLOAT_EQ(snr.green[0], 0.25f * 4 + 0.75f * 2);
    // Block 0 takes the 0 of the red analogs. In block 1 the four ratios are 4, 4, 4 and 2, so T
    // decides.
    EXPECT_EQ(metrics.MinAnalogSNR().data[0], 0.0f);
    EXPECT_EQ(metrics.MinAnalogSNR().data[1], 2.0f);
    EXPECT_EQ(metrics.MaxPkMaxDelta().data[0], 0.0f);
    // PKMAX minus PKMID, over the channel's noise: A gives (12 - 8) / 2 = 2 and G gives (40 - 16)
    // / 4 = 6, the largest.
    EXPECT_EQ(metrics.MaxPkMaxDelta().data[1], 6.0f);
}

TEST(BlockLevelMetrics, MinChannelSnrIgnoresAChannelWithoutSignal)
{
    // One A and one G base per block: each channel's SNR is that analog's.
    BlockMetricsFixture fixture(3);
    fixture.Set(F::BASELINE_RED_SD, {1, 1, 1}).Set(F::BASELINE_GREEN_SD, {1, 1, 1});
    fixture.SetAnalogs(F::NUM_BASES_A, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0});
    fixture.SetAnalogs(F::PKMID_A, {3, 0, -2}, {0, 0, 0}, {5, 5, -1}, {0, 0, 0});
    const BlockLevelMetrics metrics = fixture.Build();
    EXPECT_EQ(metrics.ChannelSNR().data.green, (std::vector<float>{5, 5, -1}));
    EXPECT_EQ(metrics.ChannelSNR().data.red, (std::vector<float>{3, 0, -2}));
    // Block 0 takes the smaller ratio, 3. In block 1 red is 0 and drops out, leaving 5. In block 2
    // neither is positive, and the result is -1, not the smaller -2.
    EXPECT_EQ(metrics.MinChannelSNR().data, (std::vector<float>{3, 5, -1}));
}

TEST(BlockLevelMetrics, VarianceMeansLeaveOutTheFourthAnalog)
{
    BlockMetricsFixture fixture(1);
    // (3 + 6 + 9) / 3 = 6; with the 100 of G included the mean would be 118 / 4 = 29.5, so leaving
    // out the wrong analog shows at once.
    fixture.SetAnalogs(F::PKZVAR_A, {3}, {6}, {100}, {9});
    fixture.SetAnalogs(F::BPZVAR_A, {1}, {1}, {100}, {4});
    const BlockLevelMetrics metrics = fixture.Build();
    // A, C and T; G is the one left out.
    EXPECT_EQ(metrics.PkzVarMean().data[0], 6.0f);
    EXPECT_EQ(metrics.BpzVarMean().data[0], 2.0f);
}

TEST(BlockLevelMetrics, MetricRegionsMapPulsesToBlocks)
{
    BlockMetricsFixture fixture(4);
    // Pulses 0 to 9 fall in block 0, 10 to 19 in block 2 and 20 to 29 in block 3. Block 1 has
    // none, so no pulse maps to it.
    fixture.Set(F::NUM_PULSES, {10, 0, 10, 10});
    fixture.SetAnalogs(F::NUM_BASES_A, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {2, 2, 2, 2});
    const BlockLevelMetrics metrics = fixture.Build(true);

    struct Case
    {
        int32_t pulseBegin, pulseEnd;
        uint64_t begin, end;
    };
    // The block holding the last pulse is not included; a pulse past the
    // last one maps to one past the last block with pulses.
    for (const Case& c : std::vector<Case>{{5, 15, 0, 2},
                                           {0, 40, 0, 4},
                                           {10, 20, 2, 3},
                                           {10, 20, 2, 3},
                                           {0, 0, 0, 0},
                                           {5, 15, 0, 2},
                                           {-3, 9, 4, 0}}) {
        // Pulse -3 lies in no block and maps to 4, the same as a pulse past the end, so begin can
        // be greater than end. Two ranges are asked for twice, and the repeated answers have to
        // match.
        RegionLabel label;
        label.pulseBegin = c.pulseBegin;
        label.pulseEnd = c.pulseEnd;
        const MetricRegion region = metrics.GetMetricRegion(label);
        EXPECT_EQ(region.begin, c.begin) << c.pulseBegin << ", " << c.pulseEnd;
        EXPECT_EQ(region.end, c.end) << c.pulseBegin << ", " << c.pulseEnd;
        EXPECT_EQ(region.frequency, MetricFrequency::HF);
    }

    // Base-level labels count bases, five per block.
    const BlockLevelMetrics bases = fixture.Build(false);
    RegionLabel label;
    label.pulseBegin = 5;
    label.pulseEnd = 14;
    // Block 1 holds bases 5 to 9 and block 2 bases 10 to 14. Begin is therefore 1, and end is 2
    // because the block of base 14 is left out.
    EXPECT_EQ(bases.GetMetricRegion(label).begin, 1u);
    EXPECT_EQ(bases.GetMetricRegion(label).end, 2u);

    const MetricRegion full = metrics.GetFullRegion();
    EXPECT_EQ(full.begin, 0u);
    EXPECT_EQ(full.end, 4u);
}

TEST(BlockLevelMetrics, EmptyInputGivesEmptySeries)
{
    const BlockMetricsFixture fixture(0);
    const BlockLevelMetrics metrics = fixture.Build();
    EXPECT_TRUE(metrics.NumPulses().data.empty());
    EXPECT_TRUE(metrics.BaseRate().data.T.empty());
    EXPECT_TRUE(metrics.MinChannelSNR().data.empty());
    RegionLabel label;
    // With no blocks, one past the last block is 0, so a range of 100 pulses still ends at 0.
    label.pulseEnd = 100;
    EXPECT_EQ(metrics.GetMetricRegion(label).end, 0u);
    EXPECT_EQ(metrics.GetFullRegion().end, 0u);
}
