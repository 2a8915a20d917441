// Mapping records and clipping them to query and reference intervals.

#include <gtest/gtest.h>

#include <functional>

#include "bam/record/BamRecord.h"
#include "tests/bam/record/ErrorText.h"
#include "tests/bam/record/RecordFixtures.h"

using namespace Zelvor::BAM;
using Zelvor::Test::ErrorText;

namespace {

const auto NATIVE = Orientation::NATIVE;
// Sixteen bases are the most Subread can give. A larger n would leave fewer bases than per-base
// values.
const std::string nativeBases = "ACGTTGCAACGTAGCT";

// The frame codecs of the read group decide how a clip writes frame tags back. Raw codecs keep the
// 16-bit values exact, so the defaults let tests compare frames without rounding.
BamHeader Header(const FrameCodec ipdCodec = FrameCodec::RAW, const std::string& readType = "SUBREAD")
{
    BamHeader header;
    header.AddReadGroup(
        ReadGroupInfo{}.Id("1f").MovieName("m1").ReadType(readType).IpdCodec(ipdCodec).PulseWidthCodec(
            FrameCodec::RAW));
    header.AddSequence(SequenceInfo{"chr1", "10000"});
    return header;
}

// Returns first, first + 1 and so on for n values, converted to the element type of the container.
// With n 3 and first 20 it gives 20, 21, 22.
template <typename Values>
Values Counting(const size_t n, const int first)
{
    Values values;
    for (size_t i = 0; i < n; ++i) values.push_back(static_cast<typename Values::value_type>(first + int(i)));
    return values;
}

// An unmapped subread of n bases covering [qs, qs + n) whose per-base data
// count up in native order, so that what a clip keeps shows which bases went.
BamRecord Subread(const size_t n, const int32_t qs = 0)
{
    BamRecord record{Header()};
    record.Impl().SetSequenceAndQualities(nativeBases.substr(0, n), Counting<QualityValues>(n, 0).Fastq());
    record.ReadGroupId("1f").HoleNumber(7).QueryStart(qs).QueryEnd(qs + static_cast<int32_t>(n));
    // The tags count from different starts, 0 for qualities, 20 for deletion values and 1 for
    // frames, so a mix-up between them would be noticed. Cutting two leading bases must leave them
    // starting at 2, 22 and 3.
    record.DeletionQV(Counting<QualityValues>(n, 20))
        .DeletionTag(nativeBases.substr(0, n))
        .IPD(Frames{Counting<std::vector<uint16_t>>(n, 1)}, FrameEncodingType::LOSSLESS);
    return record;
}

// Places the subread at position 100 of chr1. For the reverse strand Map turns the stored bases
// and qualities, while the tags stay in native order.
BamRecord Mapped(const size_t n, const std::string& cigar, const bool reverse, const int32_t qs = 0)
{
    BamRecord record = Subread(n, qs);
    record.Map(0, 100, reverse ? Strand::REVERSE : Strand::FORWARD, Cigar{cigar}, 60);
    return record;
}

// Everything a record holds: core fields and the whole data block.
std::string RawBytes(const BamRecord& record)
{
    const auto raw = record.Impl().RawRecord();
    const auto& c = raw->core;
    // The length is passed explicitly because the data block is binary and may hold zero bytes, at
    // which a plain C string would end.
    return std::to_string(c.tid) + ":" + std::to_string(c.pos) + ":" + std::to_string(c.flag) + ":" +
           std::string(reinterpret_cast<const char*>(raw->data), static_cast<size_t>(raw->l_data));
}

// Copies length values beginning at index from. The range must lie inside the container, as
// nothing here checks it.
template <typename Values>
Values Part(const Values& values, const size_t from, const size_t length)
{
    return Values(values.begin() + static_cast<std::ptrdiff_t>(from),
                  values.begin() + static_cast<std::ptrdiff_t>(from + length));
}

}  // namespace

