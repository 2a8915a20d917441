#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bam/record/BamRecord.h"
#include "bam/record/QualityValues.h"
#include "bam/stitch/VirtualZmwBamRecord.h"
#include "postprimary/application/PolyReadToEventData.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/ZmwFixtures.h"

using namespace Zelvor::Primary;
using namespace Zelvor::Primary::Postprimary;
using Zelvor::BAM::BamRecord;
using Zelvor::BAM::FrameEncodingType;
using Zelvor::BAM::QualityValues;
using Zelvor::BAM::VirtualZmwBamRecord;
using Zelvor::Test::ErrorOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

using Column = std::vector<uint32_t>;

Column Codes(const std::string& text)
{
    return {text.begin(), text.end()};
}

// The stitched record of ZMW 7 made of one subread with these bases and
// qualities, changed by `edit` before it is stitched.
VirtualZmwBamRecord Stitched(const std::string& bases, const std::string& qualities,
                             const std::function<void(BamRecord&)>& edit = [](BamRecord&) {})
{
    auto record = Zelvor::Test::Piece(7, 0, static_cast<int32_t>(bases.size()));
    record.Impl().SetSequenceAndQualities(bases, qualities);
    edit(record);
    return VirtualZmwBamRecord{{record}, Zelvor::Test::SubreadHeader()};
}

// A pulse-level record: the pulse calls AcgT over the bases AT, with the
// per-pulse tags every pulse-level file carries.
void MakePulses(BamRecord& record)
{
    record.PulseCall("AcgT");
    record.PulseExclusionReason({Zelvor::BAM::PulseExclusionReason::BASE,
                                 Zelvor::BAM::PulseExclusionReason::EXCLUDED_1,
                                 Zelvor::BAM::PulseExclusionReason::EXCLUDED_3,
                                 Zelvor::BAM::PulseExclusionReason::BASE});
    record.PulseCallWidth(std::vector<uint16_t>{5, 6, 7, 8}, FrameEncodingType::LOSSLESS);
    record.IPD(std::vector<uint16_t>{300, 400}, FrameEncodingType::LOSSLESS);
    record.PulseWidth(std::vector<uint16_t>{9, 11}, FrameEncodingType::LOSSLESS);
}

std::vector<uint8_t> States(const EventData& events)
{
    std::vector<uint8_t> states;
    for (const auto state : events.InsertStates()) states.push_back(static_cast<uint8_t>(state));
    return states;
}

std::vector<int> FilledColumns(const EventData& events)
{
    std::vector<int> filled;
    for (size_t i = 0; i < events.PacketData().size(); ++i)
        if (!events.PacketData()[i].empty()) filled.push_back(static_cast<int>(i));
    return filled;
}

}  // namespace

TEST(PolyReadToEventData, BaseModeGivesOneEventPerBase)
{
    // Bases and qualities only.
    auto events = PolyReadToEventData(Stitched("ACGTA", "#$%&'"), 7);
    EXPECT_EQ(events.NumEvents(), 5u);
    EXPECT_EQ(events.NumBases(), 5u);
    EXPECT_EQ(events.ZmwNumber(), 7u);
    EXPECT_FALSE(events.Internal());
    EXPECT_EQ(events.PacketData(PacketFieldName::READOUT), Codes("ACGTA"));
    EXPECT_EQ(events.PacketData(PacketFieldName::OVERALL_QV), Codes("#$%&'"));
    EXPECT_EQ(FilledColumns(events), (std::vector<int>{PacketFieldName::READOUT, PacketFieldName::OVERALL_QV}));
    EXPECT_EQ(States(events), std::vector<uint8_t>(5, 0));

    // Without qualities the column stays empty and the check passes.
    events = PolyReadToEventData(Stitched("ACG", ""), 7);
    EXPECT_EQ(FilledColumns(events), std::vector<int>{PacketFieldName::READOUT});

    // Every per-base tag, frames taken as stored without decoding.
    events = PolyReadToEventData(Stitched("ACG", "+++",
                                          [](BamRecord& r) {
                                              r.DeletionQV(QualityValues::FromFastq("!\"#"));
                                              r.InsertionQV(QualityValues::FromFastq("$%&"));
                                              r.MergeQV(QualityValues::FromFastq("'()"));
                                              r.SubstitutionQV(QualityValues::FromFastq("*+,"));
                                              r.DeletionTag("NNA");
                                              r.SubstitutionTag("CNN");
                                              r.IPD(std::vector<uint16_t>{1, 200, 255}, FrameEncodingType::LOSSY);
                                              r.PulseWidth(std::vector<uint16_t>{3, 4, 5}, FrameEncodingType::LOSSY);
                                          }),
                                 7);
    EXPECT_EQ(events.PacketData(PacketFieldName::DEL_QV), Codes("!\"#"));
    EXPECT_EQ(events.PacketData(PacketFieldName::INS_QV), Codes("$%&"));
    EXPECT_EQ(events.PacketData(PacketFieldName::MRG_QV), Codes("'()"));
    EXPECT_EQ(events.PacketData(PacketFieldName::SUB_QV), Codes("*+,"));
    EXPECT_EQ(events.PacketData(PacketFieldName::DEL_TAG), Codes("NNA"));
    EXPECT_EQ(events.PacketData(PacketFieldName::SUB_TAG), Codes("CNN"));
    // The setter stores the frame counts as their 8-bit codes; the column takes the codes.
    const auto codes = Zelvor::BAM::Frames::Encode({1, 200, 255});
    EXPECT_EQ(events.PacketData(PacketFieldName::IPD_V1), Column(codes.begin(), codes.end()));
    EXPECT_EQ(events.PacketData(PacketFieldName::PW_V1), (Column{3, 4, 5}));
    EXPECT_TRUE(events.PacketData(PacketFieldName::IPD_LL).empty());
    EXPECT_FALSE(events.Internal());
}

