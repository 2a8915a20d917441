/*
 * Checks how event data becomes the tags of a BAM record, first through convertData alone, then
 * through BaseQualityValues and AvailableTagData on whole EventData objects. convertData cuts a
 * range of events, drops those its mask leaves out, caps the rest to the field type and packs them
 * into one tag. The later tests build events from a few packet fields and check which tags come
 * out, in which order and width. Ranges are half-open and count events, not bases, which matters
 * once pulse-level data holds events that are not bases.
 */
#include <gtest/gtest.h>

#include <algorithm>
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

// The last name is followed by a space too, so expected lists end in one; comparing the text
// checks the order of the tags as well as their names.
std::string Names(const std::vector<std::pair<std::string, Tag>>& tags)
{
    std::string names;
    for (const auto& tag : tags) names += tag.first + " ";
    return names;
}

// The result refers into the given vector, so a caller passing a temporary must use the tag within
// the same expression or copy it. A missing name throws and so ends the test.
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
    // emplace keeps an IPD_LL the caller supplied. Some IPD_LL must be present, as it marks the
    // data as pulse-level; for such data MakeEventData fills in no insert states, hence the four
    // given below.
    fields.emplace(P::IPD_LL, std::vector<uint32_t>{0, 12, 0, 14});
    return MakeEventData(fields, std::vector<InsertState>(4, InsertState::BASE));
}

}  // namespace

TEST(ConvertData, PacksAndClampsEachFieldType)
{
    const std::vector<uint32_t> data{65, 200, 300, 70000, 4294967295u};
    // An empty mask selects the whole range, unlike a mask that is merely too short.
    const std::vector<bool> all;
    EXPECT_EQ(convertData(data, all, FieldType::CHAR, 0, 2).ToString(), std::string("A\x7f"));
    EXPECT_EQ(convertData(data, all, FieldType::UINT8, 0, 3).ToUInt8Array(),
              (std::vector<uint8_t>{65, 200, 255}));
    // Range [2, 4) reads 300 and 70000. The second is capped to 65535, where wrapping would give
    // 4464.
    EXPECT_EQ(convertData(data, all, FieldType::UINT16, 2, 4).ToUInt16Array(),
              (std::vector<uint16_t>{300, 65535}));
    EXPECT_EQ(convertData(data, all, FieldType::UINT32, 3, 5).ToUInt32Array(),
              (std::vector<uint32_t>{70000, 4294967295u}));

    // One character still makes a string, and an empty range still makes an array of the requested
    // type: the kind follows from the field type, not from the number of values.
    const Tag text = convertData(data, all, FieldType::CHAR, 0, 1);
    EXPECT_EQ(text.Kind(), TagKind::STRING);
    EXPECT_EQ(text.Modifier(), Zelvor::BAM::TagModifier::NO_MODIFIER);
    EXPECT_EQ(convertData(data, all, FieldType::UINT16, 3, 3).Kind(), TagKind::UINT16_ARRAY);
}

