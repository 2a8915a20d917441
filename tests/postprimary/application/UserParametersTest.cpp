/*
 * Pins what a UserParameters record holds straight after construction: the command line joined
 * from argc and argv, and the value each checked setting has while no option has been applied. The
 * second test compares literal values, so a default changed on purpose has to be changed here as
 * well.
 */
#include <gtest/gtest.h>

#include "postprimary/application/UserParameters.h"

using namespace Zelvor::Primary::Postprimary;

namespace {

TEST(UserParameters, CommandLineIsEveryArgumentFollowedByABlank)
{
    const char* argv[] = {"morvane", "-o", "x"};
    EXPECT_EQ(UserParameters(3, argv).commandLine, "morvane -o x ");
    // A count of 0 gives an empty text, not a single blank.
    EXPECT_EQ(UserParameters(0, argv).commandLine, "");
}

TEST(UserParameters, AFreshRecordHoldsTheInitialValues)
{
    const UserParameters p(0, nullptr);
    EXPECT_EQ(p.threads, 1);
    EXPECT_EQ(p.bamThreads, 4);
    EXPECT_EQ(p.minSubreadLength, 20);
    EXPECT_EQ(p.minPolymeraseReadLength, 50);
    EXPECT_EQ(p.flankLength, -1);
    EXPECT_EQ(p.minSoftAccuracy, -1.0f);
    EXPECT_EQ(p.minHardAccuracy, -1.0f);
    EXPECT_EQ(p.minFlankingScore, -1.0f);
    EXPECT_EQ(p.splitReadLength, 10000);
    EXPECT_EQ(p.splitReferenceLength, 15000);
    EXPECT_EQ(p.minSnr, 3.75f);
    EXPECT_EQ(p.asymmetricBarcodes.load(), 0);
    EXPECT_TRUE(p.whiteListZmwNumbers.Empty());
    EXPECT_TRUE(p.polymeraseReadMode);
    EXPECT_TRUE(p.sensitiveAdapterSearch && p.correctAdapters && p.useSplitControlWorkflow);
    EXPECT_TRUE(p.saveScraps && p.createZvi && p.hqRegionFromInput);
    EXPECT_FALSE(p.localAlnFlanking || p.hqRegionMode || p.inlineZvi || p.computeSubreadMetrics);
}

}  // namespace
