/*
 * Checks how a region label is filled, how two neighbouring labels are cut apart, and how labels
 * sort by their start. A label covers the half-open range from begin to end. Cutting works in
 * place on two labels: it can move their bounds and clears the flags on the sides that meet, while
 * scores and indexes stay as they were. Sorting compares the start alone, so the order of ties
 * depends on a stable sort.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/zelvor/primary/RegionLabel.h"

using namespace Zelvor::Primary;

TEST(RegionLabel, ConstructorsFillTheGivenFieldsAndDefaultTheRest)
{
    const RegionLabel none;
    EXPECT_EQ(none.begin, 0);
    EXPECT_EQ(none.end, 0);
    // A score of -1 marks a label that was given none, as does the index of -1, while the accuracy
    // starts at 0.
    EXPECT_EQ(none.score, -1.0);
    EXPECT_EQ(none.sequenceIndex, -1);
    EXPECT_EQ(none.type, RegionLabelType::NONE);
    EXPECT_EQ(static_cast<char>(none.type), 'N');
    EXPECT_TRUE(none.standalone && none.beginStandalone && none.endStandalone);
    EXPECT_EQ(none.flankScore, -1);
    EXPECT_EQ(none.accuracy, 0.0f);

    // A 64-bit end and a size_t index are passed on purpose, so the constructor must accept them
    // next to plain integers.
    const uint64_t numBases = 1200;
    const RegionLabel hq(0, numBases, 42, size_t{3}, RegionLabelType::HQREGION);
    EXPECT_EQ(hq.end, 1200);
    EXPECT_EQ(hq.score, 42.0);
    EXPECT_EQ(hq.sequenceIndex, 3);
    EXPECT_EQ(static_cast<char>(hq.type), 'H');
    // Pulse bounds are not derived from the base bounds; they stay 0 until set.
    EXPECT_EQ(hq.pulseBegin, 0);
    EXPECT_EQ(hq.pulseEnd, 0);
    EXPECT_EQ(hq.Length(), 1200);
}

struct CutCase
{
    int32_t b1, e1, b2, e2;
    int32_t wantB1, wantE1, wantB2, wantE2;
    // True when the labels overlap or share a bound before the cut; a gap makes it false.
    bool touching;
};

TEST(RegionLabel, CutRegionLabelsSeparatesNeighbours)
{
    // An overlap from 5 to 10 has its middle at 7.5 and is cut at 8. When one label contains the
    // other, the outer range is halved and rounded down instead: (5 + 30) / 2 gives 17, and the
    // inner bounds 10 and 20 disappear.
    const std::vector<CutCase> cases = {
        {0, 10, 5, 20, 0, 8, 8, 20, true},      // overlap split at its middle, rounded up
        {0, 10, 6, 20, 0, 8, 8, 20, true},      //
        {0, 10, 9, 20, 0, 10, 10, 20, true},    // a one-base overlap goes to the second label
        {0, 10, 10, 20, 0, 10, 10, 20, true},   // touching: unchanged
        {0, 10, 12, 20, 0, 10, 12, 20, false},  // a gap: unchanged
        {5, 30, 10, 20, 5, 17, 17, 30, true},   // second nested in the first
        {10, 20, 5, 30, 5, 17, 17, 30, true},   // out of order
        {7, 7, 7, 7, 7, 7, 7, 7, true},         // two empty labels at one place
    };
    for (const auto& c : cases) {
        RegionLabel first(c.b1, c.e1, 42, 0, RegionLabelType::ADAPTER);
        RegionLabel second(c.b2, c.e2, 17, 1, RegionLabelType::ADAPTER);
        // Differs from the default of -1, so a cut that rebuilt the label would be noticed.
        first.flankScore = 9;
        RegionLabel::CutRegionLabels(&first, &second);
        SCOPED_TRACE(testing::Message()
                     << "[" << c.b1 << ", " << c.e1 << ") [" << c.b2 << ", " << c.e2 << ")");
        EXPECT_EQ(first.begin, c.wantB1);
        EXPECT_EQ(first.end, c.wantE1);
        EXPECT_EQ(second.begin, c.wantB2);
        EXPECT_EQ(second.end, c.wantE2);
        // The two facing sides lose their flag even when no bound moved, as for labels that merely
        // touch; the outer sides keep theirs.
        EXPECT_EQ(first.endStandalone, !c.touching);
        EXPECT_EQ(second.beginStandalone, !c.touching);
        EXPECT_TRUE(first.beginStandalone && second.endStandalone);
        EXPECT_EQ(first.score, 42.0);
        EXPECT_EQ(second.score, 17.0);
        EXPECT_EQ(first.flankScore, 9);
        EXPECT_EQ(second.sequenceIndex, 1);
    }
}

TEST(RegionLabel, CutRegionLabelsHandlesTheWholeCoordinateRange)
{
    RegionLabel first(INT32_MIN, INT32_MAX, 42, 0, RegionLabelType::ADAPTER);
    RegionLabel second(0, 10, 42, 0, RegionLabelType::ADAPTER);
    RegionLabel::CutRegionLabels(&first, &second);
    EXPECT_EQ(first.begin, INT32_MIN);
    // The bounds add up to -1, and half of that rounded down is -1. The length of this range does
    // not fit in 32 signed bits, so the middle needs wider arithmetic.
    EXPECT_EQ(first.end, -1);
    EXPECT_EQ(second.begin, -1);
    EXPECT_EQ(second.end, INT32_MAX);
}

TEST(RegionLabel, StableSortByBeginKeepsTiesInOrder)
{
    std::vector<RegionLabel> labels = {RegionLabel(5, 6, 1, 0, RegionLabelType::ADAPTER),
                                       RegionLabel(3, 4, 2, 0, RegionLabelType::ADAPTER),
                                       RegionLabel(5, 9, 3, 0, RegionLabelType::ADAPTER),
                                       RegionLabel(-2, 0, 4, 0, RegionLabelType::ADAPTER)};
    // Both labels at 5 keep their input order although their ends differ. The scores serve as
    // tags: 1 has to come before 3.
    std::stable_sort(labels.begin(), labels.end(), RegionBeginComparer);
    std::vector<double> scores;
    for (const auto& label : labels) scores.push_back(label.score);
    EXPECT_EQ(scores, (std::vector<double>{4, 2, 1, 3}));
}
