/*
 * Checks how BamRecord's readers turn stored bases, qualities, frames and photon levels into the
 * orientation a caller asks for, with or without gaps, soft clips and uncalled pulses. The tests
 * write data through the record's setters or through Impl(), then read it back and compare. SEQ
 * and qualities are held in genomic order but tags in native order, so on a reverse record one of
 * the two has to be turned for either orientation. Filtering of pulses rests on a map built from
 * the pc tag, which must match the current pc at each read. Failures are compared by their full
 * text through ErrorText.
 */
#include <gtest/gtest.h>

#include "bam/record/BamRecord.h"
#include "tests/bam/record/ErrorText.h"
#include "tests/bam/record/RecordFixtures.h"

using namespace Zelvor::BAM;
using Zelvor::Test::ErrorText;

namespace {

const auto NATIVE = Orientation::NATIVE;
const auto GENOMIC = Orientation::GENOMIC;
const auto BASECALLS = PulseBehavior::BASECALLS_ONLY;
const auto ALL = PulseBehavior::ALL;

// The error tests match whole messages, so a reworded message in the library has to be changed
// here as well.
const std::string allPulsesError =
    "Cannot return data at all pulses when gapping and/or soft-clipping are requested. Use "
    "PulseBehavior::BASECALLS_ONLY instead.";
const std::string noPcError = "BamRecord cannot calculate pulse2base mapping without 'pc' tag.";

// A mapped record whose bases in genomic order are AAACCCGT, aligned as
// 2S3=1D2=1I, with per-base and per-pulse tags that hold the same bases in
// native order (lower-case pc letters are pulses not called as bases).
BamRecord Aligned(bool reverse, const std::string& cigar = "2S3=1D2=1I")
{
    BamRecord record;
    // SEQ and qualities are given in genomic order for both strands. The eight quality letters all
    // differ, so a wrong direction shows at once in the output.
    record.Impl().Name("m1/1/0_8").SetSequenceAndQualities("AAACCCGT", "ABCDEFGH").CigarData(cigar);
    Zelvor::Test::Place(record.Impl(), reverse);
    // For a reverse record the tags hold the reverse complement of SEQ: AAACCCGT backwards is
    // TGCCCAAA, and its complement is ACGGGTTT.
    const std::string native = reverse ? "ACGGGTTT" : "AAACCCGT";
    // Each pc string has eleven pulses, eight of them upper case, so filtering AcCGGGgTTTt leaves
    // ACGGGTTT, the same bases as dt. The frames count 1 to 8 in genomic order on both strands,
    // which lets one expected list serve forward and reverse.
    record.DeletionTag(native)
        .PulseCall(reverse ? "AcCGGGgTTTt" : "AaAACcCCGTt")
        .IPD(Frames{reverse ? std::vector<uint16_t>{8, 7, 6, 5, 4, 3, 2, 1}
                            : std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7, 8}},
             FrameEncodingType::LOSSLESS);
    return record;
}

}  // namespace

