/*
 * Checks how GenomicInterval parses region texts and how two intervals relate. Positions are
 * zero-based and half-open, and are taken from the text as written. An interval whose start is not
 * below its stop is still constructed but counts as empty, which affects the cover and intersect
 * results.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "bam/file/GenomicInterval.h"
#include "tests/support/ErrorOf.h"

using namespace Zelvor::BAM;

TEST(GenomicInterval, ParsesRegionTexts)
{
    struct Case
    {
        std::string region;
        std::string name;
        int32_t start, stop;
    };
    // A name without a range, with or without the colon, runs from 0 to 536870912. Reversed bounds
    // are stored unswapped, and an empty name is accepted.
    const std::vector<Case> cases = {
        {"chr1", "chr1", 0, 536870912},
        {"chr1:", "chr1", 0, 536870912},
        {"chr1:100-200", "chr1", 100, 200},
        {"chr1:200-100", "chr1", 200, 100},
        {":5-6", "", 5, 6},
    };
    for (const auto& c : cases) {
        const GenomicInterval interval{c.region};
        EXPECT_EQ(interval.Name(), c.name) << c.region;
        EXPECT_EQ(interval.Start(), c.start) << c.region;
        EXPECT_EQ(interval.Stop(), c.stop) << c.region;
    }
    EXPECT_TRUE(GenomicInterval{"chr1:200-100"}.IsEmpty());
}

TEST(GenomicInterval, RefusesMalformedRegionTexts)
{
    for (const std::string region : {"", "a:b:c", "chr1:1-2-3", "chr1::"})
        EXPECT_EQ(Zelvor::Test::ErrorOf([&] { GenomicInterval{region}; }), "malformed region string")
            << region;
    // Errors in the numbers surface as std::out_of_range or std::invalid_argument. Both derive
    // from std::logic_error, so a handler for std::runtime_error does not catch them.
    EXPECT_THROW(GenomicInterval{"chr1:5-"}, std::out_of_range);
    EXPECT_THROW(GenomicInterval{"chr1:5"}, std::out_of_range);
    EXPECT_THROW(GenomicInterval{"chr1:x-5"}, std::invalid_argument);
    EXPECT_THROW(GenomicInterval{"chr1:5-99999999999"}, std::out_of_range);
}

TEST(GenomicInterval, CoversAndIntersects)
{
    const GenomicInterval tenToTwenty{"chr1", 10, 20};
    struct Case
    {
        GenomicInterval other;
        bool covers, coveredBy, intersects;
    };
    // The stop is exclusive: 19-30 shares position 19 with 10-20, while 20-30 shares nothing. An
    // empty interval on the same name is covered wherever it lies, as with 50-50 and 30-25, but it
    // intersects nothing and covers nothing here. A different name makes all three relations
    // false, even for an empty interval.
    const std::vector<Case> cases = {
        {{"chr1", 12, 15}, true, false, true},  {{"chr1", 10, 20}, true, true, true},
        {{"chr1", 5, 25}, false, true, true},   {{"chr1", 15, 25}, false, false, true},
        {{"chr1", 19, 30}, false, false, true}, {{"chr1", 20, 30}, false, false, false},
        {{"chr1", 0, 10}, false, false, false}, {{"chr1", 50, 50}, true, false, false},
        {{"chr1", 30, 25}, true, false, false}, {{"chr2", 12, 15}, false, false, false},
        {{"chr2", 5, 5}, false, false, false},
    };
    for (const auto& c : cases) {
        const std::string what =
            c.other.Name() + ":" + std::to_string(c.other.Start()) + "-" + std::to_string(c.other.Stop());
        EXPECT_EQ(tenToTwenty.Covers(c.other), c.covers) << what;
        // Covers and CoveredBy must mirror each other, and Intersects must not depend on which
        // side is asked.
        EXPECT_EQ(c.other.CoveredBy(tenToTwenty), c.covers) << what;
        EXPECT_EQ(tenToTwenty.CoveredBy(c.other), c.coveredBy) << what;
        EXPECT_EQ(tenToTwenty.Intersects(c.other), c.intersects) << what;
        EXPECT_EQ(c.other.Intersects(tenToTwenty), c.intersects) << what;
    }
}