// The expected CIGAR, position and query range are given per case, and the kept part of every
// per-base value is worked out from the query range. On the reverse strand native and genomic
// order run against each other, so a cut at the native start shortens the end of the CIGAR and
// leaves the position alone.
TEST(BamRecordClipping, ClipsCigarPositionBasesAndTagsAlike)
{
    struct Case
    {
        std::string what;
        bool reverse;
        size_t length;
        std::string cigar;  // empty: unmapped
        ClipType type;
        int32_t start, end;
        std::string clippedCigar;
        int32_t clippedPos;
        int32_t qs, qe;
        // Stays last and defaults to 0, so a case names it only when its read starts elsewhere.
        int32_t originalQs = 0;
    };
    const auto Q = ClipType::CLIP_TO_QUERY;
    const auto R = ClipType::CLIP_TO_REFERENCE;
    // For 2=5D10= cut to query bases 5 to 12, five bases go: two matches, then three of the ten.
    // The deletion between them goes as well, so the position moves by 2 + 5 + 3 to 110. For a
    // reverse 10= cut to reference 103 to 108, genomic bases 3 to 8 stay, which are native bases 2
    // to 7.
    const std::vector<Case> cases = {
        {"forward, start cut", false, 10, "10=", Q, 2, 10, "8=", 102, 2, 10},
        {"forward, end cut", false, 10, "10=", Q, 0, 7, "7=", 100, 0, 7},
        {"reverse, native start cut at the genomic end", true, 10, "10=", Q, 2, 10, "8=", 100, 2, 10},
        {"reverse, native end cut moves the position", true, 10, "10=", Q, 0, 7, "7=", 103, 0, 7},
        {"a deletion after the cut goes with it", false, 12, "2=5D10=", Q, 5, 12, "7=", 110, 5, 12},
        {"soft clip shortened", false, 15, "5S10=", Q, 3, 15, "2S10=", 100, 3, 15},
        {"soft clip removed with matches", false, 15, "5S10=", Q, 7, 15, "8=", 102, 7, 15},
        {"reverse with an insertion", true, 10, "3=2I5=", Q, 1, 9, "2=2I4=", 101, 1, 9},
        {"query start of the read offsets the interval", false, 10, "10=", Q, 102, 110, "8=", 102, 102, 110,
         100},
        {"interval reaching before the read is cut to it", false, 10, "10=", Q, -3, 7, "7=", 100, 0, 7},
        {"unmapped", false, 10, "", Q, 2, 5, "", -1, 2, 5},
        {"unmapped with the reverse flag cuts its native bases", true, 10, "", Q, 2, 5, "", -1, 2, 5},
        {"reference, forward", false, 10, "10=", R, 103, 108, "5=", 103, 3, 8},
        {"reference, reverse", true, 10, "10=", R, 103, 108, "5=", 103, 2, 7},
        {"reference start drops the leading soft clip", false, 15, "5S10=", R, 102, 115, "8=", 102, 7, 15},
        {"reverse: the genomic soft clip is the native end", true, 15, "5S10=", R, 102, 110, "8=", 102, 0, 8},
        {"reference interval reaching before the alignment", false, 10, "10=", R, 95, 105, "5=", 100, 0, 5},
        {"reference across a deletion", false, 12, "2=5D10=", R, 101, 110, "1=5D3=", 101, 1, 5},
        {"reverse across a deletion", true, 12, "2=5D10=", R, 101, 110, "1=5D3=", 101, 7, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BamRecord record = c.cigar.empty() ? Subread(c.length, c.originalQs)
                                           : Mapped(c.length, c.cigar, c.reverse, c.originalQs);
        // An unmapped case never passes through Map, so the flag is set by hand. It has to be set
        // before the bases are read below, so that both sides of the comparison use the same
        // orientation.
        if (c.cigar.empty() && c.reverse) record.Impl().RawRecord()->core.flag |= BAM_FREVERSE;
        // The name is remembered because a clip changes the query range but must not rename the
        // record after it.
        const std::string name = record.FullName();
        const auto allBases = record.Sequence(NATIVE, false, false);
        const auto allQualities = record.Qualities(NATIVE, false, false);

        record.Clip(c.type, c.start, c.end);

        EXPECT_EQ(record.Impl().CigarData().ToStdString(), c.clippedCigar);
        EXPECT_EQ(record.ReferenceStart(), c.clippedPos);
        EXPECT_EQ(record.QueryStart(), c.qs);
        EXPECT_EQ(record.QueryEnd(), c.qe);
        EXPECT_EQ(record.Impl().TagValue(BamRecordTag::QUERY_START).Kind(), TagKind::INT32);
        EXPECT_EQ(record.FullName(), name);

        // Turns query coordinates into indexes of the original read. With a read starting at 100
        // and a clip to 102 to 110, from is 2 and kept is 8.
        const size_t from = static_cast<size_t>(c.qs - c.originalQs);
        const size_t kept = static_cast<size_t>(c.qe - c.qs);
        EXPECT_EQ(record.Sequence(NATIVE, false, false), allBases.substr(from, kept));
        EXPECT_EQ(record.Qualities(NATIVE, false, false), Part(allQualities, from, kept));
        EXPECT_EQ(record.DeletionTag(NATIVE, false, false), nativeBases.substr(from, kept));
        EXPECT_EQ(record.DeletionQV(NATIVE, false, false), Counting<QualityValues>(kept, 20 + int(from)));
        EXPECT_EQ(record.IPD(NATIVE, false, false).Data(),
                  Counting<std::vector<uint16_t>>(kept, 1 + int(from)));
        // The CIGAR still accounts for exactly the kept bases.
        uint64_t cigarBases = 0;
        // Soft-clipped bases consume the query and are counted too: 2S10= gives 12, the size of
        // the query range 3 to 15. An unmapped record has no operations, so its sum is 0.
        for (const auto& op : record.Impl().CigarData())
            if (ConsumesQuery(op.Type())) cigarBases += op.Length();
        EXPECT_EQ(cigarBases, c.cigar.empty() ? 0 : kept);
    }
}

TEST(BamRecordClipping, IntervalsCoveringTheRecordChangeNothing)
{
    struct Case
    {
        std::string what;
        bool mapped;
        ClipType type;
        int32_t start, end;
    };
    // Intervals wider than the record are cut down to it and leave nothing to remove. An unmapped
    // record has no reference range, so a reference clip passes it by without an error.
    const std::vector<Case> cases = {
        {"the query interval itself", true, ClipType::CLIP_TO_QUERY, 0, 10},
        {"a wider query interval", true, ClipType::CLIP_TO_QUERY, -5, 20},
        {"a wider reference interval", true, ClipType::CLIP_TO_REFERENCE, 90, 200},
        {"reference clip of an unmapped record", false, ClipType::CLIP_TO_REFERENCE, 2, 5},
        {"no clip", true, ClipType::CLIP_NONE, 2, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BamRecord record = c.mapped ? Mapped(10, "10=", false) : Subread(10);
        // Comparing bytes is stricter than comparing values: a tag written back in another type or
        // order would fail here, as would newly added query tags.
        const std::string before = RawBytes(record);
        record.Clip(c.type, c.start, c.end);
        EXPECT_EQ(RawBytes(record), before);
    }
}

// A clip either succeeds as a whole or throws with the record unchanged. Tag lengths and the read
// group therefore have to be checked before the first field is written, and the cases with short
// tags would show a half-done clip.
TEST(BamRecordClipping, FailedClipsLeaveTheRecordAsItWas)
{
    struct Case
    {
        std::string what;
        std::function<void(BamRecord&)> prepare;
        ClipType type;
        int32_t start, end;
        std::string error;
    };
    const auto nothing = [](BamRecord&) {};
    // The record is ten bases mapped forward at 100, so query 2 to 8 and reference 102 to 108 keep
    // the same bases. Of the pulse calls AcGt only the capitals A and G are base calls, which is
    // why the message counts 2.
    const std::vector<Case> cases = {
        {"unknown clip type", nothing, static_cast<ClipType>(3), 0, 5, "unsupported clip type requested"},
        {"query interval after the read", nothing, ClipType::CLIP_TO_QUERY, 10, 20,
         "cannot clip to query interval [10, 20): it keeps nothing of the record's query interval [0, 10)"},
        {"empty query interval", nothing, ClipType::CLIP_TO_QUERY, 5, 5,
         "cannot clip to query interval [5, 5): it keeps nothing of the record's query interval [0, 10)"},
        {"reversed query interval", nothing, ClipType::CLIP_TO_QUERY, 7, 3,
         "cannot clip to query interval [7, 3): it keeps nothing of the record's query interval [0, 10)"},
        {"reference interval beside the alignment", nothing, ClipType::CLIP_TO_REFERENCE, 200, 300,
         "cannot clip to reference interval [200, 300): it keeps nothing of the alignment [100, 110)"},
        {"read group not in the header", [](BamRecord& r) { r.Impl().EditTag("RG", Tag{std::string{"zz"}}); },
         ClipType::CLIP_TO_QUERY, 2, 8, "read group ID not found"},
        {"per-base tag shorter than the read", [](BamRecord& r) { r.DeletionTag("ACG"); },
         ClipType::CLIP_TO_QUERY, 2, 8, "cannot clip dt: it holds 3 values, too few to keep [2, 8)"},
        {"pulse calls with too few base calls", [](BamRecord& r) { r.PulseCall("AcGt"); },
         ClipType::CLIP_TO_QUERY, 2, 8, "cannot clip pc: it holds 2 base calls, too few to keep [2, 8)"},
        {"pulse tag shorter than the pulse calls",
         [](BamRecord& r) {
             // The pulse calls are ten capitals, one for each base, so they pass the check and the
             // three start frames are what fails.
             r.PulseCall("ACGTACGTAC").StartFrame({1, 2, 3});
         },
         ClipType::CLIP_TO_REFERENCE, 102, 108, "cannot clip sf: it holds 3 values, too few to keep [2, 8)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BamRecord record = Mapped(10, "10=", false);
        c.prepare(record);
        // Taken after prepare, so the comparison covers the clip alone and not the damage done on
        // purpose.
        const std::string before = RawBytes(record);
        EXPECT_EQ(ErrorText([&] { record.Clip(c.type, c.start, c.end); }), c.error);
        EXPECT_EQ(RawBytes(record), before);
    }
}

TEST(BamRecordClipping, PulseTagsKeepThePulsesFromFirstToLastKeptBaseCall)
{
    // Pulses: A c G T a; the base calls are A, G and T.
    struct Case
    {
        int32_t start, end;
        std::string pulseCalls;
        size_t firstPulse, pulseCount;
    };
    // Base calls A, G and T sit at pulses 0, 2 and 3. Keeping bases 0 and 1 spans pulses 0 to 2
    // and takes the c between them along, while keeping only base 0 drops that c, and the final a
    // is lost in every case.
    const std::vector<Case> cases = {
        {1, 3, "GT", 2, 2},
        {0, 2, "AcG", 0, 3},
        {2, 3, "T", 3, 1},
        {0, 1, "A", 0, 1},
    };
    const std::vector<uint16_t> pulseFrames = {10, 20, 30, 40, 50};
    const std::vector<uint32_t> startFrames = {100, 200, 300, 400, 500};
    const std::vector<PulseExclusionReason> reasons = {
        PulseExclusionReason::BASE, PulseExclusionReason::EXCLUDED_1, PulseExclusionReason::BASE,
        PulseExclusionReason::BASE, PulseExclusionReason::EXCLUDED_2};
    const QualityValues labels = {11, 12, 13, 14, 15};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pulseCalls);
        BamRecord record = Subread(3);
        // Replaces the bases of the subread so that they agree with the capitals of the pulse
        // calls. The per-base tags are set again below for the same reason.
        record.Impl().SetSequenceAndQualities("AGT", "!!!");
        record.PulseCall("AcGTa")
            .LabelQV(labels)
            .AltLabelTag("TTTTT")
            .Pkmid(std::vector<float>{1.0F, 2.0F, 3.0F, 4.0F, 5.0F})
            .PrePulseFrames(Frames{pulseFrames}, FrameEncodingType::LOSSY)
            .StartFrame(startFrames)
            .PulseExclusionReason(reasons);
        record.DeletionQV(QualityValues{1, 2, 3})
            .DeletionTag("AGT")
            .IPD(Frames{{1, 2, 3}}, FrameEncodingType::LOSSLESS);
        // Builds the pulse-to-base map that the clip makes stale.
        ASSERT_EQ(record.LabelQV(NATIVE, false, false, PulseBehavior::BASECALLS_ONLY),
                  (QualityValues{11, 13, 14}));

        record.ClipToQuery(c.start, c.end);

        const auto& impl = record.Impl();
        EXPECT_EQ(impl.TagValue("pc").ToString(), c.pulseCalls);
        EXPECT_EQ(record.LabelQV(NATIVE, false, false, PulseBehavior::ALL),
                  Part(labels, c.firstPulse, c.pulseCount));
        EXPECT_EQ(impl.TagValue("pt").ToString(), std::string(c.pulseCount, 'T'));
        std::vector<uint16_t> photons;
        // The mean signals are stored as 16-bit integers at ten times their value. Keeping two
        // pulses from index 2 on means 3.0 and 4.0, stored as 30 and 40.
        for (size_t i = 0; i < c.pulseCount; ++i)
            photons.push_back(static_cast<uint16_t>(10 * (c.firstPulse + i + 1)));
        EXPECT_EQ(impl.TagValue("pm").ToUInt16Array(), photons);
        // 8-bit frame codes come back as decoded 16-bit counts.
        EXPECT_EQ(impl.TagValue("pd").Kind(), TagKind::UINT16_ARRAY);
        EXPECT_EQ(impl.TagValue("pd").ToUInt16Array(), Part(pulseFrames, c.firstPulse, c.pulseCount));
        EXPECT_EQ(impl.TagValue("sf").ToUInt32Array(), Part(startFrames, c.firstPulse, c.pulseCount));
        EXPECT_EQ(record.PulseExclusionReason(NATIVE, false, false, PulseBehavior::ALL),
                  Part(reasons, c.firstPulse, c.pulseCount));

        // The base calls of the new pc tag, not those of the one before.
        std::string calls = c.pulseCalls;
        // Dropping the lower-case pulses leaves the base calls, so AcG becomes AG. A pulse map
        // left over from before the clip would select the wrong pulses or the wrong number of
        // them.
        std::erase_if(calls, [](char p) { return p >= 'a' && p <= 'z'; });
        EXPECT_EQ(record.PulseCall(NATIVE, false, false, PulseBehavior::BASECALLS_ONLY), calls);
        EXPECT_EQ(record.LabelQV(NATIVE, false, false, PulseBehavior::BASECALLS_ONLY).size(), calls.size());
    }
}

// Both tags are first stored losslessly as 16-bit values, although the header names the V1 codec
// for one of them. After the clip each has the form its codec in the header asks for, so the codec
// decides and not the form the tag had before.
TEST(BamRecordClipping, FrameTagsFollowTheReadGroupCodecs)
{
    BamRecord record{Header(FrameCodec::V1)};
    record.Impl().SetSequenceAndQualities("ACGT", "!!!!");
    record.ReadGroupId("1f").HoleNumber(7).QueryStart(0).QueryEnd(4);
    record.IPD(Frames{{100, 200, 300, 400}}, FrameEncodingType::LOSSLESS)
        .PulseWidth(Frames{{1000, 2000, 3000, 4000}}, FrameEncodingType::LOSSLESS);

    record.ClipToQuery(1, 3);

    const Tag ip = record.Impl().TagValue("ip");
    EXPECT_EQ(ip.Kind(), TagKind::UINT8_ARRAY);
    // The expected codes are made by encoding the two kept frames, because V1 codes are coarser
    // than the frame counts.
    EXPECT_EQ(ip.ToUInt8Array(), Frames::Encode({200, 300}));
    const Tag pw = record.Impl().TagValue("pw");
    EXPECT_EQ(pw.Kind(), TagKind::UINT16_ARRAY);
    EXPECT_EQ(pw.ToUInt16Array(), (std::vector<uint16_t>{2000, 3000}));
}

TEST(BamRecordClipping, CcsReadsClipAgainstTheirOwnBases)
{
    BamRecord record{Header(FrameCodec::RAW, "CCS")};
    record.ReadGroupId("1f");
    record.Impl().Name("m1/7/ccs").SetSequenceAndQualities("ACGTTG", "!!!!!!");
    // Without a query start the interval is counted from the first base of the read, so 2 to 5
    // keeps GTT out of ACGTTG. The clip then records the range in the record, while the name stays
    // as it was.
    ASSERT_FALSE(record.HasQueryStart());

    record.ClipToQuery(2, 5);

    EXPECT_EQ(record.Impl().Sequence(), "GTT");
    EXPECT_EQ(record.QueryStart(), 2);
    EXPECT_EQ(record.QueryEnd(), 5);
    EXPECT_EQ(record.FullName(), "m1/7/ccs");
}

TEST(BamRecordMapping, MapPlacesTheRecordAndTurnsReverseBases)
{
    BamRecord record{Header()};
    record.Impl().SetSequenceAndQualities("AACG", QualityValues{1, 2, 3, 4}.Fastq());
    // One flag that mapping must clear and one it must leave alone, so a Map that overwrites the
    // whole flag field would be caught.
    record.Impl().RawRecord()->core.flag = BAM_FUNMAP | BAM_FQCFAIL;
    record.ReadGroupId("1f").HoleNumber(7).QueryStart(0).QueryEnd(4).DeletionTag("AACG");
    const auto tags = record.Impl().Tags();
    // Copied before the first Map, so that the forward case starts from the same unmapped record.
    BamRecord forward = record;

    record.Map(0, 50, Strand::REVERSE, Cigar{"4="}, 60);
    EXPECT_EQ(record.Impl().RawRecord()->core.flag, BAM_FREVERSE | BAM_FQCFAIL);
    // Bases and qualities are stored in genomic order: AACG becomes its reverse complement CGTT
    // and the qualities are reversed. Tags keep native order, so they must compare equal to those
    // taken before.
    EXPECT_EQ(record.Impl().Sequence(), "CGTT");
    EXPECT_EQ(record.Impl().Qualities(), (QualityValues{4, 3, 2, 1}));
    EXPECT_EQ(record.MapQuality(), 60);
    EXPECT_EQ(record.ReferenceStart(), 50);
    EXPECT_EQ(record.ReferenceEnd(), 54);
    EXPECT_EQ(record.ReferenceName(), "chr1");
    EXPECT_EQ(record.Impl().Tags(), tags);
    EXPECT_EQ(record.Sequence(NATIVE, false, false), "AACG");

    forward.Map(0, 50, Strand::FORWARD, Cigar{"4="}, 60);
    EXPECT_EQ(forward.Impl().RawRecord()->core.flag, BAM_FQCFAIL);
    EXPECT_EQ(forward.Impl().Sequence(), "AACG");
}

TEST(BamRecordMapping, CigarWithoutClipsAndOperationCounts)
{
    BamRecord record{Header()};
    // The operations that consume the query add up to the 15 bases given: 2 + 5 + 1 + 3 + 1 + 3.
    // The hard clip stands for bases that are not in the record and adds none.
    record.Impl().SetSequenceAndQualities("ACGTACGTACGTACG", "").CigarData("3H2S5=1I3=1X3S");
    EXPECT_EQ(record.CigarData(true).ToStdString(), "5=1I3=1X");
    EXPECT_EQ(record.CigarData(false).ToStdString(), "3H2S5=1I3=1X3S");
    EXPECT_EQ(record.NumInsertedBases(), 1U);
    EXPECT_EQ(record.NumDeletedBases(), 0U);
    EXPECT_EQ(record.NumMatchesAndMismatches(), (std::pair<uint64_t, uint64_t>{8, 1}));

    // The skipped region 2N passes over reference bases like a deletion but is not counted as one,
    // so only the 3D counts. Matches are 2 + 4.
    record.Impl().SetSequenceAndQualities("ACGTACG", "").CigarData("2=3D1X2N4=");
    EXPECT_EQ(record.NumDeletedBases(), 3U);
    EXPECT_EQ(record.NumMatches(), 6U);
    EXPECT_EQ(record.NumMismatches(), 1U);

    // 'M' says nothing about matches.
    Zelvor::Test::SetRawCigar(record.Impl(), Zelvor::Test::RawCigar("7M"));
    EXPECT_EQ(record.NumMatchesAndMismatches(), (std::pair<uint64_t, uint64_t>{0, 0}));
}

TEST(BamRecordMapping, ReferenceNameComesFromTheHeader)
{
    BamRecord record = Subread(4);
    EXPECT_EQ(ErrorText([&] { record.ReferenceName(); }), "unmapped record has no associated reference name");
    record.Map(0, 10, Strand::FORWARD, Cigar{"4="}, 60);
    EXPECT_EQ(record.ReferenceName(), "chr1");
    // The header holds one sequence, so 0 is the only valid number. The record still counts as
    // mapped here, and a number past the end or below zero therefore fails on the lookup and not
    // with the message for unmapped records.
    record.Impl().RawRecord()->core.tid = 1;
    EXPECT_THROW(record.ReferenceName(), std::out_of_range);
    record.Impl().RawRecord()->core.tid = -1;
    EXPECT_THROW(record.ReferenceName(), std::out_of_range);
}