// The CIGAR is walked in genomic order: 2S takes AA, 3= takes ACC, 1D emits a gap, 2= takes CG and
// 1I takes T, giving AAACC-CGT. Excising drops the leading AA. A native read of a reverse record
// is the reverse complement of that result, so ACC-CGT becomes ACG-GGT and the clipped bases fall
// off the other end.
TEST(BamRecordOrientedData, BasesByOrientationGappingAndClipping)
{
    struct Case
    {
        bool reverse;
        Orientation orientation;
        // aligned inserts a character for each deleted or padded position; excise removes the
        // soft-clipped bases. The two work independently of each other.
        bool aligned, excise;
        std::string bases;
    };
    const std::vector<Case> cases = {
        {false, GENOMIC, false, false, "AAACCCGT"}, {false, NATIVE, false, false, "AAACCCGT"},
        {false, GENOMIC, true, false, "AAACC-CGT"}, {false, GENOMIC, true, true, "ACC-CGT"},
        {false, GENOMIC, false, true, "ACCCGT"},    {false, NATIVE, true, false, "AAACC-CGT"},
        {true, GENOMIC, false, false, "AAACCCGT"},  {true, NATIVE, false, false, "ACGGGTTT"},
        {true, GENOMIC, true, false, "AAACC-CGT"},  {true, NATIVE, true, false, "ACG-GGTTT"},
        {true, NATIVE, true, true, "ACG-GGT"},      {true, GENOMIC, false, true, "ACCCGT"},
        {true, NATIVE, false, true, "ACGGGT"},
    };
    for (const auto& c : cases) {
        const BamRecord record = Aligned(c.reverse);
        const std::string where = std::string{c.reverse ? "reverse" : "forward"} +
                                  (c.orientation == NATIVE ? " native" : " genomic") +
                                  (c.aligned ? " aligned" : "") + (c.excise ? " excised" : "");
        // Three sources must agree on one expected string: SEQ, which is stored genomic, dt, which
        // is stored native, and pc, which is also native but must first lose its uncalled pulses.
        EXPECT_EQ(record.Sequence(c.orientation, c.aligned, c.excise), c.bases) << where;
        EXPECT_EQ(record.DeletionTag(c.orientation, c.aligned, c.excise), c.bases) << where;
        EXPECT_EQ(record.PulseCall(c.orientation, c.aligned, c.excise, BASECALLS), c.bases) << where;
    }
}

TEST(BamRecordOrientedData, TheDocumentedExampleAndPadding)
{
    BamRecord record;
    record.Impl().SetSequenceAndQualities("ACGTACGT", "ABCDEFGH").CigarData("2S3=1D2=1I");
    Zelvor::Test::Place(record.Impl(), false);
    EXPECT_EQ(record.Sequence(GENOMIC, true, false), "ACGTA-CGT");
    EXPECT_EQ(record.Sequence(GENOMIC, true, true), "GTA-CGT");
    EXPECT_EQ(record.Sequence(GENOMIC, false, true), "GTACGT");
    // The letters A to H are Phred+33 characters, so A is 65 - 33 = 32. Qualities have no gap
    // symbol, and the deleted position is filled with 0.
    EXPECT_EQ(record.Qualities(GENOMIC, true, false), (QualityValues{32, 33, 34, 35, 36, 0, 37, 38, 39}));

    // Padding is written as * to tell it from a deletion's -, and the hard clip adds nothing
    // because its bases are not in SEQ.
    record.Impl().CigarData("2S3=1P2=1I1H");
    EXPECT_EQ(record.Sequence(GENOMIC, true, false), "ACGTA*CGT");
    // A reference skip takes no query bases and, unlike a deletion, leaves no mark: the eight
    // bases come out unbroken.
    record.Impl().CigarData("2S3=2N3=");
    EXPECT_EQ(record.Sequence(GENOMIC, true, false), "ACGTACGT");
    record.Impl().CigarData("");
    EXPECT_EQ(record.Sequence(GENOMIC, true, false), "");  // mapped, but no operations
}

