#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bam/record/Tag.h"
#include "postprimary/bam/EventData.h"
#include "postprimary/bam/TobEventData.h"
#include "tests/postprimary/bam/EventDataFixture.h"
#include "tests/support/ErrorOf.h"

using namespace Zelvor::Primary;
using namespace Zelvor::Primary::Postprimary;
using Zelvor::BAM::Tag;
using Zelvor::BAM::TagKind;
using Zelvor::Test::Chars;
using Zelvor::Test::ErrorOf;
using Zelvor::Test::MakeEventData;
using P = PacketFieldName;

namespace {

std::string Names(const std::vector<std::pair<std::string, Tag>>& tags)
{
    std::string names;
    for (const auto& tag : tags) names += tag.first + " ";
    return names;
}

const Tag& TagNamed(const std::vector<std::pair<std::string, Tag>>& tags, const std::string& name)
{
    for (const auto& tag : tags) {
        if (tag.first == name) return tag.second;
    }
    throw std::out_of_range("no tag " + name);
}

// Pulse-level events a, C, g, T: bases at 1 and 3.
EventData PulseEvents(Zelvor::Test::Fields fields)
{
    fields[P::READOUT] = Chars("aCgT");
    fields[P::IS_BASE] = {0, 1, 0, 1};
    fields.emplace(P::IPD_LL, std::vector<uint32_t>{0, 12, 0, 14});
    return MakeEventData(fields, std::vector<InsertState>(4, InsertState::BASE));
}

}  // namespace

TEST(ConvertData, PacksAndClampsEachFieldType)
{
    const std::vector<uint32_t> data{65, 200, 300, 70000, 4294967295u};
    const std::vector<bool> all;
    EXPECT_EQ(convertData(data, all, FieldType::CHAR, 0, 2).ToString(), std::string("A\x7f"));
    EXPECT_EQ(convertData(data, all, FieldType::UINT8, 0, 3).ToUInt8Array(),
              (std::vector<uint8_t>{65, 200, 255}));
    EXPECT_EQ(convertData(data, all, FieldType::UINT16, 2, 4).ToUInt16Array(),
              (std::vector<uint16_t>{300, 65535}));
    EXPECT_EQ(convertData(data, all, FieldType::UINT32, 3, 5).ToUInt32Array(),
              (std::vector<uint32_t>{70000, 4294967295u}));

    const Tag text = convertData(data, all, FieldType::CHAR, 0, 1);
    EXPECT_EQ(text.Kind(), TagKind::STRING);
    EXPECT_EQ(text.Modifier(), Zelvor::BAM::TagModifier::NO_MODIFIER);
    EXPECT_EQ(convertData(data, all, FieldType::UINT16, 3, 3).Kind(), TagKind::UINT16_ARRAY);
}

