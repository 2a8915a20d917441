/*
 * Checks a set of int32_t numbers stored as a map from the first to the last number of each range,
 * both ends included. The first test compares the stored ranges with expected ones, and the second
 * checks the set operations through Contains. Both probe small numbers one by one together with
 * the ends of int32_t.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bam/stitch/HoleNumberRanges.h"

using Zelvor::BAM::HoleNumberRanges;

namespace {

// At these two values a step to the neighbouring number overflows, so joining touching ranges
// needs care here.
constexpr int32_t lowest = std::numeric_limits<int32_t>::min();
constexpr int32_t highest = std::numeric_limits<int32_t>::max();

// Ranges join when they overlap or touch, whatever order they come in, and
// the set holds a number exactly when one of its ranges does.
TEST(HoleNumberRanges, JoinsOverlappingAndTouchingRanges)
{
    using Adds = std::vector<std::pair<int32_t, int32_t>>;
    using Ranges = std::map<int32_t, int32_t>;
    // In the first row 3-5 and 4-6 overlap to 3-6, which touches 7 and becomes 3-7, while the
    // repeated 7 changes nothing. In the fifth, 2-20 links three separate ranges into 1-22. 5-6
    // and 8-9 stay apart because 7 is missing between them.
    const std::pair<Adds, Ranges> cases[] = {
        {{{150, 150}, {7, 7}, {7, 7}, {3, 5}, {4, 6}}, {{3, 7}, {150, 150}}},
        {{{1, 2}, {4, 5}, {3, 3}}, {{1, 5}}},
        {{{10, 20}, {1, 30}}, {{1, 30}}},
        {{{1, 30}, {10, 20}}, {{1, 30}}},
        {{{1, 3}, {10, 12}, {20, 22}, {2, 20}}, {{1, 22}}},
        {{{5, 6}, {8, 9}}, {{5, 6}, {8, 9}}},
        {{{9, 5}}, {}},  // reversed: nothing
        {{{0, highest}, {highest, highest}, {7, 7}}, {{0, highest}}},
        {{{highest, highest}, {highest - 1, highest - 1}}, {{highest - 1, highest}}},
        {{{lowest, lowest}, {lowest + 1, lowest + 1}, {highest, highest}},
         {{lowest, lowest + 1}, {highest, highest}}},
    };
    for (const auto& c : cases) {
        const auto& adds = c.first;
        const auto& expected = c.second;
        HoleNumberRanges ranges;
        for (const auto& [first, last] : adds) ranges.Add(first, last);
        const std::string what = ::testing::PrintToString(adds);
        EXPECT_EQ(ranges.Ranges(), expected) << what;
        EXPECT_EQ(ranges.Empty(), expected.empty()) << what;
        // A plain scan over the expected ranges, kept independent of the way Contains searches.
        const auto inExpected = [&expected](const int32_t n) {
            for (const auto& [first, last] : expected)
                if (first <= n && n <= last) return true;
            return false;
        };
        std::vector<int32_t> probes = {lowest, lowest + 1, lowest + 2, highest - 2, highest - 1, highest};
        // Runs past 150 on purpose, so the gap between 7 and 150 and the numbers on both sides of
        // 150 are all probed.
        for (int32_t n = -2; n <= 160; ++n) probes.push_back(n);
        for (const int32_t n : probes) EXPECT_EQ(ranges.Contains(n), inExpected(n)) << what << " " << n;
    }
}

}  // namespace

namespace {

// Both operations against the same sets probed number by number.
TEST(HoleNumberRanges, IntersectionAndComplementHoldTheRightNumbers)
{
    using Adds = std::vector<std::pair<int32_t, int32_t>>;
    const auto make = [](const Adds& adds) {
        HoleNumberRanges ranges;
        for (const auto& [first, last] : adds) ranges.Add(first, last);
        return ranges;
    };
    // Covers the empty set, the full set and ranges that end at either limit, where a complement
    // has no number left on one side.
    const std::vector<Adds> sets = {
        {},       {{lowest, highest}}, {{3, 7}, {150, 150}}, {{1, 5}, {7, 9}},
        {{5, 7}}, {{lowest, 0}},       {{highest, highest}}, {{lowest, lowest}, {0, 3}, {8, highest}},
    };
    std::vector<int32_t> probes = {lowest, lowest + 1, highest - 1, highest};
    for (int32_t n = -2; n <= 160; ++n) probes.push_back(n);
    for (const auto& x : sets) {
        const auto a = make(x);
        const auto complement = a.Complement();
        EXPECT_EQ(complement.Complement(), a) << ::testing::PrintToString(x);
        // Each number must be in exactly one of the two sets. For 3-7 and 150 the complement is
        // lowest to 2, 8 to 149 and 151 to highest.
        for (const int32_t n : probes) EXPECT_NE(complement.Contains(n), a.Contains(n)) << n;
        // Runs over ordered pairs, a set with itself included. For example, 3-7 and 150 with 1-5
        // and 7-9 leaves 3-5 and 7.
        for (const auto& y : sets) {
            const auto b = make(y);
            const auto both = a.Intersection(b);
            const std::string what = ::testing::PrintToString(x) + " and " + ::testing::PrintToString(y);
            EXPECT_EQ(both, b.Intersection(a)) << what;
            // Kept joined: made anew from its own ranges, it is the same set.
            HoleNumberRanges again;
            for (const auto& [first, last] : both.Ranges()) again.Add(first, last);
            EXPECT_EQ(again, both) << what;
            for (const int32_t n : probes)
                EXPECT_EQ(both.Contains(n), a.Contains(n) && b.Contains(n)) << what << " " << n;
        }
    }
    EXPECT_EQ(HoleNumberRanges::All().Ranges(), (std::map<int32_t, int32_t>{{lowest, highest}}));
}

}  // namespace