// Numeric data has no complement, so changing its orientation only reverses it. The reverse record
// stores 8 down to 1; read genomic with gaps it becomes 1 to 5, a 0 for the deletion, then 6 to 8.
TEST(BamRecordOrientedData, NumbersAreOnlyReversedAndGappedWithZero)
{
    EXPECT_EQ(Aligned(false).IPD(GENOMIC, true, false).Data(),
              (std::vector<uint16_t>{1, 2, 3, 4, 5, 0, 6, 7, 8}));
    EXPECT_EQ(Aligned(true).IPD(GENOMIC, true, false).Data(),
              (std::vector<uint16_t>{1, 2, 3, 4, 5, 0, 6, 7, 8}));
    EXPECT_EQ(Aligned(true).IPD(NATIVE, true, true).Data(), (std::vector<uint16_t>{8, 7, 6, 0, 5, 4, 3}));
    EXPECT_EQ(Aligned(true).IPD(GENOMIC, false, false).Data(),
              (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    // Qualities are stored in genomic order like SEQ, so here it is the native read that is turned
    // around.
    EXPECT_EQ(Aligned(true).Qualities(NATIVE, false, false).Fastq(), "HGFEDCBA");

    // The raw frame readers reverse only, and never decode.
    BamRecord record = Aligned(true);
    // Lossy storage keeps one byte per frame count: 65 is stored as code 65, which decodes to 66,
    // and 1000 is capped at code 255, which decodes to 952.
    record.IPD(Frames{{0, 65, 1000}}, FrameEncodingType::LOSSY);
    EXPECT_EQ(record.IPDRaw(NATIVE).Data(), (std::vector<uint16_t>{0, 65, 255}));
    EXPECT_EQ(record.IPDRaw(GENOMIC).Data(), (std::vector<uint16_t>{255, 65, 0}));
    EXPECT_EQ(record.IPD(NATIVE, false, false).Data(), (std::vector<uint16_t>{0, 66, 952}));
    record.Impl().EditTag("ip", Tag{std::vector<uint8_t>{200}});
    EXPECT_EQ(record.IPDRaw(NATIVE).Data(), (std::vector<uint16_t>{200}));
    EXPECT_EQ(record.IPD(NATIVE, false, false).Data(), Frames::Decode({200}).Data());
    EXPECT_TRUE(record.PulseWidthRaw(NATIVE, false, false).empty());
    // The mapped record has eight bases but this tag just two values. No size error arises,
    // because the raw reader ignores both flags and does not walk the CIGAR.
    record.Impl().AddTag("pw", Tag{std::vector<uint16_t>{3, 1000}});
    EXPECT_EQ(record.PulseWidthRaw(GENOMIC, true, true).Data(), (std::vector<uint16_t>{1000, 3}));
}

TEST(BamRecordOrientedData, PulseFiltering)
{
    BamRecord record;
    // Upper-case pulses sit at indexes 0 and 2, so BASECALLS keeps 10 and 123. Photon levels are
    // stored in tenths and read back as 1.0 and 12.3.
    record.PulseCall("AcGt")
        .Pkmean(std::vector<uint16_t>{10, 20, 123, 40})
        .LabelQV(QualityValues{1, 2, 3, 4});
    EXPECT_EQ(record.Pkmean(NATIVE, false, false, BASECALLS), (std::vector<float>{1.0F, 12.3F}));
    EXPECT_EQ(record.Pkmean(NATIVE, false, false, ALL), (std::vector<float>{1.0F, 2.0F, 12.3F, 4.0F}));
    EXPECT_EQ(record.PulseCall(NATIVE, false, false, BASECALLS), "AG");
    EXPECT_EQ(record.LabelQV(NATIVE, false, false, BASECALLS), (QualityValues{1, 3}));
    // A missing per-pulse tag reads as empty even when filtering is requested, rather than as a
    // count mismatch with pc.
    EXPECT_TRUE(record.StartFrame(NATIVE, false, false, BASECALLS).empty());

    // Writing pc through the record drops the map built from the old one.
    record.PulseCall("aCgT");
    EXPECT_EQ(record.Pkmean(NATIVE, false, false, BASECALLS), (std::vector<float>{2.0F, 4.0F}));

    // pc is needed just for filtering per-pulse data: reading all pulses works without it, and so
    // does DeletionQV, which has one value per base.
    BamRecord noPc;
    noPc.LabelQV(QualityValues{1, 2}).DeletionQV(QualityValues{5});
    EXPECT_EQ(ErrorText([&] { noPc.LabelQV(NATIVE, false, false, BASECALLS); }), noPcError);
    EXPECT_EQ(noPc.LabelQV(NATIVE, false, false, ALL), (QualityValues{1, 2}));
    EXPECT_EQ(noPc.DeletionQV(NATIVE, false, false), (QualityValues{5}));

    // Gapping needs one element per base, so per-pulse data must be filtered.
    BamRecord unmapped;
    unmapped.PulseCall("ACgt").DeletionTag("acN");
    // The request is refused from its arguments alone: an unmapped record has nothing to gap or
    // clip, yet it throws too. Per-base data and filtered pulses accept the same flags and come
    // back unchanged.
    EXPECT_EQ(ErrorText([&] { unmapped.PulseCall(NATIVE, true, false, ALL); }), allPulsesError);
    EXPECT_EQ(ErrorText([&] { unmapped.PulseCall(NATIVE, false, true, ALL); }), allPulsesError);
    EXPECT_EQ(unmapped.DeletionTag(NATIVE, true, false), "acN");
    EXPECT_EQ(unmapped.PulseCall(NATIVE, true, false, BASECALLS), "AC");
}

// The map of called pulses must follow pc through every way the raw record
// can change behind the record's back; pc strings of equal length make a
// stale map silently wrong rather than a size error.
TEST(BamRecordOrientedData, PulseMapNeverOutlivesThePcItWasBuiltFrom)
{
    const auto withPc = [](const std::string& pc) {
        BamRecord record;
        record.PulseCall(pc).Pkmean(std::vector<uint16_t>{10, 20, 30, 40});
        return record;
    };
    struct Case
    {
        const char* name;
        void (*change)(BamRecord&, const BamRecord&);
    };
    const Case cases[] = {
        {"Impl copied in", [](BamRecord& r, const BamRecord& other) { r.Impl() = other.Impl(); }},
        {"Impl moved in", [](BamRecord& r, const BamRecord& other) { r.Impl() = BamRecordImpl{other.Impl()}; }},
        {"pc edited through Impl",
         [](BamRecord& r, const BamRecord&) { r.Impl().EditTag("pc", Tag{std::string{"aCgT"}}); }},
        {"pc removed and added through Impl",
         [](BamRecord& r, const BamRecord&) {
             r.Impl().RemoveTag("pc");
             r.Impl().AddTag("pc", Tag{std::string{"aCgT"}});
         }},
    };
    const BamRecord other = withPc("aCgT");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BamRecord record = withPc("AcGt");
        // This first read builds the map, with indexes 0 and 2 for AcGt. Without it the change
        // below would meet no cached map and the test would prove nothing. If the map survived,
        // the next read would give 1.0 and 3.0 again instead of 2.0 and 4.0.
        ASSERT_EQ(record.Pkmean(NATIVE, false, false, BASECALLS), (std::vector<float>{1.0F, 3.0F}));
        c.change(record, other);
        EXPECT_EQ(record.Pkmean(NATIVE, false, false, BASECALLS), (std::vector<float>{2.0F, 4.0F}));
        EXPECT_EQ(record.PulseCall(NATIVE, false, false, BASECALLS), "CT");
    }

    // Without pc the old map is no answer either.
    BamRecord record = withPc("AcGt");
    // The result is dropped on purpose: the call is there to fill the cache before pc is removed.
    record.Pkmean(NATIVE, false, false, BASECALLS);
    record.Impl().RemoveTag("pc");
    EXPECT_EQ(ErrorText([&] { record.Pkmean(NATIVE, false, false, BASECALLS); }), noPcError);
}

// Reversal follows the reverse flag even on an unmapped record. Pulse calls keep their case, so
// ACgt turns into acGT, while the per-base tag comes out in upper case, acN as NGT. Symbols
// without a complement become low byte values instead of raising an error, but * and - pass
// through.
TEST(BamRecordOrientedData, ReverseRecordsComplementThroughTheMatchingTable)
{
    BamRecord record;
    record.Impl().SetSequenceAndQualities("AACG", "");
    record.Impl().RawRecord()->core.flag = BAM_FUNMAP | BAM_FREVERSE;
    record.PulseCall("ACgt").DeletionTag("acN").AltLabelTag("nR-*");
    EXPECT_EQ(record.Sequence(GENOMIC, false, false), "AACG");
    EXPECT_EQ(record.Sequence(NATIVE, false, false), "CGTT");
    EXPECT_EQ(record.PulseCall(GENOMIC, false, false, ALL), "acGT");
    EXPECT_EQ(record.DeletionTag(GENOMIC, false, false), "NGT");
    EXPECT_EQ(record.AltLabelTag(GENOMIC, false, false, ALL), "*-\x04\x04");
    record.SubstitutionTag("X=");
    // The expected value is built with an explicit length because a literal holding NUL bytes
    // would be cut at the first one.
    EXPECT_EQ(record.SubstitutionTag(GENOMIC, false, false), std::string(2, '\0'));
}

// The event-data export stores ps and pi as 32-bit arrays; every photon tag
// reads the same levels from either width, including levels 16 bits cannot hold.
TEST(BamRecordOrientedData, PhotonsReadFromSixteenOrThirtyTwoBitArrays)
{
    BamRecord narrow;
    BamRecord wide;
    narrow.PulseCall("AcG");
    wide.PulseCall("AcG");
    for (const std::string label : {"pa", "pm", "ps", "pi"}) {
        narrow.Impl().AddTag(label, Tag{std::vector<uint16_t>{0, 123, 65535}});
        wide.Impl().AddTag(label, Tag{std::vector<uint32_t>{0, 123, 65535}});
    }
    const std::vector<float> levels{0.0F, 12.3F, 6553.5F};
    for (const auto* r : {&narrow, &wide}) {
        EXPECT_EQ(r->Pkmean(NATIVE, false, false, ALL), levels);
        EXPECT_EQ(r->Pkmid(NATIVE, false, false, ALL), levels);
        EXPECT_EQ(r->Pkmean2(NATIVE, false, false, ALL), levels);
        EXPECT_EQ(r->Pkmid2(NATIVE, false, false, BASECALLS), (std::vector<float>{0.0F, 6553.5F}));
    }
    // 70000 exceeds the 16-bit limit of 65535, so a reader that narrowed the value before dividing
    // by ten could not return 7000.0.
    wide.Impl().EditTag("ps", Tag{std::vector<uint32_t>{70000, 1, 2}});
    EXPECT_EQ(wide.Pkmean2(NATIVE, false, false, ALL), (std::vector<float>{7000.0F, 0.1F, 0.2F}));
    // Signed 32-bit arrays are refused, although these values would fit either accepted type.
    wide.Impl().EditTag("pi", Tag{std::vector<int32_t>{1, 2, 3}});
    EXPECT_EQ(ErrorText([&] { wide.Pkmid2(NATIVE, false, false, ALL); }), "Photons are not a uint16_t array, tag pi");
}

TEST(BamRecordOrientedData, RawReaders)
{
    BamRecord record;
    // Blanks around a quality string are trimmed before decoding: + is 43 - 33 = 10 and 5 is 53 -
    // 33 = 20. An inner blank is kept, and in the next case it reads as 93.
    record.Impl().AddTag("dq", Tag{"  +5 "});
    EXPECT_EQ(record.FetchQualitiesRaw(BamRecordTag::DELETION_QV), (QualityValues{10, 20}));
    record.Impl().EditTag("dq", Tag{"+ 5"});
    EXPECT_EQ(record.FetchQualitiesRaw(BamRecordTag::DELETION_QV), (QualityValues{10, 93, 20}));

    const std::string badGet = "boost::bad_get: failed value get using boost::get";
    record.Impl().AddTag("pe", Tag{std::vector<uint16_t>{1}});
    record.Impl().AddTag("pa", Tag{std::vector<uint8_t>{1}});
    record.Impl().AddTag("sf", Tag{std::vector<int32_t>{1}});
    record.Impl().AddTag("ip", Tag{std::vector<uint32_t>{1}});
    record.Impl().AddTag("sn", Tag{std::vector<uint16_t>{1}});
    record.Impl().AddTag("st", Tag{5});
    // The tags above each carry a type their getter does not accept, and the message depends on
    // which getter reads them. Merge qualities were not written at all, yet that getter throws
    // rather than returning empty. The last entry passes a tag number outside the known ones, and
    // its text comes from the standard library's map lookup.
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { record.PulseExclusionReason(NATIVE, false, false, ALL); },
         "Tag data are not a uint8_t array, tag pe"},
        {[&] { record.Pkmean(NATIVE, false, false, ALL); }, "Photons are not a uint16_t array, tag pa"},
        {[&] { record.StartFrame(NATIVE, false, false, ALL); }, "Tag data are not a uint32_t array, tag sf"},
        {[&] { record.IPD(NATIVE, false, false); }, badGet},
        {[&] { record.IPDRaw(NATIVE); }, badGet},
        {[&] { record.SignalToNoise(); }, badGet},
        {[&] { record.SubstitutionTag(NATIVE, false, false); }, badGet},
        {[&] { record.MergeQV(NATIVE, false, false); }, badGet},
        {[&] { record.FetchBases(static_cast<BamRecordTag>(40), NATIVE, false, false, ALL); },
         "_Map_base::at"},
    };
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(ErrorText(cases[i].first), cases[i].second) << i;

    EXPECT_TRUE(BamRecord{}.Pkmid(NATIVE, false, false, ALL).empty());
    EXPECT_TRUE(BamRecord{}.PulseWidth(NATIVE, false, false).empty());
}

