/*
 * Checks the value-to-name maps of the packet and metric field enumerations, and the two tables
 * that give packet fields their BAM tag and packing. Sizes and end keys pin the numbering, and
 * sampled names then show that it is not shifted.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/zelvor/primary/MetricFieldName.h"
#include "common/zelvor/primary/PacketFieldMap.h"
#include "common/zelvor/primary/PacketFieldName.h"

using namespace Zelvor::Primary;

TEST(FieldNameMap, PacketFieldNamesFollowTheEnumeration)
{
    // Keys of a map are unique and sorted, so 36 of them running from 0 to 35 leave no gap.
    const auto& names = PacketFieldName::nameMap();
    ASSERT_EQ(names.size(), 36u);
    EXPECT_EQ(names.begin()->first, 0);
    EXPECT_EQ(names.rbegin()->first, 35);
    // GAP is an enumerator that gets no name. As 0 to 35 are all taken, its value must lie outside
    // that range.
    EXPECT_EQ(names.count(PacketFieldName::GAP), 0u);

    const std::vector<std::pair<PacketFieldName, std::string>> expected = {
        {PacketFieldName::READOUT, "READOUT"},         {PacketFieldName::DEL_TAG, "DEL_TAG"},
        {PacketFieldName::SUB_TAG, "SUB_TAG"},         {PacketFieldName::LABEL, "LABEL"},
        {PacketFieldName::IPD_V1, "IPD_V1"},           {PacketFieldName::PW_V1, "PW_V1"},
        {PacketFieldName::IS_BASE, "IS_BASE"},         {PacketFieldName::OVERALL_QV, "OVERALL_QV"},
        {PacketFieldName::START_FRAME, "START_FRAME"}, {PacketFieldName::PKMID2_LL, "PKMID2_LL"},
    };
    // A missing value makes at() throw, which fails the test as well.
    for (const auto& [value, name] : expected) EXPECT_EQ(names.at(value), name) << name;
    EXPECT_EQ(PacketFieldName::count, 36);
}

TEST(FieldNameMap, MetricFieldNamesFollowTheEnumeration)
{
    const auto& names = MetricFieldName::nameMap();
    ASSERT_EQ(names.size(), 52u);
    EXPECT_EQ(names.rbegin()->first, 51);

    const std::vector<std::pair<MetricFieldName, std::string>> expected = {
        {MetricFieldName::NUM_FRAMES, "NUM_FRAMES"},
        {MetricFieldName::ANGLE_T, "ANGLE_T"},
        {MetricFieldName::NUM_PULSES, "NUM_PULSES"},
        {MetricFieldName::NUM_SANDWICHES, "NUM_SANDWICHES"},
        {MetricFieldName::PIXEL_CHECKSUM, "PIXEL_CHECKSUM"},
        {MetricFieldName::NUM_BASES_T, "NUM_BASES_T"},
        {MetricFieldName::DME_STATUS, "DME_STATUS"},
        {MetricFieldName::BASELINE_MEAN, "BASELINE_MEAN"},
    };
    for (const auto& [value, name] : expected) EXPECT_EQ(names.at(value), name) << name;
    EXPECT_EQ(MetricFieldName::count, 52);
}

TEST(FieldNameMap, IsBuiltOnceAndInitMapOnlyOverwritesEqualKeys)
{
    EXPECT_EQ(&PacketFieldName::nameMap(), &PacketFieldName::nameMap());

    // Key 2 collides with a packet field, while 100 and -1 lie outside 0 to 35 and must survive.
    std::map<int, std::string> names{{2, "old"}, {100, "kept"}, {-1, "kept too"}};
    PacketFieldName::initMap(names);
    EXPECT_EQ(names.at(2), "SUB_TAG");
    EXPECT_EQ(names.at(100), "kept");
    EXPECT_EQ(names.at(-1), "kept too");
    // 36 field names plus the two foreign keys; key 2 was replaced, not added.
    EXPECT_EQ(names.size(), 38u);
}

TEST(PacketFieldMap, TablesNameTagsAndPackingInFieldOrder)
{
    const auto tagsOf = [](const PacketFieldMap::Table& table) {
        // Joins the tags in the table's iteration order, so a missing, extra or swapped tag
        // changes the string. The packing is not part of it and is checked separately below.
        std::string tags;
        for (const auto& [field, tag] : table) tags += tag.first + " ";
        return tags;
    };
    EXPECT_EQ(tagsOf(PacketFieldMap::packetPulseFieldToBamID), "pt pq pv pa pm px pd pg sf ps pi ");
    EXPECT_EQ(tagsOf(PacketFieldMap::packetBaseFieldToBamID), "dt st dq sq iq mq ip ip pw pw ");

    const auto& base = PacketFieldMap::packetBaseFieldToBamID;
    // Two fields share the tag "ip" and differ only in packing, so a tag alone does not identify
    // its field. The doubled "ip" and "pw" above come from such pairs.
    EXPECT_EQ(base.at(PacketFieldName::IPD_V1), std::make_pair(std::string{"ip"}, FieldType::UINT8));
    EXPECT_EQ(base.at(PacketFieldName::IPD_LL), std::make_pair(std::string{"ip"}, FieldType::UINT16));
    EXPECT_EQ(PacketFieldMap::packetPulseFieldToBamID.at(PacketFieldName::START_FRAME).second,
              FieldType::UINT32);

    // Some fields have no tag in either table, so at() would throw for them.
    for (const auto field :
         {PacketFieldName::READOUT, PacketFieldName::OVERALL_QV, PacketFieldName::IS_BASE}) {
        EXPECT_EQ(base.count(field), 0u);
        EXPECT_EQ(PacketFieldMap::packetPulseFieldToBamID.count(field), 0u);
    }
}
