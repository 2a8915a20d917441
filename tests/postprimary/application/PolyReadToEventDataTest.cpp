/*
 * Checks how a stitched ZMW record is turned into event columns, one vector of 32-bit values per
 * packet field. The tests build a one-subread record, change its tags, run the conversion and
 * compare whole columns. Pulse calls decide the level: without them there is one event per base,
 * with them one per pulse, and per-base values are spread over the pulses flagged as bases. The
 * later tests compare the columns with the record's own getters and follow ip and pw into the
 * column of their declared encoding. Records whose values do not fit their events must be refused
 * with a precise message.
 */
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

// Widens each character to one column value, so "AC" becomes {65, 67}. Meant for ASCII text: where
// char is signed, a byte above 127 would turn into a huge 32-bit number.
Column Codes(const std::string& text)
{
    return {text.begin(), text.end()};
}

// The stitched record of ZMW 7 made of one subread with these bases and
// qualities, changed by `edit` before it is stitched.
VirtualZmwBamRecord Stitched(const std::string& bases, const std::string& qualities,
                             const std::function<void(BamRecord&)>& edit = [](BamRecord&) {})
{
    // The query range is taken from the number of bases, so a test that stores fewer per-base
    // values than this gets a column shorter than its events.
    auto record = Zelvor::Test::Piece(7, 0, static_cast<int32_t>(bases.size()));
    record.Impl().SetSequenceAndQualities(bases, qualities);
    // The edit has to come before stitching, because the virtual record is built from this piece
    // and later changes to the piece would come too late for it.
    edit(record);
    return VirtualZmwBamRecord{{record}, Zelvor::Test::SubreadHeader()};
}

// A pulse-level record: the pulse calls AcgT over the bases AT, with the
// per-pulse tags every pulse-level file carries.
void MakePulses(BamRecord& record)
{
    // Upper-case calls are bases and lower-case ones are pulses that were not called as bases, so
    // this gives four events of which the first and the last are bases.
    record.PulseCall("AcgT");
    // One reason per pulse, in pulse order. The tests expect them back as the insert states 0, 1,
    // 3 and 0.
    record.PulseExclusionReason({Zelvor::BAM::PulseExclusionReason::BASE,
                                 Zelvor::BAM::PulseExclusionReason::EXCLUDED_1,
                                 Zelvor::BAM::PulseExclusionReason::EXCLUDED_3,
                                 Zelvor::BAM::PulseExclusionReason::BASE});
    record.PulseCallWidth(std::vector<uint16_t>{5, 6, 7, 8}, FrameEncodingType::LOSSLESS);
    // ip and pw are per-base tags and hold two values here, while pe and px hold four. The counts
    // 300 and 400 do not fit in 8 bits, so the lossless encoding is needed to keep them exact.
    record.IPD(std::vector<uint16_t>{300, 400}, FrameEncodingType::LOSSLESS);
    record.PulseWidth(std::vector<uint16_t>{9, 11}, FrameEncodingType::LOSSLESS);
}

// Turns the insert states into plain numbers, so that a failed comparison prints values and the
// expected lists can be written as integers.
std::vector<uint8_t> States(const EventData& events)
{
    std::vector<uint8_t> states;
    for (const auto state : events.InsertStates()) states.push_back(static_cast<uint8_t>(state));
    return states;
}

// Collects the indices of the columns that hold values, in ascending order. Expected lists must be
// in the same order. Comparing the whole list also catches a column that was filled without being
// expected.
std::vector<int> FilledColumns(const EventData& events)
{
    std::vector<int> filled;
    for (size_t i = 0; i < events.PacketData().size(); ++i)
        if (!events.PacketData()[i].empty()) filled.push_back(static_cast<int>(i));
    return filled;
}

}  // namespace