// Both too few and too many values are rejected, since a longer tag would otherwise be filtered or
// gapped without notice at the wrong positions.
TEST(BamRecordOrientedData, CountsThatDisagreeFailInsteadOfReadingOutOfBounds)
{
    BamRecord filtered;
    filtered.PulseCall("AcGt").Pkmid(std::vector<uint16_t>{1, 2, 3});
    EXPECT_EQ(ErrorText([&] { filtered.Pkmid(NATIVE, false, false, BASECALLS); }),
              "tag pm holds 3 values, but pc holds 4 pulses");
    filtered.Pkmid(std::vector<uint16_t>{1, 2, 3, 4, 5});
    EXPECT_EQ(ErrorText([&] { filtered.Pkmid(NATIVE, false, false, BASECALLS); }),
              "tag pm holds 5 values, but pc holds 4 pulses");

    BamRecord gapped = Aligned(false);
    gapped.DeletionTag("AAAC").IPD(Frames{std::vector<uint16_t>(20, 1)}, FrameEncodingType::LOSSLESS);
    EXPECT_EQ(ErrorText([&] { gapped.DeletionTag(GENOMIC, true, false); }),
              "tag dt holds 4 values, but the CIGAR consumes 8 query positions");
    // Excising alone also walks the CIGAR, so the length check applies without gapping. The eight
    // positions are 2S, 3=, 2= and 1I; the deletion takes none.
    EXPECT_EQ(ErrorText([&] { gapped.IPD(GENOMIC, false, true); }),
              "tag ip holds 20 values, but the CIGAR consumes 8 query positions");
    // Replacing the sequence leaves the CIGAR as it was, which makes SEQ itself the part that is
    // too short.
    gapped.Impl().SetSequenceAndQualities("ACG", "");
    EXPECT_EQ(ErrorText([&] { gapped.Sequence(GENOMIC, true, false); }),
              "tag SEQ holds 3 values, but the CIGAR consumes 8 query positions");
    EXPECT_EQ(gapped.DeletionTag(GENOMIC, false, false), "AAAC");  // no walk, no check
}