TEST(PolyReadToEventData, PulseModeSpreadsPerBaseValuesOverTheBasePulses)
{
    const auto events = PolyReadToEventData(Stitched("AT", "5?",
                                                     [](BamRecord& r) {
                                                         MakePulses(r);
                                                         r.DeletionQV(QualityValues::FromFastq("AB"));
                                                         r.DeletionTag("GC");
                                                         r.StartFrame({10, 20, 30, 70000});
                                                         r.Pkmid(std::vector<float>{1.5F, 2.0F, 0.0F, 7.25F});
                                                         r.LabelQV(QualityValues::FromFastq("abcd"));
                                                         r.AltLabelTag("TGCA");
                                                     }),
                                            7);
    EXPECT_EQ(events.NumEvents(), 4u);
    EXPECT_EQ(events.NumBases(), 2u);
    EXPECT_TRUE(events.Internal());
    EXPECT_EQ(events.PacketData(PacketFieldName::IS_BASE), (Column{1, 0, 0, 1}));
    EXPECT_EQ(events.PacketData(PacketFieldName::READOUT), Codes("ACGT"));
    EXPECT_EQ(events.PacketData(PacketFieldName::OVERALL_QV), Codes("5!!?"));
    EXPECT_EQ(events.PacketData(PacketFieldName::DEL_QV), Codes("A!!B"));
    EXPECT_EQ(events.PacketData(PacketFieldName::DEL_TAG), Codes("G--C"));
    EXPECT_EQ(events.PacketData(PacketFieldName::IPD_LL), (Column{300, 0, 0, 400}));
    EXPECT_EQ(events.PacketData(PacketFieldName::PW_LL), (Column{9, 0, 0, 11}));
    // Per-pulse values as they are.
    EXPECT_EQ(events.PacketData(PacketFieldName::PX_LL), (Column{5, 6, 7, 8}));
    EXPECT_EQ(events.PacketData(PacketFieldName::START_FRAME), (Column{10, 20, 30, 70000}));
    EXPECT_EQ(events.PacketData(PacketFieldName::PKMID_LL), (Column{15, 20, 0, 72}));
    EXPECT_EQ(events.PacketData(PacketFieldName::LAB_QV), Codes("abcd"));
    EXPECT_EQ(events.PacketData(PacketFieldName::ALT_LABEL), Codes("TGCA"));
    EXPECT_TRUE(events.PacketData(PacketFieldName::IPD_V1).empty());
    // Exclusion reasons become the insert states unchanged.
    EXPECT_EQ(States(events), (std::vector<uint8_t>{0, 1, 3, 0}));

    // Without ip the data is not taken for pulse-level data.
    const auto withoutIpd = PolyReadToEventData(Stitched("AT", "5?",
                                                         [](BamRecord& r) {
                                                             MakePulses(r);
                                                             r.Impl().RemoveTag("ip");
                                                         }),
                                                7);
    EXPECT_EQ(withoutIpd.NumEvents(), 4u);
    EXPECT_FALSE(withoutIpd.Internal());
}