TEST(ConvertData, SelectsMaskedEventsAndStaysInsideTheData)
{
    const std::vector<uint32_t> data{1, 2, 3, 4, 5};
    const std::vector<bool> odd{false, true, false, true, false};
    // The mask is indexed by position in the data, not in the range: [0, 5) keeps indexes 1 and 3,
    // while [2, 3) holds just index 2, which is masked out.
    EXPECT_EQ(convertData(data, odd, FieldType::UINT8, 0, 5).ToUInt8Array(), (std::vector<uint8_t>{2, 4}));
    EXPECT_EQ(convertData(data, odd, FieldType::UINT8, 2, 3).ToUInt8Array(), std::vector<uint8_t>{});
    // Ranges past the data, past the mask or running backwards give what exists.
    EXPECT_EQ(convertData(data, {}, FieldType::UINT8, 3, 50).ToUInt8Array(), (std::vector<uint8_t>{4, 5}));
    // Events past the end of a non-empty mask count as not selected.
    EXPECT_EQ(convertData(data, {true, true}, FieldType::UINT8, 0, 5).ToUInt8Array(),
              (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(convertData(data, {}, FieldType::UINT8, 4, 1).ToUInt8Array(), std::vector<uint8_t>{});
}

TEST(ConvertData, EveryRangeOfEveryLengthHoldsEachValueCappedToItsType)
{
    // Values below, at and above each cap, at every start and length around
    // blocks of eight, against a value-by-value reference.
    std::vector<uint32_t> data(40);
    const std::vector<uint32_t> near{0, 65, 127, 128, 255, 256, 65535, 65536, 4294967295u};
    // 7 and 9 share no factor, so nine steps visit each of the nine values once. Odd indexes add
    // one, which lifts a value at a cap just over it: index 8 holds 127, index 17 holds 128. At
    // index 5 the largest value plus one wraps to 0; index 14 holds it unchanged.
    for (size_t i = 0; i < data.size(); ++i) data[i] = near[i * 7 % near.size()] + (i % 2);
    const std::vector<std::pair<FieldType, uint32_t>> types{{FieldType::CHAR, 127},
                                                            {FieldType::UINT8, 255},
                                                            {FieldType::UINT16, 65535},
                                                            {FieldType::UINT32, 4294967295u}};
    for (const auto& [type, largest] : types) {
        for (size_t begin = 0; begin < 4; ++begin) {
            for (size_t end = begin; end <= data.size(); ++end) {
                std::vector<uint32_t> expected;
                for (size_t i = begin; i < end; ++i) expected.push_back(std::min(data[i], largest));
                const Tag tag = convertData(data, {}, type, begin, end);
                std::vector<uint32_t> packed;
                switch (type) {
                    case FieldType::CHAR:
                        // Without the cast, a byte above 127 would be sign-extended to a huge
                        // number where char is signed, hiding which byte was really packed.
                        for (const char c : tag.ToString()) packed.push_back(static_cast<unsigned char>(c));
                        break;
                    case FieldType::UINT8:
                        for (const uint8_t v : tag.ToUInt8Array()) packed.push_back(v);
                        break;
                    case FieldType::UINT16:
                        for (const uint16_t v : tag.ToUInt16Array()) packed.push_back(v);
                        break;
                    case FieldType::UINT32:
                        packed = tag.ToUInt32Array();
                        break;
                }
                EXPECT_EQ(packed, expected)
                    << "type " << static_cast<int>(type) << " [" << begin << ", " << end << ")";
            }
        }
    }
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
    // Both quality fields are filled and the overall one wins: events 1 and 3 are bases, so the
    // result is "5+" with no '#'.
    const EventData pulses = PulseEvents({{P::OVERALL_QV, Chars("!5!+")}, {P::SUB_QV, Chars("####")}});
    EXPECT_EQ(pulses.BaseQualityValues(0, 4), "5+");
    EXPECT_EQ(pulses.BaseQualityValues(2, 4), "+");
    EXPECT_EQ(pulses.BaseQualityValues(0, 1), "");

    // Without overall qualities the substitution ones are used. Deletion qualities do not stand in
    // for them, and the result is then empty, not an error.
    const EventData substitution = MakeEventData({{P::READOUT, Chars("ACG")}, {P::SUB_QV, Chars("123")}});
    EXPECT_EQ(substitution.BaseQualityValues(1, 3), "23");
    const EventData none = MakeEventData({{P::READOUT, Chars("ACG")}, {P::DEL_QV, Chars("123")}});
    EXPECT_EQ(none.BaseQualityValues(0, 3), "");
}

TEST(EventDataExport, PulseFieldsCoverEveryEventAndBaseFieldsOnlyTheBases)
{
    const EventData events =
        PulseEvents({{P::PKMID_LL, {5, 6, 7, 8}}, {P::LAB_QV, Chars("abcd")}, {P::DEL_TAG, Chars("-A-N")}});
    // Events 1 and 2 are in range, but only event 1 is a base. So pq and pm carry two values,
    // while dt and ip carry one each, 'A' and 12.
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

    // The export caps a code of 300 to 255, whereas PulseWidths() decodes from its low 8 bits.
    const EventData bases = MakeEventData({{P::READOUT, Chars("AC")}, {P::IPD_V1, {300, 7}}});
    const Tag ipd = TagNamed(bases.AvailableTagData(0, 2), "ip");
    EXPECT_EQ(ipd.Kind(), TagKind::UINT8_ARRAY);
    EXPECT_EQ(ipd.ToUInt8Array(), (std::vector<uint8_t>{255, 7}));
}

TEST(EventDataExport, BaseLevelDataGivesOnlyBaseTagsInTableOrder)
{
    // Fields is a map, so the order written here has no effect on the result. PKMID_LL is filled
    // but gives no pm tag, because without IPD_LL the data is base-level; OVERALL_QV gives no tag
    // here either.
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

// Each array goes out as the input held it: frame counts 16-bit and CodecV1
// codes 8-bit at either level of data, photon levels in the width they were
// stored in, and pulse-level data carries its pulse fields without ip too.
TEST(EventDataExport, ArraysGoOutInTheEncodingAndWidthTheyCameIn)
{
    struct Case
    {
        std::string name;
        // Passed to RawEventData explicitly, so the level is not inferred from the fields:
        // base-level data can hold IPD_LL and pulse-level data can go without it.
        bool internal;
        Zelvor::Test::Fields fields;
        // Widths recorded for single fields. A field left out goes out in the width of the export
        // tables, which for ps is 32 bits.
        std::vector<std::pair<P, FieldType>> storedAs;
        std::string tags;  // the names, in order
        std::string tag;   // one of them, checked in full
        Tag expected;
    };
    const Zelvor::Test::Fields aCgT = {{P::READOUT, Chars("aCgT")}, {P::IS_BASE, {0, 1, 0, 1}}};
    const auto with = [](Zelvor::Test::Fields fields, const Zelvor::Test::Fields& more) {
        for (const auto& [field, values] : more) fields[field] = values;
        return fields;
    };
    // ip drops events that are not bases, so the codes {0, 65, 0, 255} give {65, 255}, while pm,
    // px and ps keep all four values. Without its recorded 32-bit width, pm would cap 70000 to
    // 65535.
    const std::vector<Case> cases = {
        {"base level, frame counts",
         false,
         {{P::READOUT, Chars("AC")}, {P::IPD_LL, {300, 65535}}},
         {},
         "ip ",
         "ip",
         Tag{std::vector<uint16_t>{300, 65535}}},
        {"pulse level, codes",
         true,
         with(aCgT, {{P::IPD_V1, {0, 65, 0, 255}}, {P::PW_V1, {0, 9, 0, 11}}}),
         {},
         "ip pw ",
         "ip",
         Tag{std::vector<uint8_t>{65, 255}}},
        {"pulse level without ip",
         true,
         with(aCgT, {{P::PX_LL, {1, 2, 3, 4}}, {P::PKMID_LL, {5, 6, 7, 8}}}),
         {},
         "pm px ",
         "px",
         Tag{std::vector<uint16_t>{1, 2, 3, 4}}},
        {"32-bit photon levels",
         true,
         with(aCgT, {{P::PKMID_LL, {70000, 6, 4294967295u, 8}}}),
         {{P::PKMID_LL, FieldType::UINT32}},
         "pm ",
         "pm",
         Tag{std::vector<uint32_t>{70000, 6, 4294967295u, 8}}},
        {"16-bit second levels stay 16-bit",
         true,
         with(aCgT, {{P::PKMEAN2_LL, {1, 2, 3, 65535}}}),
         {{P::PKMEAN2_LL, FieldType::UINT16}},
         "ps ",
         "ps",
         Tag{std::vector<uint16_t>{1, 2, 3, 65535}}},
        {"width unknown: the tables'",
         true,
         with(aCgT, {{P::PKMEAN2_LL, {1, 2, 3, 4}}}),
         {},
         "ps ",
         "ps",
         Tag{std::vector<uint32_t>{1, 2, 3, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<uint32_t>> packets(P::count);
        for (const auto& [field, values] : c.fields) packets[field] = values;
        RawEventData raw{std::move(packets), c.internal};
        // Widths must be recorded and events counted before raw is moved into the parent below.
        for (const auto& [field, type] : c.storedAs) raw.StoredAs(field, type);
        const size_t events = raw.NumEvents();
        const std::vector<InsertState> states(events, InsertState::BASE);
        const EventData data{0, 7, false, EventDataParent{std::move(raw)}, std::vector<InsertState>(states)};
        EXPECT_EQ(data.Internal(), c.internal);
        const auto tags = data.AvailableTagData(0, events);
        EXPECT_EQ(Names(tags), c.tags);
        const Tag& tag = TagNamed(tags, c.tag);
        EXPECT_EQ(tag.Kind(), c.expected.Kind());
        // A failed EXPECT does not stop the test, so the case is left here before a tag is read as
        // an array of another type. The default branch then handles the 8-bit arrays.
        if (tag.Kind() != c.expected.Kind()) continue;
        switch (tag.Kind()) {
            case TagKind::UINT32_ARRAY:
                EXPECT_EQ(tag.ToUInt32Array(), c.expected.ToUInt32Array());
                break;
            case TagKind::UINT16_ARRAY:
                EXPECT_EQ(tag.ToUInt16Array(), c.expected.ToUInt16Array());
                break;
            default:
                EXPECT_EQ(tag.ToUInt8Array(), c.expected.ToUInt8Array());
                break;
        }
    }

    // Durations in frames come from the frame counts where the data holds
    // them, else from the codes, whatever the level.
    std::vector<std::vector<uint32_t>> packets(P::count);
    // One duration is held as frame counts, the other as codes. The counts come back unchanged,
    // 65535 included, although codes reach no further than 952; codes 65 and 255 decode to 66 and
    // 952.
    packets[P::READOUT] = Chars("AC");
    packets[P::IPD_LL] = {300, 65535};
    packets[P::PW_V1] = {65, 255};
    const EventData bases{0, 7, false, EventDataParent{RawEventData{std::move(packets), false}},
                          std::vector<InsertState>(2, InsertState::BASE)};
    EXPECT_EQ(bases.Ipds(), (std::vector<uint32_t>{300, 65535}));
    EXPECT_EQ(bases.PulseWidths(), (std::vector<uint32_t>{66, 952}));
}