// Without pulse calls the events are the bases themselves: nothing is spread, no filler values
// appear and the data does not count as internal.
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
    // Without exclusion reasons there is still one insert state per event, and each is 0.
    EXPECT_EQ(States(events), std::vector<uint8_t>(5, 0));

    // Every letter a packed base can hold, on either half of its byte, and
    // every quality text character, at even and odd lengths.
    const std::string letters = "=ACMGRSVTWYHKDBN";
    // Starting at 1 covers a read whose last byte of packed bases is only half used; every odd
    // length ends that way.
    for (size_t length = 1; length <= 40; ++length) {
        std::string bases;
        std::string qualities;
        for (size_t i = 0; i < length; ++i) {
            // The step 7 shares no factor with the 16 letters, so 16 positions in a row show each
            // letter once. Adding the length moves the letters along by one from read to read,
            // which puts a letter at even positions in one read and at odd positions in the next.
            // At length 1 the letter is letters[1], 'A'.
            bases += letters[(i * 7 + length) % letters.size()];
            // Runs through the 94 printable characters from '!' to '~'. The step 13 shares no
            // factor with 94, and together the 40 lengths reach every one of them.
            qualities += static_cast<char>('!' + (i * 13 + length) % 94);
        }
        events = PolyReadToEventData(Stitched(bases, qualities), 7);
        EXPECT_EQ(events.PacketData(PacketFieldName::READOUT), Codes(bases)) << length;
        EXPECT_EQ(events.PacketData(PacketFieldName::OVERALL_QV), Codes(qualities)) << length;
    }

    // Without qualities the column stays empty and the check passes.
    events = PolyReadToEventData(Stitched("ACG", ""), 7);
    EXPECT_EQ(FilledColumns(events), std::vector<int>{PacketFieldName::READOUT});

    // Every per-base tag, frames taken as stored without decoding.
    events = PolyReadToEventData(Stitched("ACG", "+++",
                                          [](BamRecord& r) {
                                              // The four quality strings share no character, so a
                                              // value that ends up in the wrong column shows as a
                                              // mismatch.
                                              r.DeletionQV(QualityValues::FromFastq("!\"#"));
                                              r.InsertionQV(QualityValues::FromFastq("$%&"));
                                              r.MergeQV(QualityValues::FromFastq("'()"));
                                              r.SubstitutionQV(QualityValues::FromFastq("*+,"));
                                              r.DeletionTag("NNA");
                                              r.SubstitutionTag("CNN");
                                              // The lossy encoding stores 8-bit codes. 200 and 255
                                              // are chosen because their codes differ from the
                                              // counts, so decoding on the way would show.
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
    // Small counts are their own codes, so 3, 4 and 5 look the same stored and decoded.
    EXPECT_EQ(events.PacketData(PacketFieldName::PW_V1), (Column{3, 4, 5}));
    // The tag is written to one column of the pair: once the codes are in IPD_V1, the column for
    // frame counts must stay empty.
    EXPECT_TRUE(events.PacketData(PacketFieldName::IPD_LL).empty());
    EXPECT_FALSE(events.Internal());
}

// The values of a per-base tag go in order to the events whose IS_BASE is 1, and the other events
// get a filler: 0 for numbers, '!' for qualities and '-' for tags. With the flags 1, 0, 0, 1 the
// deletion tag "GC" becomes "G--C".
TEST(PolyReadToEventData, PulseModeSpreadsPerBaseValuesOverTheBasePulses)
{
    const auto events = PolyReadToEventData(Stitched("AT", "5?",
                                                     [](BamRecord& r) {
                                                         MakePulses(r);
                                                         r.DeletionQV(QualityValues::FromFastq("AB"));
                                                         r.DeletionTag("GC");
                                                         // 70000 is more than 16 bits can hold, so a start
                                                         // frame cut to 16 bits on the way would fail the
                                                         // comparison.
                                                         r.StartFrame({10, 20, 30, 70000});
                                                         // Photon levels arrive in the column as tenths: 1.5
                                                         // becomes 15, and 7.25, which is 72.5 tenths, comes
                                                         // out as 72.
                                                         r.Pkmid(std::vector<float>{1.5F, 2.0F, 0.0F, 7.25F});
                                                         r.LabelQV(QualityValues::FromFastq("abcd"));
                                                         r.AltLabelTag("TGCA");
                                                     }),
                                            7);
    EXPECT_EQ(events.NumEvents(), 4u);
    EXPECT_EQ(events.NumBases(), 2u);
    EXPECT_TRUE(events.Internal());
    EXPECT_EQ(events.PacketData(PacketFieldName::IS_BASE), (Column{1, 0, 0, 1}));
    // The pulse calls "AcgT" come out in upper case. Which of them are bases can afterwards be
    // told from IS_BASE, no longer from the letters.
    EXPECT_EQ(events.PacketData(PacketFieldName::READOUT), Codes("ACGT"));
    // The filler '!' is the text form of quality 0, so the column stays valid quality text.
    EXPECT_EQ(events.PacketData(PacketFieldName::OVERALL_QV), Codes("5!!?"));
    EXPECT_EQ(events.PacketData(PacketFieldName::DEL_QV), Codes("A!!B"));
    EXPECT_EQ(events.PacketData(PacketFieldName::DEL_TAG), Codes("G--C"));
    // Without a declared encoding, pulse-level ip is taken as frame counts and goes to IPD_LL; the
    // same tag in a base-level record would go to IPD_V1.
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

    // Pulse calls make pulse-level data without ip as well: every per-pulse
    // field is kept, and so are the pulse widths.
    const auto withoutIpd = PolyReadToEventData(Stitched("AT", "5?",
                                                         [](BamRecord& r) {
                                                             MakePulses(r);
                                                             // Taking away ip leaves the pulse calls in place,
                                                             // which shows that the level is decided by the calls
                                                             // and not by the presence of frame data.
                                                             r.Impl().RemoveTag("ip");
                                                         }),
                                                7);
    EXPECT_EQ(withoutIpd.NumEvents(), 4u);
    EXPECT_TRUE(withoutIpd.Internal());
    EXPECT_EQ(withoutIpd.PacketData(PacketFieldName::PX_LL), (Column{5, 6, 7, 8}));
    EXPECT_EQ(withoutIpd.PacketData(PacketFieldName::PW_LL), (Column{9, 0, 0, 11}));
    // With neither ip column filled there are no durations to give: the result is empty and not a
    // row of zeros for the four events.
    EXPECT_TRUE(withoutIpd.Ipds().empty());
    EXPECT_EQ(withoutIpd.PulseWidths(), (Column{9, 0, 0, 11}));
}

// Once the columns are filled, each non-empty one must hold as many values as there are events; an
// empty column is allowed. A short one is reported with the ZMW, the field and both counts.
// Missing exclusion reasons at pulse level are refused with a message of their own.
TEST(PolyReadToEventData, RecordsThatDoNotCoverTheirEventsAreRefused)
{
    // The expected text stops at the colon after the source name, and the comparison looks at the
    // start of the message alone, so what follows the colon may change freely.
    const std::string exclusionError =
        "\"Pulse exclusion tag required for processing internal mode bam file is missing.  This bam file is "
        "either too old to be supported by this version of trellan, or otherwise nonconforming\" in "
        "PolyReadToEventData (postprimary/application/ConvertTrellan:";
    // The outer message wraps the original one; each case adds the field and the counts to this
    // common beginning.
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
             // This record breaks two rules at once. The message about pe is expected, so the test
             // for the tag has to come before the column lengths are compared.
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
             // One value for two base pulses. The first event takes 'G', the two pulses in between
             // take '-', and the column stops at the second base pulse with nothing left to place:
             // 3 values for 4 events.
             r.DeletionTag("G");
         },
         reconstructionError + "packet field DEL_TAG holds 3 values for 4 events\")"},
        {"base mode, ip short of the query end", "ACGT",
         [](BamRecord& r) { r.IPD(std::vector<uint16_t>{1, 2, 3}, FrameEncodingType::LOSSY); },
         reconstructionError + "packet field IPD_V1 holds 3 values for 4 events\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With no qualities the OVERALL_QV column is empty and passes the length check, so the
        // column named in the message is the one the case made short.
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
    // 'G' and 'C' go to the two base pulses and 'A' has no pulse left. The column still has four
    // values, which is why the surplus is not reported.
    EXPECT_EQ(events.PacketData(PacketFieldName::DEL_TAG), Codes("G--C"));
}

// Calls the append step on bare columns, which shows its rules without a record around it. It
// takes its base flags from the IS_BASE column of the very columns it writes to, so that column
// must be filled before anything is spread.
TEST(PolyReadToEventData, AppendPacketFieldsSpreadsOnlyOverFilledBaseFlags)
{
    PacketColumns columns(PacketFieldName::count);
    // Without base flags spreading has nothing to go by: every value is appended.
    AppendPacketFields(columns, std::vector<uint16_t>{4, 5}, PacketFieldName::IPD_LL, true);
    // Qualities are stored as their text codes, 33 above the value: 0 becomes 33 ('!') and 93
    // becomes 126 ('~').
    AppendPacketFields(columns, QualityValues{0, 93}, PacketFieldName::DEL_QV, true);
    EXPECT_EQ(columns[PacketFieldName::IPD_LL], (Column{4, 5}));
    EXPECT_EQ(columns[PacketFieldName::DEL_QV], (Column{33, 126}));

    // The flags begin and end with a pulse that is no base, so fillers are needed before the first
    // value and after the last one.
    columns[PacketFieldName::IS_BASE] = {0, 1, 1, 0};
    // Three values for two base flags: 7 and 8 are placed, 9 is dropped, and the last event still
    // gets its 0.
    AppendPacketFields(columns, std::vector<uint16_t>{7, 8, 9}, PacketFieldName::PW_LL, true);
    AppendPacketFields(columns, std::string{"AC"}, PacketFieldName::SUB_TAG, true);
    // The first event gets the filler '!' and the second gets quality 2, written as '#'. The third
    // is a base with no value left.
    AppendPacketFields(columns, QualityValues{2}, PacketFieldName::SUB_QV, true);
    // With spreading off the flags are ignored: the three characters are appended as they are,
    // although there are four flags.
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
    // One pulse for each value of a 16-bit number, so that a single record can hold them all.
    const size_t pulses = 65536;
    std::string calls(pulses, 'a');
    // Every third pulse is a base, beginning with pulse 0. As 65535 is divisible by 3, the last
    // pulse is a base too, which gives 21846 bases.
    for (size_t i = 0; i < pulses; i += 3) calls[i] = 'G';
    const size_t bases = static_cast<size_t>(std::count(calls.begin(), calls.end(), 'G'));
    std::vector<uint16_t> everyUInt16(pulses);
    for (size_t i = 0; i < pulses; ++i) everyUInt16[i] = static_cast<uint16_t>(i);
    std::vector<uint32_t> wide(pulses);
    // Spreads the values evenly over the whole 32-bit range: pulse 0 has 0, pulse 1 has 65537, and
    // the last one has 65535 * 65537 = 4294967295, the largest there is.
    for (size_t i = 0; i < pulses; ++i) wide[i] = static_cast<uint32_t>(i * 65537u);
    std::string qualityText(pulses, '\0');
    // Runs through the bytes 1 to 255 again and again. Zero is left out because it would end the
    // text in a BAM string tag.
    for (size_t i = 0; i < pulses; ++i) qualityText[i] = static_cast<char>(1 + i % 255);
    // White space is added outside the per-base text, so the values proper are still as many as
    // the bases. Counting the padding as values would shift the column by two events.
    const std::string paddedQualities = " \t" + qualityText.substr(0, bases) + "\r ";

    for (const bool pulseMode : {false, true}) {
        const size_t events = pulseMode ? pulses : bases;
        // The bases are all 'G' because the calls marked as bases are all 'G'; the sequence and
        // the upper-case calls have to agree in number and letter.
        VirtualZmwBamRecord record =
            Stitched(std::string(bases, 'G'), std::string(bases, 'I'), [&](BamRecord& r) {
                if (!pulseMode) return;
                r.PulseCall(calls);
                // Value-initialized reasons, one per pulse. The tag has to be there, since pulse
                // calls without it are refused.
                r.PulseExclusionReason(std::vector<Zelvor::BAM::PulseExclusionReason>(pulses));
            });
        auto& impl = record.Impl();
        // Writes straight into the stitched record, past the typed setters, so that each tag has
        // exactly the storage type and bytes given here. EditTag reports failure for a tag the
        // record does not have yet, and then the tag is added.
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
        // These tags hold one value per pulse and would have no events to match at base level. pa
        // is stored in 16 bits and pm in 32, so both widths of photon levels are read.
        if (pulseMode) {
            set("pa", Tag{everyUInt16});
            set("pm", Tag{wide});
            set("px", Tag{everyUInt16});
            set("pd", Tag{std::vector<uint8_t>(pulses, 77)});
            set("sf", Tag{wide});
            set("pq", Tag{qualityText});
            set("pt", Tag{qualityText});
        }

        // ip holds frame counts; pw, stored as codes, goes where the level puts it.
        const auto actual = PolyReadToEventData(record, 7, FrameColumns{PacketFieldName::IPD_LL, {}});
        // Sized like the actual columns, so that the comparison below covers each field, including
        // those that must stay empty in both.
        PacketColumns expected(actual.PacketData().size());
        constexpr auto native = Zelvor::BAM::Orientation::NATIVE;
        constexpr auto all = Zelvor::BAM::PulseBehavior::ALL;
        if (pulseMode) {
            // Has to be filled before any of the appends below, because they read these flags to
            // spread the per-base values. At base level it stays empty, and the same calls then
            // append the values one after the other.
            auto& isBase = expected[PacketFieldName::IS_BASE];
            for (const char c : calls) isBase.push_back(c == 'G' ? 1 : 0);
            // The calls are 'a' and 'G' and the readout is in upper case, so it starts as all 'A'
            // and the loop below puts a 'G' on each base pulse.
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
        AppendPacketFields(expected, record.IPDRaw(native).Data(), PacketFieldName::IPD_LL, pulseMode);
        // The conversion was told the column for ip but none for pw, so pw follows the default of
        // the level: frame counts for pulses, codes for bases.
        AppendPacketFields(expected, record.PulseWidthRaw(native, false, false).Data(),
                           pulseMode ? PacketFieldName::PW_LL : PacketFieldName::PW_V1, pulseMode);
        if (pulseMode) {
            // The getter gives photon levels as floats, and encoding them again must lead back to
            // the stored 16-bit numbers. The conversion has to give the same values from the
            // stored bytes.
            AppendPacketFields(expected, BamRecord::EncodePhotons(record.Pkmean(native, false, false, all)),
                               PacketFieldName::PKMEAN_LL, false);
            // 32-bit levels as they are: through floats they would round,
            // and EncodePhotons would cap them at 16 bits.
            expected[PacketFieldName::PKMID_LL] = wide;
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

        // Stops the test at once when the number of events is wrong, instead of reporting a
        // mismatch for one large column after the other.
        ASSERT_EQ(actual.NumEvents(), events);
        for (size_t field = 0; field < expected.size(); ++field) {
            EXPECT_EQ(actual.PacketData()[field], expected[field])
                << "pulse mode " << pulseMode << " field " << field;
        }
        if (pulseMode) {
            // Each photon field goes out in the width it is stored in.
            EXPECT_EQ(actual.StoredAs(PacketFieldName::PKMEAN_LL), Zelvor::Primary::FieldType::UINT16);
            EXPECT_EQ(actual.StoredAs(PacketFieldName::PKMID_LL), Zelvor::Primary::FieldType::UINT32);
        }
    }
}

// ip and pw go to the column of the encoding the run's read groups declare,
// at either level, so that the output holds what its header says; a column
// of codes refuses values that are no 8-bit code.
TEST(PolyReadToEventData, FrameValuesGoToTheColumnOfTheDeclaredEncoding)
{
    using Zelvor::BAM::Tag;
    const auto frames = [](const std::vector<uint16_t>& values) { return Tag{values}; };
    // Stores the values in 8 bits. The storage width alone does not make them codes: under a
    // declared lossless encoding they are frame counts that happen to be small.
    const auto codes = [](const std::vector<uint8_t>& values) { return Tag{values}; };
    const FrameColumns lossless{PacketFieldName::IPD_LL, PacketFieldName::PW_LL};
    const FrameColumns coded{PacketFieldName::IPD_V1, PacketFieldName::PW_V1};
    // Both members are empty, which leaves the choice to the level of the record: codes for
    // base-level data, frame counts for pulse-level data.
    const FrameColumns undeclared{};
    struct Case
    {
        std::string name;
        bool pulses;  // the pulse calls AcgT over the bases AT, else the bases ACGT
        FrameColumns declared;
        Tag ip;
        Tag pw;
        PacketFieldName ipColumn;
        PacketFieldName pwColumn;
        // The column as written, fillers included. It differs from the durations where the values
        // are codes, since the durations are decoded.
        Column ipValues;
        Column durations;  // in frames
    };
    // The same stored 255 shows what the declaration changes: as Frames it lasts 255 frames, as
    // CodecV1 it stands for 952. Likewise code 65 means 66 frames, while 10 and 64 mean
    // themselves. The pairs of undeclared cases show the default of each level.
    const std::vector<Case> cases = {
        {"base level, Frames",
         false,
         lossless,
         frames({300, 1000, 65535, 256}),
         frames({1, 2, 3, 4}),
         PacketFieldName::IPD_LL,
         PacketFieldName::PW_LL,
         {300, 1000, 65535, 256},
         {300, 1000, 65535, 256}},
        {"base level, Frames stored in 8 bits",
         false,
         lossless,
         codes({0, 1, 254, 255}),
         codes({1, 2, 3, 4}),
         PacketFieldName::IPD_LL,
         PacketFieldName::PW_LL,
         {0, 1, 254, 255},
         {0, 1, 254, 255}},
        {"base level, CodecV1",
         false,
         coded,
         codes({10, 64, 65, 255}),
         codes({1, 2, 3, 4}),
         PacketFieldName::IPD_V1,
         PacketFieldName::PW_V1,
         {10, 64, 65, 255},
         {10, 64, 66, 952}},
        {"base level, undeclared",
         false,
         undeclared,
         codes({10, 64, 65, 255}),
         codes({1, 2, 3, 4}),
         PacketFieldName::IPD_V1,
         PacketFieldName::PW_V1,
         {10, 64, 65, 255},
         {10, 64, 66, 952}},
        {"pulse level, CodecV1",
         true,
         coded,
         codes({65, 255}),
         codes({9, 11}),
         PacketFieldName::IPD_V1,
         PacketFieldName::PW_V1,
         {65, 0, 0, 255},
         {66, 0, 0, 952}},
        {"pulse level, Frames",
         true,
         lossless,
         frames({300, 65535}),
         frames({9, 11}),
         PacketFieldName::IPD_LL,
         PacketFieldName::PW_LL,
         {300, 0, 0, 65535},
         {300, 0, 0, 65535}},
        {"pulse level, undeclared",
         true,
         undeclared,
         frames({300, 65535}),
         frames({9, 11}),
         PacketFieldName::IPD_LL,
         PacketFieldName::PW_LL,
         {300, 0, 0, 65535},
         {300, 0, 0, 65535}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = Stitched(c.pulses ? "AT" : "ACGT", "", [&c](BamRecord& r) {
            // Must come first, because it sets its own ip and pw; the case's tags then replace
            // them in the storage type under test.
            if (c.pulses) MakePulses(r);
            if (!r.Impl().EditTag("ip", c.ip)) r.Impl().AddTag("ip", c.ip);
            if (!r.Impl().EditTag("pw", c.pw)) r.Impl().AddTag("pw", c.pw);
        });
        const auto events = PolyReadToEventData(record, 7, c.declared);
        // The level follows from the pulse calls alone, whichever encoding is declared.
        EXPECT_EQ(events.Internal(), c.pulses);
        EXPECT_EQ(events.PacketData(c.ipColumn), c.ipValues);
        // Durations come out in frames for both columns, so callers need not know which one was
        // filled. Fillers on pulses that are no bases decode to 0.
        EXPECT_EQ(events.Ipds(), c.durations);
        EXPECT_FALSE(events.PacketData(c.pwColumn).empty());
        // The other column of each pair stays empty: each tag is written once.
        const auto other = [](PacketFieldName column) {
            switch (static_cast<PacketFieldName::RawEnum>(column)) {
                case PacketFieldName::IPD_LL:
                    return PacketFieldName::IPD_V1;
                case PacketFieldName::IPD_V1:
                    return PacketFieldName::IPD_LL;
                case PacketFieldName::PW_LL:
                    return PacketFieldName::PW_V1;
                // Reached for PW_V1, the one frame column not listed above.
                default:
                    return PacketFieldName::PW_LL;
            }
        };
        EXPECT_TRUE(events.PacketData(other(c.ipColumn)).empty());
        EXPECT_TRUE(events.PacketData(other(c.pwColumn)).empty());
    }

    // Frame counts where codes are declared or implied would go out capped
    // and read as other counts: refused, naming the ZMW and the tag.
    struct Refusal
    {
        std::string name;
        bool pulses;
        FrameColumns declared;
        std::string tag;
        std::vector<uint16_t> values;
        // The complete message, compared for equality and not just by its beginning.
        std::string error;
    };
    // Named by the record that holds the value, and its largest value there.
    const std::string declaredFor = "which the input's read groups declare for ";
    // Builds the message in full: the summary first, then the record, the tag, the accepted range,
    // the reason codes are expected, and the value once more.
    const auto refused = [](const std::string& tag, const std::string& value, const std::string& record,
                            const std::string& why) {
        return tag + " value " + value + " is not an 8-bit CodecV1 code: record " + record + ": tag " + tag +
               ": expected 8-bit CodecV1 codes (0 to 255), " + why + ", found " + value;
    };
    // The smallest refused value here is 256, the first count that does not fit a code. Where
    // several values are too large the largest is named: the read with 300 and then 700 reports
    // 700, so the search cannot stop at the first hit. The record name carries the ZMW and the
    // query range, as in m1/7/0_23 for 23 bases.
    const std::vector<Refusal> refusals = {
        {"base level, CodecV1",
         false,
         coded,
         "ip",
         {10, 300, 2, 3},
         refused("ip", "300", "m1/7/0_4", declaredFor + "ip")},
        {"base level, undeclared",
         false,
         undeclared,
         "ip",
         {256, 1, 2, 3},
         refused("ip", "256", "m1/7/0_4",
                 "which base-level ip is taken for when the input's read groups declare no encoding of it")},
        {"pulse level, CodecV1",
         true,
         coded,
         "pw",
         {9, 953},
         refused("pw", "953", "m1/7/0_2", declaredFor + "pw")},
        {"a longer read: the largest of several, in the middle",
         false,
         coded,
         "ip",
         {1, 2, 3, 300, 5, 6, 7, 8, 9, 10, 700, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23},
         refused("ip", "700", "m1/7/0_23", declaredFor + "ip")},
        {"a longer read: in its last values",
         false,
         coded,
         "pw",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 256},
         refused("pw", "256", "m1/7/0_23", declaredFor + "pw")},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        std::string bases;
        // One base per value keeps the column as long as the events, so the refusal is about the
        // values and not about a short column.
        for (size_t i = 0; i < c.values.size(); ++i) bases += "ACGT"[i % 4];
        const auto record = Stitched(c.pulses ? "AT" : bases, "", [&c](BamRecord& r) {
            if (c.pulses) MakePulses(r);
            // Removes both frame tags, including those set by MakePulses, so that the tag under
            // test is the only one that can be refused.
            r.Impl().RemoveTag("ip");
            r.Impl().RemoveTag("pw");
            r.Impl().AddTag(c.tag, Tag{c.values});
        });
        EXPECT_EQ(ErrorOf([&] { PolyReadToEventData(record, 7, c.declared); }), c.error);
    }

    // The run header names the encodings through its packet fields.
    FileHeader header;
    // The deletion quality field stands in front to show that fields which are no frame columns
    // are passed over. ip and pw are looked up separately and may name different encodings.
    header.packetFields_ = {PacketField{PacketFieldName::DEL_QV}, PacketField{PacketFieldName::IPD_LL},
                            PacketField{PacketFieldName::PW_V1}};
    const auto declared = FrameColumnsOf(header);
    EXPECT_EQ(declared.ipd, PacketFieldName::IPD_LL);
    EXPECT_EQ(declared.pulseWidth, PacketFieldName::PW_V1);
    // A header without packet fields declares nothing, and the default of each record's level then
    // applies.
    EXPECT_FALSE(FrameColumnsOf(FileHeader{}).ipd.has_value());
}