TEST(PolyReadToEventData, RecordsThatDoNotCoverTheirEventsAreRefused)
{
    const std::string exclusionError =
        "\"Pulse exclusion tag required for processing internal mode bam file is missing.  This bam file is "
        "either too old to be supported by this version of trellan, or otherwise nonconforming\" in "
        "PolyReadToEventData (postprimary/application/ConvertTrellan:";
    const std::string reconstructionError = "\"Error reconstructing tob packets\" (original exception \"ZMW 7: ";
    struct Case
    {
        std::string name;
        std::string bases;
        std::function<void(BamRecord&)> edit;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"pulses without pe", "AT",
         [](BamRecord& r) {
             MakePulses(r);
             r.Impl().RemoveTag("pe");
         },
         exclusionError},
        {"pulses without pe, px short as well", "AT",
         [](BamRecord& r) {
             MakePulses(r);
             r.Impl().RemoveTag("pe");
             r.PulseCallWidth(std::vector<uint16_t>{5, 6, 7}, FrameEncodingType::LOSSLESS);
         },
         exclusionError},
        {"px one short", "AT",
         [](BamRecord& r) {
             MakePulses(r);
             r.PulseCallWidth(std::vector<uint16_t>{5, 6, 7}, FrameEncodingType::LOSSLESS);
         },
         reconstructionError + "packet field PX_LL holds 3 values for 4 events\")"},
        {"a per-base tag short of the base pulses", "AT",
         [](BamRecord& r) {
             MakePulses(r);
             r.DeletionTag("G");
         },
         reconstructionError + "packet field DEL_TAG holds 3 values for 4 events\")"},
        {"base mode, ip short of the query end", "ACGT",
         [](BamRecord& r) { r.IPD(std::vector<uint16_t>{1, 2, 3}, FrameEncodingType::LOSSY); },
         reconstructionError + "packet field IPD_V1 holds 3 values for 4 events\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = Stitched(c.bases, "", c.edit);
        EXPECT_THAT(ErrorOf([&] { PolyReadToEventData(record, 7); }), StartsWith(c.error));
    }

    // A per-base tag with more values than base pulses loses the surplus.
    const auto events = PolyReadToEventData(Stitched("AT", "",
                                                     [](BamRecord& r) {
                                                         MakePulses(r);
                                                         r.DeletionTag("GCA");
                                                     }),
                                            7);
    EXPECT_EQ(events.PacketData(PacketFieldName::DEL_TAG), Codes("G--C"));
}

TEST(PolyReadToEventData, AppendPacketFieldsSpreadsOnlyOverFilledBaseFlags)
{
    PacketColumns columns(PacketFieldName::count);
    // Without base flags spreading has nothing to go by: every value is appended.
    AppendPacketFields(columns, std::vector<uint16_t>{4, 5}, PacketFieldName::IPD_LL, true);
    AppendPacketFields(columns, QualityValues{0, 93}, PacketFieldName::DEL_QV, true);
    EXPECT_EQ(columns[PacketFieldName::IPD_LL], (Column{4, 5}));
    EXPECT_EQ(columns[PacketFieldName::DEL_QV], (Column{33, 126}));

    columns[PacketFieldName::IS_BASE] = {0, 1, 1, 0};
    AppendPacketFields(columns, std::vector<uint16_t>{7, 8, 9}, PacketFieldName::PW_LL, true);
    AppendPacketFields(columns, std::string{"AC"}, PacketFieldName::SUB_TAG, true);
    AppendPacketFields(columns, QualityValues{2}, PacketFieldName::SUB_QV, true);
    AppendPacketFields(columns, std::string{"xyz"}, PacketFieldName::ALT_LABEL, false);
    EXPECT_EQ(columns[PacketFieldName::PW_LL], (Column{0, 7, 8, 0}));
    EXPECT_EQ(columns[PacketFieldName::SUB_TAG], Codes("-AC-"));
    // Values run out at the second base pulse: the column stops there.
    EXPECT_EQ(columns[PacketFieldName::SUB_QV], Codes("!#"));
    EXPECT_EQ(columns[PacketFieldName::ALT_LABEL], Codes("xyz"));
}

