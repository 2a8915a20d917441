/*
 * Checks the starting values of the data types used for cutting reads, and that a packet moved
 * into a list and out again arrives complete.
 */
#include <gtest/gtest.h>

#include <vector>

#include "postprimary/application/RuntimeMetaData.h"
#include "postprimary/labelling/RegionLabels.h"
#include "postprimary/labelling/ResultPacket.h"

namespace Zelvor::Primary::Postprimary {
namespace {

TEST(ResultPacketTest, DefaultPacketIsEmptyWithUnsetContext)
{
    const ResultPacket packet;
    EXPECT_EQ(packet.type, RegionLabelType::NONE);
    EXPECT_EQ(packet.length, 0u);
    EXPECT_TRUE(packet.name.empty());
    EXPECT_TRUE(packet.tags.empty());
    EXPECT_FALSE(packet.isControl);
    EXPECT_FALSE(packet.newlyFiltered);
    EXPECT_FALSE(packet.zmwTypeS);
    EXPECT_TRUE(packet.record.FullName().empty());

    // -1 marks an unset value, so 0 stays free for a real barcode or adapter index.
    const SubreadContext& c = packet.context;
    for (const int32_t value : {c.begin, c.end, c.barcodeBefore, c.barcodeAfter, c.adapterIndexBefore,
                                c.adapterIndexAfter, c.flankScoreBefore, c.flankScoreAfter})
        EXPECT_EQ(value, -1);
    EXPECT_EQ(c.accuracyBefore, 0.0f);
    EXPECT_EQ(c.accuracyAfter, 0.0f);
    EXPECT_FALSE(c.hasAdapterBefore);
    EXPECT_FALSE(c.hasAdapterAfter);
    EXPECT_EQ(c.type, RegionLabelType::NONE);
}

TEST(ResultPacketTest, MovingThroughAListKeepsEverythingAndEmptiesTheSource)
{
    ResultPacket packet;
    packet.name = "m1/7/10_20";
    packet.bases = "ACGTACGTAC";
    packet.qualities = "5555555555";
    packet.length = 10;
    packet.startIndex = 10;
    packet.type = RegionLabelType::INSERT;
    packet.context.begin = 10;
    packet.newlyFiltered = true;
    packet.tags["zm"] = int32_t{7};
    packet.tags["cx"] = uint8_t{3};
    // The record keeps its own name and sequence beside the packet's fields, so both copies are
    // checked after the moves.
    packet.record.Impl().Name(packet.name);
    packet.record.Impl().SetSequenceAndQualities(packet.bases, packet.qualities);

    std::vector<ResultPacket> list;
    // This goes through the move constructor, the later assignment to back through move
    // assignment; both must carry the fields over.
    list.push_back(std::move(packet));
    // Reading the packet after the move is intended: the test holds it to empty strings and tags,
    // which is more than the standard promises for a moved-from string.
    EXPECT_TRUE(packet.name.empty());
    EXPECT_TRUE(packet.bases.empty());
    EXPECT_TRUE(packet.qualities.empty());
    EXPECT_TRUE(packet.tags.empty());

    ResultPacket back;
    back = std::move(list.front());
    EXPECT_TRUE(list.front().name.empty());
    EXPECT_TRUE(list.front().tags.empty());
    EXPECT_EQ(back.name, "m1/7/10_20");
    EXPECT_EQ(back.bases, "ACGTACGTAC");
    EXPECT_EQ(back.qualities, "5555555555");
    EXPECT_EQ(back.length, 10u);
    EXPECT_EQ(back.startIndex, 10);
    EXPECT_EQ(back.type, RegionLabelType::INSERT);
    EXPECT_EQ(back.context.begin, 10);
    EXPECT_TRUE(back.newlyFiltered);
    // Each tag is read back as the type it was stored with, int32_t for zm and uint8_t for cx.
    EXPECT_EQ(back.tags.at("zm").ToInt32(), 7);
    EXPECT_EQ(back.tags.at("cx").ToUInt8(), 3);
    EXPECT_EQ(back.record.FullName(), "m1/7/10_20");
    EXPECT_EQ(back.record.Impl().Sequence(), "ACGTACGTAC");
}

TEST(ResultPacketTest, DefaultLabelSetHasNoHqRegion)
{
    const RegionLabels labels;
    EXPECT_TRUE(labels.adapters.empty());
    EXPECT_TRUE(labels.barcodes.empty());
    EXPECT_TRUE(labels.filtered.empty());
    EXPECT_TRUE(labels.contextFlags.empty());
    // A missing HQ region is told by an empty interval; where it lies is not fixed here.
    EXPECT_EQ(labels.hqRegion.begin, labels.hqRegion.end);
}

TEST(ResultPacketTest, RunFactsStartUnknown)
{
    const RuntimeMetaData rmd;
    EXPECT_EQ(rmd.platform, Platform::UNKNOWN);
    // -1 stands for not known, which keeps it apart from a count of 0 barcodes.
    EXPECT_EQ(rmd.barcodeCount, -1);
    EXPECT_EQ(rmd.barcodeMode, 0);
    EXPECT_FALSE(rmd.barcodeQualityIsScore);
    EXPECT_TRUE(rmd.movieName.empty());
}

}  // namespace
}  // namespace Zelvor::Primary::Postprimary
