/*
 * Checks the parts of BamRecord that concern identity, positions, scalar tags, barcodes and
 * copying. A record gets its identity from tags first and from its name when a tag is missing,
 * while the read group in its header supplies type and movie. Setters write a tag of a fixed type;
 * getters convert it back and throw when the value does not fit. Aligned positions and the map of
 * called pulses are cached inside the record, so several tests read once, change something, and
 * read again. Expected errors are compared by text, including wording that comes from Boost and
 * the standard library.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include <boost/numeric/conversion/cast.hpp>
#include <boost/variant/get.hpp>

#include "bam/record/BamRecord.h"
#include "tests/bam/record/ErrorText.h"
#include "tests/bam/record/RecordFixtures.h"
#include "tests/bam/record/TagPrinting.h"

using namespace Zelvor::BAM;
using Zelvor::Test::ErrorText;
using Zelvor::Test::HeaderWithReadGroup;

namespace {

// These three texts come from Boost: the first from reading a variant as a type it does not hold,
// the others from a checked numeric conversion whose value lies below or above the target's range.
const std::string badGet = "boost::bad_get: failed value get using boost::get";
const std::string negOverflow = "bad numeric conversion: negative overflow";
const std::string posOverflow = "bad numeric conversion: positive overflow";

// A record with the given name and, when readType is not empty, an RG tag of
// a read group of that type; no zm, qs or qe.
BamRecord Named(const std::string& name, const std::string& readType = "")
{
    // Without a read type the header is empty, which leaves the name as the one source for type
    // and movie. With one, the RG value must equal the ID that HeaderWithReadGroup gives its group
    // by default.
    BamRecord record{readType.empty() ? BamHeader{} : HeaderWithReadGroup(readType)};
    record.Impl().Name(name);
    if (!readType.empty()) record.Impl().AddTag("RG", Tag{"1f"});
    return record;
}

}  // namespace

// Pins what each getter makes of complete, partial and malformed names. A read group decides the
// type before the name does: m1/7/ccs is CCS on its own but SUBREAD with a SUBREAD group, and then
// its missing query range reads as 0 instead of raising an error.
TEST(BamRecord, IdentityFallsBackToTheName)
{
    // name, read type of its RG ("" for none), then HoleNumber, QueryStart,
    // QueryEnd, Type; an entry starting with "!" is the expected error text.
    struct Case
    {
        std::string name;
        std::string readType;
        // The numbers are held as text so that one column can carry either a value or an error.
        std::string holeNumber;
        std::string queryStart;
        std::string queryEnd;
        RecordType type;
    };
    // Number parsing stops at the first character that is not a digit, so 12x gives 12, while x
    // alone makes stoi throw. Read type names are case sensitive, which is why subread yields
    // UNKNOWN. The transcript prefix counts just at the start of the name, so xtranscript is an
    // ordinary movie name.
    const std::vector<Case> cases = {
        {"m1/4391/0_1247", "SUBREAD", "4391", "0", "1247", RecordType::SUBREAD},
        {"m1/12x/0_5", "SUBREAD", "12", "0", "5", RecordType::SUBREAD},
        {"m1/x/0_5", "SUBREAD", "!stoi", "0", "5", RecordType::SUBREAD},
        {"m1/7", "SUBREAD", "!malformed record name", "0", "0", RecordType::SUBREAD},
        {"m1/7/ccs", "", "7", "!no query start for CCS read type", "!no query end for CCS read type",
         RecordType::CCS},
        {"m1/7/ccs", "SUBREAD", "7", "0", "0", RecordType::SUBREAD},
        {"transcript/17", "", "17", "!no query start for transcript read type",
         "!no query end for transcript read type", RecordType::TRANSCRIPT},
        {"transcript/17/5_9", "", "!malformed transcript record name",
         "!no query start for transcript read type", "!no query end for transcript read type",
         RecordType::TRANSCRIPT},
        {"xtranscript/1/0_1", "", "1", "0", "1", RecordType::UNKNOWN},
        {"m1/3/10_20", "POLYMERASE", "3", "10", "20", RecordType::ZMW},
        {"m1/3/10_20", "subread", "3", "10", "20", RecordType::UNKNOWN},
        {"m1/3/10_20", "SCRAP", "3", "10", "20", RecordType::SCRAP},
        {"m1/3/a_b", "SUBREAD", "3", "0", "0", RecordType::SUBREAD},
        {"", "", "!vector::_M_range_check: __n (which is 0) >= this->size() (which is 0)", "0", "0",
         RecordType::UNKNOWN},
    };
    // Turns a getter's outcome into one string, either the number or ! followed by the exception
    // text, so that a throwing getter does not end the loop.
    const auto text = [](const std::function<int32_t()>& f) {
        try {
            return std::to_string(f());
        } catch (const std::exception& e) {
            return "!" + std::string{e.what()};
        }
    };
    for (const auto& c : cases) {
        const BamRecord record = Named(c.name, c.readType);
        const std::string where = c.name + " / " + c.readType;
        EXPECT_EQ(text([&] { return record.HoleNumber(); }), c.holeNumber) << where;
        EXPECT_EQ(text([&] { return record.QueryStart(); }), c.queryStart) << where;
        EXPECT_EQ(text([&] { return record.QueryEnd(); }), c.queryEnd) << where;
        EXPECT_EQ(record.Type(), c.type) << where;
    }
    // The table compares texts alone; these two lines also fix the exception types, which callers
    // may catch.
    EXPECT_THROW(Named("m1/x/0_5").HoleNumber(), std::invalid_argument);
    EXPECT_THROW(Named("").HoleNumber(), std::out_of_range);

    // Tags win over the name, in whatever integer width they were written.
    BamRecord record = Named("m1/1/2_3", "SUBREAD");
    record.Impl().AddTag("zm", Tag{uint16_t{60000}});
    // A stored -1 is returned as it is and is not treated as a missing tag, so the 2 in the name
    // is not used.
    record.Impl().AddTag("qs", Tag{int8_t{-1}});
    EXPECT_EQ(record.HoleNumber(), 60000);
    EXPECT_EQ(record.QueryStart(), -1);
    // 3000000000 is above the int32_t limit of 2147483647. The getter throws rather than falling
    // back to the 1 in the name.
    record.Impl().EditTag("zm", Tag{3000000000U});
    EXPECT_EQ(ErrorText([&] { record.HoleNumber(); }), posOverflow);
}

// The movie comes from the read group, the other parts from zm, qs and qe, with ? for a part whose
// tag is missing. CCS names carry no query range even when qs and qe exist, and transcript names
// replace the movie as well.
TEST(BamRecord, UpdateNameBuildsTheNameFromItsParts)
{
    struct Case
    {
        std::string readType;
        bool zm, qs, qe;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"SUBREAD", true, true, true, "m1/5/10_20"},      {"SUBREAD", true, true, false, "m1/5/10_?"},
        {"SUBREAD", false, true, true, "m1/?/10_20"},     {"CCS", true, true, true, "m1/5/ccs"},
        {"TRANSCRIPT", true, true, true, "transcript/5"},
    };
    for (const auto& c : cases) {
        BamRecord record{HeaderWithReadGroup(c.readType)};
        record.Impl().AddTag("RG", Tag{"1f"});
        if (c.zm) record.Impl().AddTag("zm", Tag{5});
        if (c.qs) record.Impl().AddTag("qs", Tag{10});
        if (c.qe) record.Impl().AddTag("qe", Tag{20});
        EXPECT_EQ(record.UpdateName().FullName(), c.name);
    }

    BamRecord record{HeaderWithReadGroup("SUBREAD")};
    // HoleNumber does not rebuild the name, but the setters after it do, so it has to come first
    // in the chain for the 5 to appear in the name.
    record.HoleNumber(5).ReadGroup(record.Header().ReadGroup("1f")).QueryStart(10).QueryEnd(20);
    EXPECT_EQ(record.FullName(), "m1/5/10_20");
    record.QueryStart(30);
    EXPECT_EQ(record.FullName(), "m1/5/30_20");
    // From here the name and the tag disagree: the name still says 5 while the getter reports 6
    // from the tag. Calling UpdateName brings them together again.
    record.HoleNumber(6);
    EXPECT_EQ(record.FullName(), "m1/5/30_20");
    EXPECT_EQ(record.HoleNumber(), 6);

    // A read group the header lacks: the tag is written, the old name stays.
    EXPECT_EQ(ErrorText([&] { record.ReadGroupId("2e"); }), "read group ID not found");
    EXPECT_EQ(record.ReadGroupId(), "2e");
    EXPECT_EQ(record.FullName(), "m1/5/30_20");
}

// Without a read group the movie is the part of the name before the first slash, which may be
// empty, but a wholly empty name is an error. With a read group the header's movie wins over the
// name, so other/2/3_4 gives m1.
TEST(BamRecord, ReadGroupAndMovie)
{
    EXPECT_EQ(Named("m1/2/3_4").MovieName(), "m1");
    EXPECT_EQ(Named("/2/3_4").MovieName(), "");
    EXPECT_EQ(ErrorText([] { Named("").MovieName(); }), "BAM record has invalid name: ''");
    EXPECT_EQ(Named("other/2/3_4", "SUBREAD").MovieName(), "m1");
    EXPECT_EQ(Named("x").ReadGroupId(), "");

    // IDs are hexadecimal: 1f is 31, and ffffffff fills all 32 bits and so becomes -1 as a signed
    // number. A barcode suffix after the slash belongs to the full ID but is left out of the base
    // ID and the number.
    const std::vector<std::pair<std::string, int32_t>> ids = {{"1f", 31}, {"ffffffff", -1}, {"1f/0--1", 31}};
    for (const auto& [id, numeric] : ids) {
        BamRecord record{HeaderWithReadGroup("SUBREAD", id)};
        record.Impl().AddTag("RG", Tag{id});
        EXPECT_EQ(record.ReadGroupNumericId(), numeric) << id;
        EXPECT_EQ(record.ReadGroupBaseId(), id.substr(0, id.find('/')));
        EXPECT_EQ(record.ReadGroup().Id(), id);
    }
    EXPECT_EQ(ErrorText([] { Named("x").ReadGroupNumericId(); }), "read group ID not found");
    // Once an RG tag exists, the name is no fallback for it: an ID the header does not know is an
    // error, although m1 could be read from the name.
    BamRecord foreign = Named("m1/1/0_1", "SUBREAD");
    foreign.Impl().EditTag("RG", Tag{"2e"});
    EXPECT_EQ(ErrorText([&] { foreign.MovieName(); }), "read group ID not found");
    foreign.Impl().EditTag("RG", Tag{5});
    EXPECT_EQ(ErrorText([&] { foreign.ReadGroupId(); }), badGet);
}

// The query range is in native order and the CIGAR in genomic order, so on a reverse record the
// leading clip shortens the end. For 10S90M over 1000 to 1100, forward gives 1010 to 1100 and
// reverse 1000 to 1090. Outer hard clips do not shift anything, as their bases are outside the
// query range. The rows with a hard clip between a soft clip and the matches expect -1 at both
// ends.
TEST(BamRecord, AlignedPositionsFollowTheClipsAtEitherEnd)
{
    struct Case
    {
        std::string cigar;
        bool reverse;
        int32_t start, end;
    };
    const std::vector<Case> cases = {
        {"5S90M5S", false, 1005, 1095},  {"5S90M5S", true, 1005, 1095},    {"10S90M", false, 1010, 1100},
        {"10S90M", true, 1000, 1090},    {"3H5S90M5S", false, 1005, 1095}, {"5S3H92M", false, -1, -1},
        {"90M10S3H", false, 1000, 1090}, {"90M3H7S", false, -1, -1},       {"100=", true, 1000, 1100},
        {"", false, 1000, 1100},
    };
    for (const auto& c : cases) {
        BamRecord record{HeaderWithReadGroup("SUBREAD")};
        // No qs or qe tag is set, so the range 1000 to 1100 is taken from the name, and the 100
        // bases match its length.
        record.Impl().Name("m1/1/1000_1100").SetSequenceAndQualities(std::string(100, 'A'), "");
        record.Impl().AddTag("RG", Tag{"1f"});
        Zelvor::Test::SetRawCigar(record.Impl(), Zelvor::Test::RawCigar(c.cigar));
        Zelvor::Test::Place(record.Impl(), c.reverse);
        EXPECT_EQ(record.AlignedStart(), c.start) << c.cigar << (c.reverse ? " reverse" : "");
        EXPECT_EQ(record.AlignedEnd(), c.end) << c.cigar << (c.reverse ? " reverse" : "");
    }

    // An unmapped record has no aligned range, and -1 stands for that even though its query range
    // is known.
    BamRecord unmapped = Named("m1/1/1000_1100", "SUBREAD");
    EXPECT_EQ(unmapped.AlignedStart(), -1);
    EXPECT_EQ(unmapped.AlignedEnd(), -1);
    EXPECT_EQ(unmapped.ReferenceEnd(), -1);

    // Cached until reset; the qs setter does not reset.
    BamRecord record{HeaderWithReadGroup("SUBREAD")};
    record.Impl().SetSequenceAndQualities(std::string(10, 'A'), "").CigarData("10=");
    Zelvor::Test::Place(record.Impl(), false, 50);
    record.ReadGroupId("1f").QueryStart(0).QueryEnd(10);
    // This read fills the cache. The ten matches start at reference position 50, so the end, which
    // is exclusive, is 60.
    EXPECT_EQ(record.AlignedStart(), 0);
    EXPECT_EQ(record.ReferenceEnd(), 60);
    record.QueryStart(5).QueryEnd(15);
    EXPECT_EQ(record.AlignedStart(), 0);
    // After changing qs or qe, call this before asking for aligned positions. There are no clips
    // here, so the recomputed range equals the query range, 5 to 15.
    record.ResetCachedPositions();
    EXPECT_EQ(record.AlignedStart(), 5);
    EXPECT_EQ(record.AlignedEnd(), 15);
}

// The first half compares the stored tags with their expected types, because other programs read
// the tags and not the getters. The second half reads them back, also from types and values the
// setters would not write.
TEST(BamRecord, SettersWriteTheirKindsAndGettersReadAnyIntegerWidth)
{
    BamRecord record;
    record.IPD(Frames{{0, 65, 1000}}, FrameEncodingType::LOSSY)
        .PulseWidth(Frames{{0, 65, 1000}}, FrameEncodingType::LOSSLESS)
        .Pkmean(std::vector<float>{1.25F, 0.06F})
        .ScrapRegionType('A')
        .ScrapZmwType(ZmwType::CONTROL)
        .LocalContextFlags(ADAPTER_BEFORE | REVERSE_PASS)
        .NumPasses(3)
        .ReadAccuracy(Accuracy{0.75F})
        .BarcodeQuality(40)
        .PulseExclusionReason({PulseExclusionReason::BASE, PulseExclusionReason::EXCLUDED_2})
        .StartFrame({1, 4000000000U})
        .SignalToNoise({1.5F, 2.5F, 3.5F, 4.5F})
        .DeletionQV(QualityValues{0, 20, 93});
    // This is a reference, so later checks through it see tags that are changed further down.
    const auto& impl = record.Impl();
    EXPECT_EQ(impl.TagValue("ip"), (Tag{std::vector<uint8_t>{0, 65, 255}}));
    EXPECT_EQ(impl.TagValue("pw"), (Tag{std::vector<uint16_t>{0, 65, 1000}}));
    // Photons are stored in tenths with the fraction cut off, not rounded: 1.25 becomes 12 and
    // 0.06 becomes 0.
    EXPECT_EQ(impl.TagValue("pa"), (Tag{std::vector<uint16_t>{12, 0}}));
    EXPECT_EQ(impl.TagValue("sc"), Tag{65});
    EXPECT_EQ(impl.TagValue("sz"), Tag{uint8_t{'C'}});
    EXPECT_EQ(impl.TagValue("cx"), Tag{uint8_t{33}});
    EXPECT_EQ(impl.TagValue("np"), Tag{3});
    EXPECT_EQ(impl.TagValue("rq"), Tag{0.75F});
    EXPECT_EQ(impl.TagValue("bq"), Tag{uint8_t{40}});
    EXPECT_EQ(impl.TagValue("pe"), (Tag{std::vector<uint8_t>{0, 2}}));
    // 4000000000 needs the full unsigned 32-bit range and would not survive a signed array.
    EXPECT_EQ(impl.TagValue("sf"), (Tag{std::vector<uint32_t>{1, 4000000000U}}));
    // Qualities are written as Phred+33 text: 0 is !, 20 is 5 and 93 is ~, the last printable
    // character.
    EXPECT_EQ(impl.TagValue("dq"), Tag{"!5~"});

    EXPECT_EQ(record.ScrapRegionType(), VirtualRegionType::ADAPTER);
    // The char overload above is expected to store the number 65 as an int, the enum overload a
    // uint8_t. Both have to read back as ADAPTER, so the getter cannot rely on one width.
    record.ScrapRegionType(VirtualRegionType::ADAPTER);
    EXPECT_EQ(impl.TagValue("sc"), Tag{uint8_t{65}});
    EXPECT_EQ(record.ScrapRegionType(), VirtualRegionType::ADAPTER);
    record.ScrapRegionType('S');
    EXPECT_EQ(static_cast<int>(record.ScrapRegionType()), 0);
    EXPECT_EQ(record.ScrapZmwType(), ZmwType::CONTROL);
    EXPECT_EQ(record.LocalContextFlags(), 33);
    EXPECT_EQ(record.NumPasses(), 3);
    EXPECT_EQ(record.BarcodeQuality(), 40);
    EXPECT_EQ(record.SignalToNoise(), (std::vector<float>{1.5F, 2.5F, 3.5F, 4.5F}));

    // Writing through EditTag bypasses the Accuracy type, so the tag can hold values outside 0 to
    // 1. The getter clamps them: 1.5 reads as 1.0 and -0.2 as 0.0.
    const std::vector<std::pair<float, float>> accuracies = {{1.5F, 1.0F}, {-0.2F, 0.0F}, {0.5F, 0.5F}};
    for (const auto& [stored, read] : accuracies) {
        record.Impl().EditTag("rq", Tag{stored});
        EXPECT_EQ(record.ReadAccuracy(), read);
    }
    // Integer getters accept other integer widths, but this one wants a float and does not convert
    // an int, not even the valid value 1.
    record.Impl().EditTag("rq", Tag{1});
    EXPECT_EQ(ErrorText([&] { record.ReadAccuracy(); }), badGet);
    // 300 does not fit in the eight bits of a barcode quality, and the getter reports that instead
    // of wrapping to 44.
    record.Impl().EditTag("bq", Tag{300});
    EXPECT_EQ(ErrorText([&] { record.BarcodeQuality(); }), posOverflow);
}

// A missing tag is an empty variant, and each getter reacts in its own way: barcode quality
// defaults to 0, integer conversions fail with a message, and float reads raise bad_get. Callers
// should test with the matching Has method first.
TEST(BamRecord, MissingTagsOfGettersWithoutDefaults)
{
    const BamRecord empty;
    // The text holds mangled type names, N5boost5blankE for boost::blank, h for unsigned char and
    // i for int, so it depends on the compiler's naming scheme.
    const std::string blankToUInt8 = "conversion not supported: N5boost5blankE -> h";
    EXPECT_EQ(empty.BarcodeQuality(), 0);
    EXPECT_EQ(ErrorText([&] { empty.LocalContextFlags(); }), blankToUInt8);
    EXPECT_EQ(ErrorText([&] { empty.ScrapRegionType(); }), blankToUInt8);
    EXPECT_EQ(ErrorText([&] { empty.ScrapZmwType(); }), blankToUInt8);
    EXPECT_EQ(ErrorText([&] { empty.NumPasses(); }), "conversion not supported: N5boost5blankE -> i");
    EXPECT_EQ(ErrorText([&] { empty.ReadAccuracy(); }), badGet);
    EXPECT_EQ(ErrorText([&] { empty.SignalToNoise(); }), badGet);
    EXPECT_EQ(ErrorText([&] { empty.Barcodes(); }), "barcode tag (bc) was requested but is missing");
}

TEST(BamRecord, Barcodes)
{
    BamRecord record;
    // Barcodes are stored unsigned, so a negative one on either side is refused. The check must
    // come before the write, or the record would be left with half a pair.
    EXPECT_EQ(ErrorText([&] { record.Barcodes({-1, 3}); }), negOverflow);
    EXPECT_EQ(ErrorText([&] { record.Barcodes({3, -1}); }), negOverflow);
    EXPECT_FALSE(record.HasBarcodes());
    record.Barcodes({3, 4});
    EXPECT_EQ(record.Impl().TagValue("bc"), (Tag{std::vector<uint16_t>{3, 4}}));
    EXPECT_EQ(record.BarcodeForward(), 3);
    EXPECT_EQ(record.BarcodeReverse(), 4);
    // A rejected pair also leaves the stored one alone: the reverse barcode is still 4 afterwards.
    EXPECT_EQ(ErrorText([&] { record.Barcodes({-1, 3}); }), negOverflow);
    EXPECT_EQ(record.BarcodeReverse(), 4);

    const std::string malformed = "barcode tag (bc) is malformed: should be a uint16_t array of size==2.";
    // The tag must be an unsigned 16-bit array of exactly two values, so a third value, signed
    // elements or a plain number are all malformed. 40000 passes that test but exceeds 32767, the
    // top of the signed 16-bit range, and fails in the conversion.
    const std::vector<std::pair<Tag, std::string>> stored = {
        {Tag{std::vector<uint16_t>{1, 2, 3}}, malformed},
        {Tag{std::vector<int16_t>{1, 2}}, malformed},
        {Tag{7}, malformed},
        {Tag{std::vector<uint16_t>{40000, 1}}, posOverflow},
    };
    for (const auto& [tag, error] : stored) {
        record.Impl().EditTag("bc", tag);
        EXPECT_EQ(ErrorText([&] { record.Barcodes(); }), error);
    }
}

// Values are multiplied by ten, cut to whole numbers and held within 0 to 65535: 6553.4 gives
// 65534, while 6553.6 would be 65536 and stops at 65535. The limits have to apply before the cast,
// since converting an out-of-range float to an integer is undefined in C++. NaN compares false
// with both limits, so it needs its own answer, which is 0.
TEST(BamRecord, EncodePhotonsSaturatesInsteadOfWrapping)
{
    const std::vector<float> photons = {0.0F,
                                        1.25F,
                                        0.06F,
                                        123.4F,
                                        6553.4F,
                                        6553.6F,
                                        1.0e9F,
                                        -0.5F,
                                        -1.0e9F,
                                        std::numeric_limits<float>::infinity(),
                                        std::numeric_limits<float>::quiet_NaN()};
    EXPECT_EQ(BamRecord::EncodePhotons(photons),
              (std::vector<uint16_t>{0, 12, 0, 1234, 65534, 65535, 65535, 0, 0, 65535, 0}));
}

TEST(BamRecord, PresenceTestsFollowTheirSetters)
{
    using Has = bool (BamRecord::*)() const;
    using Set = std::function<void(BamRecord&)>;
    // Some lambdas below capture this by reference, so it must outlive the table that holds them.
    const Frames frames{{1}};
    // Pairs each presence test with the setter that should satisfy it. qs and qe are added through
    // Impl() instead, which writes the tag alone, while the record's own setters for them also
    // rebuild the name. A new tag with a Has method belongs in this table.
    const std::vector<std::pair<Has, Set>> cases = {
        {&BamRecord::HasAltLabelQV, [](BamRecord& r) { r.AltLabelQV(QualityValues{1}); }},
        {&BamRecord::HasAltLabelTag, [](BamRecord& r) { r.AltLabelTag("A"); }},
        {&BamRecord::HasBarcodeQuality, [](BamRecord& r) { r.BarcodeQuality(1); }},
        {&BamRecord::HasBarcodes,
         [](BamRecord& r) {
             r.Barcodes({1, 2});
         }},
        {&BamRecord::HasDeletionQV, [](BamRecord& r) { r.DeletionQV(QualityValues{1}); }},
        {&BamRecord::HasDeletionTag, [](BamRecord& r) { r.DeletionTag("A"); }},
        {&BamRecord::HasHoleNumber, [](BamRecord& r) { r.HoleNumber(1); }},
        {&BamRecord::HasInsertionQV, [](BamRecord& r) { r.InsertionQV(QualityValues{1}); }},
        {&BamRecord::HasIPD, [&](BamRecord& r) { r.IPD(frames, FrameEncodingType::LOSSY); }},
        {&BamRecord::HasPreBaseFrames,
         [&](BamRecord& r) { r.PreBaseFrames(frames, FrameEncodingType::LOSSY); }},
        {&BamRecord::HasLabelQV, [](BamRecord& r) { r.LabelQV(QualityValues{1}); }},
        {&BamRecord::HasLocalContextFlags, [](BamRecord& r) { r.LocalContextFlags(ADAPTER_AFTER); }},
        {&BamRecord::HasMergeQV, [](BamRecord& r) { r.MergeQV(QualityValues{1}); }},
        {&BamRecord::HasNumPasses, [](BamRecord& r) { r.NumPasses(1); }},
        {&BamRecord::HasPkmean, [](BamRecord& r) { r.Pkmean(std::vector<float>{1}); }},
        {&BamRecord::HasPkmean2, [](BamRecord& r) { r.Pkmean2(std::vector<float>{1}); }},
        {&BamRecord::HasPkmid, [](BamRecord& r) { r.Pkmid(std::vector<uint16_t>{1}); }},
        {&BamRecord::HasPkmid2, [](BamRecord& r) { r.Pkmid2(std::vector<uint16_t>{1}); }},
        {&BamRecord::HasPrePulseFrames,
         [&](BamRecord& r) { r.PrePulseFrames(frames, FrameEncodingType::LOSSY); }},
        {&BamRecord::HasPulseCall, [](BamRecord& r) { r.PulseCall("A"); }},
        {&BamRecord::HasPulseCallWidth,
         [&](BamRecord& r) { r.PulseCallWidth(frames, FrameEncodingType::LOSSY); }},
        {&BamRecord::HasPulseExclusion,
         [](BamRecord& r) { r.PulseExclusionReason({PulseExclusionReason::BASE}); }},
        {&BamRecord::HasPulseMergeQV, [](BamRecord& r) { r.PulseMergeQV(QualityValues{1}); }},
        {&BamRecord::HasPulseWidth, [&](BamRecord& r) { r.PulseWidth(frames, FrameEncodingType::LOSSLESS); }},
        {&BamRecord::HasQueryEnd, [](BamRecord& r) { r.Impl().AddTag("qe", Tag{1}); }},
        {&BamRecord::HasQueryStart, [](BamRecord& r) { r.Impl().AddTag("qs", Tag{1}); }},
        {&BamRecord::HasReadAccuracy, [](BamRecord& r) { r.ReadAccuracy(Accuracy{0.5F}); }},
        {&BamRecord::HasScrapRegionType,
         [](BamRecord& r) { r.ScrapRegionType(VirtualRegionType::FILTERED); }},
        {&BamRecord::HasScrapZmwType, [](BamRecord& r) { r.ScrapZmwType('N'); }},
        {&BamRecord::HasSignalToNoise, [](BamRecord& r) { r.SignalToNoise({1}); }},
        {&BamRecord::HasStartFrame, [](BamRecord& r) { r.StartFrame({1}); }},
        {&BamRecord::HasSubstitutionQV, [](BamRecord& r) { r.SubstitutionQV(QualityValues{1}); }},
        {&BamRecord::HasSubstitutionTag, [](BamRecord& r) { r.SubstitutionTag("A"); }},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // A fresh record for each pair keeps tags of earlier entries from hiding a presence test
        // that looks at the wrong one.
        BamRecord record;
        EXPECT_FALSE((record.*cases[i].first)()) << i;
        cases[i].second(record);
        EXPECT_TRUE((record.*cases[i].first)()) << i;
        // Exactly one tag may exist afterwards, so a setter that writes under a second label fails
        // here even if its own presence test passes.
        EXPECT_EQ(record.Impl().Tags().size(), 1U) << i;
    }
}

// Follows one record through copy construction, move construction and copy assignment, checking
// after each that positions, pulse filtering and header still give the right answers.
TEST(BamRecord, CopiesAndMovesShareTheHeaderAndNeverUseAStaleCache)
{
    BamRecord record{HeaderWithReadGroup("SUBREAD")};
    record.Impl().Name("m1/1/0_4").SetSequenceAndQualities("ACGT", "").CigarData("4=");
    Zelvor::Test::Place(record.Impl(), false);
    record.ReadGroupId("1f").PulseCall("AcGtT").Pkmid(std::vector<uint16_t>{1, 2, 3, 4, 5});
    EXPECT_EQ(record.AlignedStart(), 0);
    // Builds the map for AcGtT, with called pulses at 0, 2 and 4. Applied to the later aCgTt it
    // would give agt in place of the correct CT, so a stale map cannot go unnoticed.
    EXPECT_EQ(record.PulseCall(Orientation::NATIVE, false, false, PulseBehavior::BASECALLS_ONLY), "AGT");

    // The cache is private state; a stale cache would show as a wrong filter
    // once pc has changed, so pc is replaced behind the record's back.
    BamRecord copy{record};
    EXPECT_EQ(copy.AlignedStart(), 0);
    copy.Impl().EditTag("pc", Tag{"aCgTt"});
    EXPECT_EQ(copy.PulseCall(Orientation::NATIVE, false, false, PulseBehavior::BASECALLS_ONLY), "CT");

    // A move hands the map over, but it still answers only for the pc it
    // was built from.
    BamRecord moved{std::move(record)};
    // The pc is changed after the move, so the map that came along no longer fits and has to be
    // rebuilt. The moved-from record is not read again.
    moved.Impl().EditTag("pc", Tag{"aCgTt"});
    EXPECT_EQ(moved.PulseCall(Orientation::NATIVE, false, false, PulseBehavior::BASECALLS_ONLY), "CT");

    copy = moved;  // copy-assignment drops the target's cache and takes none
    EXPECT_EQ(copy.PulseCall(Orientation::NATIVE, false, false, PulseBehavior::BASECALLS_ONLY), "CT");
    // This lookup throws if the assigned copy lacks the header's read group, and the movie name on
    // the next line is taken from that same group.
    copy.Header().ReadGroup("1f");
    EXPECT_EQ(copy.MovieName(), "m1");
}