// The columns are read from the stitched record's stored bytes; they must
// hold what the record's getters give, for every value a field can store:
// quality text with white space around it, bytes below '!' and above the
// largest quality, photon levels that round on the way through floats,
// 16- and 32-bit values at their ends. Each field is checked stored as the
// stitcher stores it and, where one exists, in another form that is read
// through the getters.
TEST(PolyReadToEventData, ColumnsReadInPlaceHoldWhatTheGettersGive)
{
    using Zelvor::BAM::Tag;
    const size_t pulses = 65536;
    std::string calls(pulses, 'a');
    for (size_t i = 0; i < pulses; i += 3) calls[i] = 'G';
    const size_t bases = static_cast<size_t>(std::count(calls.begin(), calls.end(), 'G'));
    std::vector<uint16_t> everyUInt16(pulses);
    for (size_t i = 0; i < pulses; ++i) everyUInt16[i] = static_cast<uint16_t>(i);
    std::vector<uint32_t> wide(pulses);
    for (size_t i = 0; i < pulses; ++i) wide[i] = static_cast<uint32_t>(i * 65537u);
    std::string qualityText(pulses, '\0');
    for (size_t i = 0; i < pulses; ++i) qualityText[i] = static_cast<char>(1 + i % 255);
    const std::string paddedQualities = " \t" + qualityText.substr(0, bases) + "\r ";

    for (const bool pulseMode : {false, true}) {
        const size_t events = pulseMode ? pulses : bases;
        VirtualZmwBamRecord record =
            Stitched(std::string(bases, 'G'), std::string(bases, 'I'), [&](BamRecord& r) {
                if (!pulseMode) return;
                r.PulseCall(calls);
                r.PulseExclusionReason(std::vector<Zelvor::BAM::PulseExclusionReason>(pulses));
            });
        auto& impl = record.Impl();
        const auto set = [&impl](const std::string& name, const Tag& value) {
            if (!impl.EditTag(name, value)) impl.AddTag(name, value);
        };
        // Per-base fields.
        set("dq", Tag{paddedQualities});
        set("iq", Tag{qualityText.substr(0, bases)});
        set("dt", Tag{qualityText.substr(0, bases)});
        set("ip",
            Tag{std::vector<uint16_t>(everyUInt16.begin(), everyUInt16.begin() + static_cast<long>(bases))});
        // Stored as 8-bit codes: read through the getters.
        set("pw", Tag{std::vector<uint8_t>(bases, 200)});
        if (pulseMode) {
            set("pa", Tag{everyUInt16});
            set("pm", Tag{wide});
            set("px", Tag{everyUInt16});
            set("pd", Tag{std::vector<uint8_t>(pulses, 77)});
            set("sf", Tag{wide});
            set("pq", Tag{qualityText});
            set("pt", Tag{qualityText});
        }

        const auto actual = PolyReadToEventData(record, 7);
        PacketColumns expected(actual.PacketData().size());
        constexpr auto native = Zelvor::BAM::Orientation::NATIVE;
        constexpr auto all = Zelvor::BAM::PulseBehavior::ALL;
        if (pulseMode) {
            auto& isBase = expected[PacketFieldName::IS_BASE];
            for (const char c : calls) isBase.push_back(c == 'G' ? 1 : 0);
            AppendPacketFields(expected, std::string(pulses, 'A'), PacketFieldName::READOUT, false);
        } else {
            AppendPacketFields(expected, record.Sequence(native, false, false), PacketFieldName::READOUT,
                               false);
        }
        for (size_t i = 0; i < pulses && pulseMode; ++i)
            if (calls[i] == 'G') expected[PacketFieldName::READOUT][i] = 'G';
        AppendPacketFields(expected, record.Qualities(native, false, false), PacketFieldName::OVERALL_QV,
                           pulseMode);
        AppendPacketFields(expected, record.DeletionQV(native, false, false), PacketFieldName::DEL_QV,
                           pulseMode);
        AppendPacketFields(expected, record.InsertionQV(native, false, false), PacketFieldName::INS_QV,
                           pulseMode);
        AppendPacketFields(expected, record.DeletionTag(native, false, false), PacketFieldName::DEL_TAG,
                           pulseMode);
        AppendPacketFields(expected, record.IPDRaw(native).Data(),
                           pulseMode ? PacketFieldName::IPD_LL : PacketFieldName::IPD_V1, pulseMode);
        AppendPacketFields(expected, record.PulseWidthRaw(native, false, false).Data(),
                           pulseMode ? PacketFieldName::PW_LL : PacketFieldName::PW_V1, pulseMode);
        if (pulseMode) {
            AppendPacketFields(expected, BamRecord::EncodePhotons(record.Pkmean(native, false, false, all)),
                               PacketFieldName::PKMEAN_LL, false);
            AppendPacketFields(expected, BamRecord::EncodePhotons(record.Pkmid(native, false, false, all)),
                               PacketFieldName::PKMID_LL, false);
            AppendPacketFields(expected, record.PulseCallWidth(native, false, false, all).Data(),
                               PacketFieldName::PX_LL, false);
            AppendPacketFields(expected, record.PrePulseFrames(native, false, false, all).Data(),
                               PacketFieldName::PD_LL, false);
            expected[PacketFieldName::START_FRAME] = record.StartFrame(native, false, false, all);
            AppendPacketFields(expected, record.LabelQV(native, false, false, all), PacketFieldName::LAB_QV,
                               false);
            AppendPacketFields(expected, record.AltLabelTag(native, false, false, all),
                               PacketFieldName::ALT_LABEL, false);
        }

        ASSERT_EQ(actual.NumEvents(), events);
        for (size_t field = 0; field < expected.size(); ++field) {
            EXPECT_EQ(actual.PacketData()[field], expected[field])
                << "pulse mode " << pulseMode << " field " << field;
        }
    }
}
