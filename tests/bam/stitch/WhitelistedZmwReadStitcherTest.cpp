/*
 * Checks a stitcher that joins a primary and a scraps BAM file for chosen hole numbers only, given
 * as a list or as a set of ranges. Tests write a small pair into a temporary directory, build the
 * stitcher on it and compare what it hands out as text: P or S for a primary or scraps record, a
 * space between records of one ZMW, a bar between ZMWs. A list keeps its own order and repeats,
 * while a set follows hole numbers. The remaining tests cover the stitched header, the error past
 * the end and an absent index.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bam/stitch/WhitelistedZmwReadStitcher.h"
#include "tests/bam/stitch/PairFixtures.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/TempDir.h"

using namespace Zelvor::BAM;
using Zelvor::Test::ErrorOf;
using Zelvor::Test::Groups;
using Zelvor::Test::TempDir;
using Zelvor::Test::WritePair;

namespace {

// Runs the stitcher until HasNext is false, so a caller can go on to check what it does once
// exhausted.
std::string AllGroups(WhitelistedZmwReadStitcher& stitcher)
{
    return Groups([&] { return stitcher.HasNext(); }, [&] { return stitcher.NextRaw(); });
}

}  // namespace

TEST(WhitelistedZmwReadStitcher, HandsOutTheListedZmwsInListOrder)
{
    struct Case
    {
        std::vector<int32_t> whiteList;
        std::string groups;
    };
    // Hole 5 is listed twice and comes out twice; 99 is in neither file and leaves no empty group.
    // Hole 7 has a scrap but no primary record, and still forms a group.
    const std::vector<Case> cases = {
        {{5, 3, 5, 99}, "P5 P5 S5|P3 S3|P5 P5 S5"},
        // Runs that start where the reader stands, after ones that do not.
        {{3, 5, 1}, "P3 S3|P5 P5 S5|P1"},
        {{3, 1, 3, 5}, "P3 S3|P1|P3 S3|P5 P5 S5"},
        {{7}, "S7"},
        {{}, ""},
    };
    TempDir dir;
    // The white list reaches records through the indexes: the files need not
    // be in hole-number order, and a ZMW's records need not be adjacent.
    const auto [primary, scraps] = WritePair(dir, "m", {5, 3, 5, 1}, {3, 5, 7});
    for (const auto& c : cases) {
        for (const size_t threads : {0, 2}) {
            SCOPED_TRACE(c.groups + ", threads " + std::to_string(threads));
            WhitelistedZmwReadStitcher stitcher{c.whiteList, primary, scraps, threads};
            EXPECT_EQ(AllGroups(stitcher), c.groups);
            // Past the end NextRaw gives an empty group, whereas Next throws.
            EXPECT_TRUE(stitcher.NextRaw().empty());
        }
    }
}

// A set of hole numbers hands out each ZMW of the files it holds once, in
// hole-number order, whatever the order of the files.
TEST(WhitelistedZmwReadStitcher, HandsOutTheZmwsOfASetInHoleNumberOrder)
{
    struct Case
    {
        std::vector<std::pair<int32_t, int32_t>> ranges;
        std::string groups;
    };
    // Ranges include both ends: {4, 7} takes 5 and 7, {-5, 1} takes 1, and adding the higher range
    // first does not change the order.
    const std::vector<Case> cases = {
        {{{5, 5}, {3, 3}, {99, 99}}, "P3 S3|P5 P5 S5"},
        {{{0, 2147483647}}, "P1|P3 S3|P5 P5 S5|S7"},
        {{{4, 7}, {-5, 1}}, "P1|P5 P5 S5|S7"},
        {{{8, 100}}, ""},
        {{}, ""},
    };
    TempDir dir;
    const auto [primary, scraps] = WritePair(dir, "m", {5, 3, 5, 1}, {3, 5, 7});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.groups);
        HoleNumberRanges holeNumbers;
        for (const auto& [first, last] : c.ranges) holeNumbers.Add(first, last);
        WhitelistedZmwReadStitcher stitcher{holeNumbers, primary, scraps};
        EXPECT_EQ(AllGroups(stitcher), c.groups);
    }
}

TEST(WhitelistedZmwReadStitcher, StitchesWithThePolymeraseHeader)
{
    TempDir dir;
    const auto [primary, scraps] = WritePair(dir, "m", {2, 2}, {2});
    WhitelistedZmwReadStitcher stitcher{{2}, primary, scraps};
    EXPECT_EQ(stitcher.PrimaryHeader().ReadGroups().front().ReadType(), "SUBREAD");
    EXPECT_EQ(stitcher.ScrapsHeader().ReadGroups().front().ReadType(), "SCRAP");

    const auto stitched = stitcher.Next();
    // Two primary pieces and one scrap become a single record that spans 0 to 30.
    EXPECT_EQ(stitched.FullName(), "m1/2/0_30");
    EXPECT_EQ(stitched.Header().ReadGroups().front().ReadType(), "POLYMERASE");
    EXPECT_EQ(ErrorOf([&] { stitcher.Next(); }),
              "no ZMW left in the white list, make sure you use WhitelistedZmwReadStitcher::HasNext before "
              "requesting next record");
}

TEST(WhitelistedZmwReadStitcher, NeedsBothIndexes)
{
    TempDir dir;
    const auto [primary, scraps] = WritePair(dir, "m", {1}, {1}, false);
    // The init captures are needed because C++17 does not let a lambda capture structured bindings
    // directly.
    EXPECT_EQ(
        ErrorOf([&primary = primary, &scraps = scraps] { WhitelistedZmwReadStitcher({1}, primary, scraps); }),
        "could not open ZVI file: " + primary + ".zvifor reading");
}