TEST(ConvertData, SelectsMaskedEventsAndStaysInsideTheData)
{
    const std::vector<uint32_t> data{1, 2, 3, 4, 5};
    const std::vector<bool> odd{false, true, false, true, false};
    EXPECT_EQ(convertData(data, odd, FieldType::UINT8, 0, 5).ToUInt8Array(), (std::vector<uint8_t>{2, 4}));
    EXPECT_EQ(convertData(data, odd, FieldType::UINT8, 2, 3).ToUInt8Array(), std::vector<uint8_t>{});
    // Ranges past the data, past the mask or running backwards give what exists.
    EXPECT_EQ(convertData(data, {}, FieldType::UINT8, 3, 50).ToUInt8Array(), (std::vector<uint8_t>{4, 5}));
    EXPECT_EQ(convertData(data, {true, true}, FieldType::UINT8, 0, 5).ToUInt8Array(),
              (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(convertData(data, {}, FieldType::UINT8, 4, 1).ToUInt8Array(), std::vector<uint8_t>{});
}

TEST(ConvertData, RejectsAnUnknownFieldType)
{
    const std::string error = ErrorOf([] { convertData({1}, {}, static_cast<FieldType>(4), 0, 1); });
    EXPECT_NE(error.find("Not aware of that FileType!"), std::string::npos) << error;
    EXPECT_NE(error.find("convertData"), std::string::npos) << error;
    EXPECT_THROW(convertData({1}, {}, static_cast<FieldType>(-1), 0, 1), std::runtime_error);
}

TEST(EventDataExport, BaseQualitiesComeFromTheBasesOfTheRange)
{
    const EventData pulses = PulseEvents({{P::OVERALL_QV, Chars("!5!+")}, {P::SUB_QV, Chars("####")}});
    EXPECT_EQ(pulses.BaseQualityValues(0, 4), "5+");
    EXPECT_EQ(pulses.BaseQualityValues(2, 4), "+");
    EXPECT_EQ(pulses.BaseQualityValues(0, 1), "");

    const EventData substitution = MakeEventData({{P::READOUT, Chars("ACG")}, {P::SUB_QV, Chars("123")}});
    EXPECT_EQ(substitution.BaseQualityValues(1, 3), "23");
    const EventData none = MakeEventData({{P::READOUT, Chars("ACG")}, {P::DEL_QV, Chars("123")}});
    EXPECT_EQ(none.BaseQualityValues(0, 3), "");
}

TEST(EventDataExport, PulseFieldsCoverEveryEventAndBaseFieldsOnlyTheBases)
{
    const EventData events =
        PulseEvents({{P::PKMID_LL, {5, 6, 7, 8}}, {P::LAB_QV, Chars("abcd")}, {P::DEL_TAG, Chars("-A-N")}});
    const auto tags = events.AvailableTagData(1, 3);
    EXPECT_EQ(Names(tags), "pq pm dt ip ");
    EXPECT_EQ(TagNamed(tags, "pm").ToUInt16Array(), (std::vector<uint16_t>{6, 7}));
    EXPECT_EQ(TagNamed(tags, "pq").ToString(), "bc");
    EXPECT_EQ(TagNamed(tags, "ip").ToUInt16Array(), std::vector<uint16_t>{12});
    EXPECT_EQ(TagNamed(tags, "dt").ToString(), "A");
}

TEST(EventDataExport, FrameCountsAreClampedToTheirTagWidth)
{
    const EventData pulses = PulseEvents({{P::IPD_LL, {0, 70000, 0, 14}}});
    EXPECT_EQ(TagNamed(pulses.AvailableTagData(0, 4), "ip").ToUInt16Array(),
              (std::vector<uint16_t>{65535, 14}));

    const EventData bases = MakeEventData({{P::READOUT, Chars("AC")}, {P::IPD_V1, {300, 7}}});
    const Tag ipd = TagNamed(bases.AvailableTagData(0, 2), "ip");
    EXPECT_EQ(ipd.Kind(), TagKind::UINT8_ARRAY);
    EXPECT_EQ(ipd.ToUInt8Array(), (std::vector<uint8_t>{255, 7}));
}

TEST(EventDataExport, BaseLevelDataGivesOnlyBaseTagsInTableOrder)
{
    const EventData events = MakeEventData({{P::READOUT, Chars("ACG")},
                                            {P::OVERALL_QV, Chars("+++")},
                                            {P::PW_V1, {1, 2, 3}},
                                            {P::IPD_V1, {4, 5, 6}},
                                            {P::MRG_QV, Chars("abc")},
                                            {P::SUB_TAG, Chars("NNN")},
                                            {P::PKMID_LL, {1, 2, 3}},
                                            {P::DEL_QV, Chars("xyz")}});
    const auto tags = events.AvailableTagData(0, 3);
    EXPECT_EQ(Names(tags), "st dq mq ip pw ");
    EXPECT_EQ(TagNamed(tags, "pw").ToUInt8Array(), (std::vector<uint8_t>{1, 2, 3}));
}
