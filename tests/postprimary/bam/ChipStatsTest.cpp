/*
 * Checks which statistics series a ZMW adds to and which values land there. Small builders make
 * ZmwMetrics with or without the HQ metric groups, AddData sorts them into the series of a
 * ChipStats, and a fake chip layout decides which cells count as scattering metrology. One test
 * compares only series lengths over many kinds of ZMW, another follows single values through the
 * channels, and the last two cover the hole number split and growth.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "postprimary/bam/ChipStats.h"
#include "tests/postprimary/bam/EventDataFixture.h"
#include "tests/support/BlockMetricsFixture.h"

using namespace Zelvor::Primary;
using namespace Zelvor::Primary::Postprimary;
using Zelvor::Test::BlockMetricsFixture;
using Zelvor::Test::Chars;
using Zelvor::Test::MakeEventData;
using P = PacketFieldName;

namespace {

// A hole number carries x in its upper 16 bits and y in its lower 16, so this cell is x 7, y 3, or
// 458755 as one number. plainHole is its neighbour in y, which the fake layout reports as an
// ordinary cell.
constexpr uint32_t scatterHole = (7u << 16) | 3u;
constexpr uint32_t plainHole = (7u << 16) | 4u;
// Past the fake layout's cells: asking about it throws.
constexpr uint32_t foreignHole = (2000u << 16) | 1u;

// Scattering-metrology cells where the test says; throws like a real layout
// for a cell it does not have, and remembers what it was asked.
class FakeLayout : public ChipLayout
{
public:
    FakeLayout() : ChipLayout(Params{0, 0, 1000, 1000, 1, 2, 0, 0}) {}

    bool IsScatteringMetrology(uint16_t x, uint16_t y) const override
    {
        // Recorded before the range check, so a lookup that ends in the exception is remembered
        // too.
        asked.emplace_back(x, y);
        if (x >= 1000) throw std::runtime_error("out of range");
        return ((uint32_t{x} << 16) | y) == scatterHole;
    }
    uint8_t UnitCellTypeId(uint16_t, uint16_t) const override { return 1; }
    std::string Name() const override { return "fake"; }
    uint32_t GetUnitCellFeatures(const UnitCell&) const override { return 0; }
    std::vector<uint16_t> FilterMap() const override { return {1, 0}; }
    OstrelSensorROI GetSensorROI() const override { return OstrelSensorROI(0, 0, 64, 64, 1, 2, 32); }
    ChipClass GetChipClass() const override { return ChipClass::UNKNOWN; }
    int GetUnitCellIntType(const UnitCell&) const override { return 1; }

    // Mutable because the overridden query is const yet has to note its arguments.
    mutable std::vector<std::pair<uint16_t, uint16_t>> asked;
};

// Only productivity and sequencing vary between cases. The rest is fixed to values that
// ValuesGoToTheirSeriesByChannel looks for later: a failed SNR filter, single loading, read type
// FULLHQREAD0 and accuracy 0.85.
ProductivityInfo Classes(ProductivityClass productivity, bool sequencing)
{
    ProductivityInfo info;
    info.productivity = productivity;
    info.isSequencing = sequencing;
    info.failedSnrFilter = true;
    info.loading = LoadingClass::SINGLE;
    info.readType = ReadTypeClass::FULLHQREAD0;
    info.readAccuracy = 0.85f;
    return info;
}

// A ZMW with every metric group, computed from block metrics whose red and
// green baselines differ, over an HQ region in the first block.
ZmwMetrics FullZmw(const ProductivityInfo& info, uint32_t hole, bool control = false)
{
    BlockMetricsFixture fixture(2);
    // Red and green differ within a block, and the blocks differ from each other. A swapped
    // channel, or a whole-ZMW value used in place of the HQ one, therefore changes the number a
    // test sees.
    fixture.Set(MetricFieldName::BASELINE_RED_MEAN, {10, 30})
        .Set(MetricFieldName::BASELINE_GREEN_MEAN, {20, 40})
        .Set(MetricFieldName::NUM_PULSES, {3, 3});
    // Four events, of which the second is no base and is marked excluded. That leaves A, G and T,
    // the three bases behind the expected read length of 3.
    const EventData events =
        MakeEventData({{P::READOUT, Chars("AcGT")}, {P::IS_BASE, {1, 0, 1, 1}}, {P::IPD_LL, {1, 2, 3, 4}}},
                      {InsertState::BASE, InsertState::EXCLUDED_1, InsertState::BASE, InsertState::BASE}, hole);
    RegionLabel hq(0, 3, 42, 0, RegionLabelType::HQREGION);
    hq.pulseEnd = 3;
    // The control length 1500 and score 0.9 are filled in even when the control flag is false, so
    // a ZMW that is not a control must be kept out of the control series by the flag, not by
    // missing values.
    return ZmwMetrics(fixture.header, hq, {}, fixture.Build(), events, info,
                      ControlMetrics{true, control, 1500, 0.9f});
}

// What the run driver builds: the classes, the control verdict and subread
// lengths, nothing else.
ZmwMetrics ShortZmw(const ProductivityInfo& info, std::vector<std::pair<int32_t, int32_t>> adapters,
                    int32_t hqEnd = 1000)
{
    // Adapters cut the HQ region into inserts. With spans 100-150, 400-450 and 700-750 in a region
    // of 1000, the pieces between adapters are 150-400 and 450-700, 250 bases each.
    std::vector<RegionLabel> labels;
    for (const auto& span : adapters)
        labels.emplace_back(span.first, span.second, 42, 0, RegionLabelType::ADAPTER);
    return ZmwMetrics(RegionLabel(0, hqEnd, 42, 0, RegionLabelType::HQREGION), labels, info, ControlMetrics{},
                      true);
}

// The length of every series, by name ("hqSnr.G", "sequencingBaseline.red").
std::map<std::string, size_t> Lengths(const ChipStats& s)
{
    // Each series has to be entered here by hand. One that is left out is not compared by
    // EachKindOfZmwFeedsItsOwnSeries, whatever AddData does with it.
    std::map<std::string, size_t> lengths;
    const auto analog = [&lengths](const std::string& name, const ChipStats::AnalogSeries& g) {
        lengths[name + ".A"] = g.A.size();
        lengths[name + ".C"] = g.C.size();
        lengths[name + ".G"] = g.G.size();
        lengths[name + ".T"] = g.T.size();
    };
    const auto filter = [&lengths](const std::string& name, const ChipStats::FilterSeries& g) {
        lengths[name + ".green"] = g.green.size();
        lengths[name + ".red"] = g.red.size();
    };
    analog("hqPkmid", s.hqPkmid);
    analog("angleEstimate", s.angleEstimate);
    analog("snr", s.snr);
    analog("hqSnr", s.hqSnr);
    analog("numBasesByAnalog", s.numBasesByAnalog);
    analog("baselineSd", s.baselineSd);
    analog("baselineLevel", s.baselineLevel);
    filter("sequencingBaseline", s.sequencingBaseline);
    filter("scatteringMetrologyBaseline", s.scatteringMetrologyBaseline);
    // readScore is listed although no case expects it to be fed, which makes the test demand that
    // it stays empty.
    const std::pair<const char*, const ChipStats::Series*> singles[] = {
        {"pulseWidth", &s.pulseWidth},
        {"baseWidth", &s.baseWidth},
        {"hqReadLength", &s.hqReadLength},
        {"insertReadLength", &s.insertReadLength},
        {"numUnfilteredBases", &s.numUnfilteredBases},
        {"controlReadLength", &s.controlReadLength},
        {"readScore", &s.readScore},
        {"controlReadScore", &s.controlReadScore},
        {"readAccuracy", &s.readAccuracy},
        {"insertReadQuality", &s.insertReadQuality},
        {"pulseRate", &s.pulseRate},
        {"baseRate", &s.baseRate},
        {"localBaseRate", &s.localBaseRate},
        {"baseIpd", &s.baseIpd},
        {"hqBaseFraction", &s.hqBaseFraction},
        {"isSequencing", &s.isSequencing},
        {"failedSnr", &s.failedSnr},
        {"failedDme", &s.failedDme},
        {"internalMode", &s.internalMode},
        {"medianInsertLength", &s.medianInsertLength},
        {"productivity", &s.productivity},
        {"loading", &s.loading},
        {"readType", &s.readType},
        {"isRead", &s.isRead},
        {"pausiness", &s.pausiness},
    };
    for (const auto& [name, series] : singles) lengths[name] = series->size();
    return lengths;
}

using Names = std::set<std::string>;

// Spells the four keys exactly as the analog lambda in Lengths does; the two must change together.
Names Analogs(const std::string& name)
{
    return {name + ".A", name + ".C", name + ".G", name + ".T"};
}

Names Filters(const std::string& name)
{
    return {name + ".green", name + ".red"};
}

// Union of the parts, so a name that occurs in two of them still stands for one expected entry.
Names Join(std::initializer_list<Names> parts)
{
    Names all;
    for (const Names& part : parts) all.insert(part.begin(), part.end());
    return all;
}

// Expected from every case below, controls and undefined ZMWs included.
const Names classSeries{"productivity", "loading", "readType"};
// Expected from each ZMW that is not a control, whatever its productivity class.
const Names nonControlSeries{"internalMode", "isRead", "isSequencing", "failedSnr", "failedDme"};
// Needs a productive ZMW that is not a control, but no HQ metric groups: the short metrics of
// ShortZmw feed these as well.
const Names fromEveryProductive =
    Join({Analogs("snr"), {"numUnfilteredBases", "hqReadLength", "readAccuracy"}});
// Present only when the ZMW also carries the HQ signal and base groups, as those from FullZmw do.
const Names fromHqGroups = Join({Analogs("hqPkmid"), Analogs("angleEstimate"), Analogs("hqSnr"),
                                 Analogs("numBasesByAnalog"), Analogs("baselineSd"), Analogs("baselineLevel"),
                                 {"baseRate", "baseWidth", "baseIpd", "localBaseRate", "hqBaseFraction", "pausiness",
                                  "pulseRate", "pulseWidth"}});

}  // namespace

TEST(ChipStats, EachKindOfZmwFeedsItsOwnSeries)
{
    using PC = ProductivityClass;
    struct Case
    {
        const char* what;
        ZmwMetrics metrics;
        // Names must match the keys of Lengths letter for letter. The check walks those keys, so a
        // name that exists only here is never looked at.
        Names fed;
    };
    // The two filter baselines depend on separate conditions: the sequencing one on the
    // isSequencing flag, the scattering one on the cell type. The empty sequencing ZMW on a
    // scattering cell feeds both, the undefined one only the second. The first case has both
    // conditions too, yet feeds neither, because being a control comes first.
    const std::vector<Case> cases = {
        {"productive control", FullZmw(Classes(PC::P1, true), scatterHole, true),
         Join({classSeries, {"controlReadLength", "controlReadScore"}})},
        {"empty control", FullZmw(Classes(PC::P0, false), plainHole, true),
         Join({classSeries, {"controlReadLength", "controlReadScore"}})},
        {"empty, sequencing, scattering cell", FullZmw(Classes(PC::P0, true), scatterHole),
         Join({classSeries, nonControlSeries, Filters("sequencingBaseline"), Filters("scatteringMetrologyBaseline")})},
        {"other, not sequencing, plain cell", FullZmw(Classes(PC::P2, false), plainHole),
         Join({classSeries, nonControlSeries})},
        {"undefined, not sequencing, scattering cell", FullZmw(Classes(PC::UNDEFINED, false), scatterHole),
         Join({classSeries, nonControlSeries, Filters("scatteringMetrologyBaseline")})},
        {"productive, sequencing, plain cell", FullZmw(Classes(PC::P1, true), plainHole),
         Join({classSeries, nonControlSeries, Filters("sequencingBaseline"), fromEveryProductive, fromHqGroups})},
        {"productive on a hole the layout lacks", FullZmw(Classes(PC::P1, false), foreignHole),
         Join({classSeries, nonControlSeries, fromEveryProductive, fromHqGroups})},
        {"productive with inserts, no HQ groups", ShortZmw(Classes(PC::P1, false), {{100, 150}, {400, 450}, {700, 750}}),
         Join({classSeries, nonControlSeries, fromEveryProductive,
               {"insertReadLength", "insertReadQuality", "medianInsertLength"}})},
        {"productive, one adapter: no median insert", ShortZmw(Classes(PC::P1, false), {{400, 450}}),
         Join({classSeries, nonControlSeries, fromEveryProductive, {"insertReadLength", "insertReadQuality"}})},
        {"productive, HQ too short for inserts", ShortZmw(Classes(PC::P1, false), {}, 40),
         Join({classSeries, nonControlSeries, fromEveryProductive})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChipStats stats(4);
        FakeLayout layout;
        // The layout throws for foreignHole. AddData has to absorb that and still add the
        // remaining series, leaving out only the scattering baseline.
        ASSERT_NO_THROW(stats.AddData(c.metrics, layout));
        // count() on a set is 0 or 1, which doubles as the expected length after one ZMW. A series
        // fed by mistake fails with 1 against 0, and one fed twice fails with 2 against 1.
        for (const auto& [name, length] : Lengths(stats)) EXPECT_EQ(length, c.fed.count(name)) << name;
    }
}

TEST(ChipStats, ValuesGoToTheirSeriesByChannel)
{
    ChipStats stats;
    FakeLayout layout;
    const ZmwMetrics zmw = FullZmw(Classes(ProductivityClass::P1, true), scatterHole);
    const SignalMetrics& whole = zmw.ZmwSignal();
    const SignalMetrics& hq = *zmw.HqSignal();
    // The routing is only seen when the channels differ.
    ASSERT_NE(whole.baseline.red, whole.baseline.green);
    ASSERT_NE(hq.baseline.red, hq.baseline.green);
    ASSERT_NE(whole.baseline.red, hq.baseline.red);

    stats.AddData(zmw, layout);
    // A sequencing ZMW on a scattering cell feeds both filter baselines, and both take the value
    // of the whole ZMW, while baselineLevel below takes that of the HQ region.
    EXPECT_EQ(stats.sequencingBaseline.red, std::vector<float>{whole.baseline.red});
    EXPECT_EQ(stats.sequencingBaseline.green, std::vector<float>{whole.baseline.green});
    EXPECT_EQ(stats.scatteringMetrologyBaseline.red, std::vector<float>{whole.baseline.red});
    EXPECT_EQ(stats.scatteringMetrologyBaseline.green, std::vector<float>{whole.baseline.green});
    // Analogs A and C are read in the red channel, G and T in the green one, so each pair shares a
    // single baseline.
    for (const auto* level : {&stats.baselineLevel.A, &stats.baselineLevel.C})
        EXPECT_EQ(*level, std::vector<float>{hq.baseline.red});
    for (const auto* level : {&stats.baselineLevel.G, &stats.baselineLevel.T})
        EXPECT_EQ(*level, std::vector<float>{hq.baseline.green});
    EXPECT_EQ(stats.baselineSd.A, std::vector<float>{hq.baselineSD.red});
    EXPECT_EQ(stats.baselineSd.T, std::vector<float>{hq.baselineSD.green});
    EXPECT_EQ(stats.numBasesByAnalog.G, std::vector<float>{static_cast<float>(zmw.HqBase()->baseCounts.G)});
    EXPECT_EQ(stats.numBasesByAnalog.A, std::vector<float>{static_cast<float>(zmw.HqBase()->baseCounts.A)});
    EXPECT_EQ(stats.hqReadLength, std::vector<float>{3.0f});
    EXPECT_EQ(stats.numUnfilteredBases, std::vector<float>{3.0f});
    EXPECT_EQ(stats.internalMode, std::vector<float>{1.0f});
    EXPECT_EQ(stats.readAccuracy, std::vector<float>{0.85f});
    // Flags and classes are stored as floats: a flag becomes 0 or 1, a class its enum number.
    EXPECT_EQ(stats.failedSnr, std::vector<float>{1.0f});
    EXPECT_EQ(stats.failedDme, std::vector<float>{0.0f});
    EXPECT_EQ(stats.loading, std::vector<float>{1.0f});
    EXPECT_EQ(stats.readType, std::vector<float>{1.0f});

    // Class values travel unchanged, the undefined class too.
    ProductivityInfo undefined;
    // From here on the same ChipStats keeps growing. Comparing a whole vector with a single value
    // then also shows that the other ZMWs added nothing to that series.
    stats.AddData(ShortZmw(undefined, {}), layout);
    EXPECT_EQ(stats.productivity, (std::vector<float>{1.0f, 255.0f}));
    EXPECT_EQ(stats.loading.back(), 255.0f);

    const ZmwMetrics control = FullZmw(Classes(ProductivityClass::P1, true), plainHole, true);
    stats.AddData(control, layout);
    // Exactly one entry, although the first ZMW carried the same control length and score without
    // being a control.
    EXPECT_EQ(stats.controlReadLength, std::vector<float>{1500.0f});
    EXPECT_EQ(stats.controlReadScore, std::vector<float>{0.9f});

    const ZmwMetrics inserts = ShortZmw(Classes(ProductivityClass::P1, false), {{100, 150}, {400, 450}, {700, 750}});
    stats.AddData(inserts, layout);
    EXPECT_EQ(stats.insertReadLength, std::vector<float>{static_cast<float>(inserts.Subreads()->maxSubreadLength)});
    // The inserts between adapters are both 250 long, hence the median. The earlier productive ZMW
    // had no subread lengths and left no entry.
    EXPECT_EQ(stats.medianInsertLength, std::vector<float>{250.0f});
    // Four ZMWs have been added by now, and none of them has fed this series.
    EXPECT_TRUE(stats.readScore.empty());
}

TEST(ChipStats, HoleNumberIsSplitIntoRowAndColumn)
{
    ChipStats stats;
    FakeLayout layout;
    // The number is 64 * 65536 + 5 = 4194309. Swapped halves would ask for (5, 64).
    stats.AddData(FullZmw(Classes(ProductivityClass::P0, false), (64u << 16) | 5u), layout);
    // One lookup per ZMW, made even for an empty one that is not sequencing.
    ASSERT_EQ(layout.asked.size(), 1u);
    EXPECT_EQ(layout.asked[0], (std::pair<uint16_t, uint16_t>{64, 5}));
}

TEST(ChipStats, GrowsPastItsReservation)
{
    // Starting from a reservation of 0 shows that the constructor argument is a hint for memory
    // and not a limit: 100 ZMWs must leave 100 entries, also in the nested analog and filter
    // series.
    ChipStats stats(0);
    FakeLayout layout;
    const ZmwMetrics zmw = FullZmw(Classes(ProductivityClass::P1, true), scatterHole);
    for (int i = 0; i < 100; ++i) stats.AddData(zmw, layout);
    EXPECT_EQ(stats.productivity.size(), 100u);
    EXPECT_EQ(stats.hqSnr.T.size(), 100u);
    EXPECT_EQ(stats.scatteringMetrologyBaseline.green.size(), 100u);

    const ChipStats reserved(5000);
    // Compared with "at least", since reserve may allocate more than it was asked for. One plain,
    // one analog and one filter series stand for the three kinds that have to be reserved.
    EXPECT_GE(reserved.pausiness.capacity(), 5000u);
    EXPECT_GE(reserved.baselineLevel.T.capacity(), 5000u);
    EXPECT_GE(reserved.scatteringMetrologyBaseline.red.capacity(), 5000u);
}
