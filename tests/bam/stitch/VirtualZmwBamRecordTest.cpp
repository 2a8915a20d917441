/*
 * Stitches small hand-made pieces of one ZMW into a read and compares its sequence, tags and
 * regions with what the pieces themselves give. The bases of a piece depend on its query position,
 * so a piece that lands in the wrong place changes the sequence. AddAllTags does the same for tag
 * values, and AllGetters reads the tags as text, so one loop can hold the stitched record against
 * the joined pieces. Several tests pass the pieces out of order, as the stitcher has to sort them,
 * and the last one has samtools read the result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <htslib/sam.h>

#include "bam/stitch/VirtualZmwBamRecord.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZmwFixtures.h"

using namespace Zelvor::BAM;
using Zelvor::Test::BasesOf;
using Zelvor::Test::ErrorOf;
using Zelvor::Test::Piece;
using Zelvor::Test::PolymeraseHeader;
using Zelvor::Test::RunCommand;
using Zelvor::Test::TempDir;
using Zelvor::Test::WriteBam;

namespace Zelvor::BAM {

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// VirtualRegion; elsewhere a failed comparison would not print in this form. The unary plus makes
// contextFlags print as a number even if its type is a byte.
void PrintTo(const VirtualRegion& r, std::ostream* os)
{
    *os << static_cast<char>(r.type) << "(" << r.begin << "," << r.end << " cx=" << +r.contextFlags
        << " bc=" << r.leftBarcode << "," << r.rightBarcode << " score=" << r.score << ")";
}

}  // namespace Zelvor::BAM

namespace {

constexpr auto native = Orientation::NATIVE;
// With this choice the pulse getters also return pulses that are no base call, such as the g in
// ACgT.
constexpr auto allPulses = PulseBehavior::ALL;

// Every per-base and per-pulse tag, with values that differ from piece to
// piece and from tag to tag. Pulses: the bases plus one uncalled pulse.
void AddAllTags(BamRecord& record)
{
    // The start of the piece goes into the numeric values below, so a stitched tag shows which
    // piece a value came from and in which order.
    const int32_t begin = record.QueryStart();
    const auto bases = static_cast<size_t>(record.QueryEnd() - begin);
    const size_t pulses = bases + 1;
    // The remainder keeps the values from 0 to 59, inside the range of quality characters, and
    // each tag has its own offset so that a mix-up of two tags shows. A piece starting at 10 with
    // offset 1 gives 11, 12, 13 and so on.
    auto qvs = [&](size_t n, int offset) {
        QualityValues values;
        for (size_t i = 0; i < n; ++i) values.push_back(static_cast<uint8_t>((begin + i + offset) % 60));
        return values;
    };
    // Values stay below 900 and so below 952, the largest count an 8-bit code can stand for, which
    // lets the lossy tags hold them. With begin 10 and scale 3 they are 30, 33, 36.
    auto frames = [&](size_t n, int scale) {
        std::vector<uint16_t> values;
        for (size_t i = 0; i < n; ++i) values.push_back(static_cast<uint16_t>((begin + i) * scale % 900));
        return Frames{values};
    };
    auto photons = [&](size_t n, float offset) {
        std::vector<float> values;
        for (size_t i = 0; i < n; ++i) values.push_back(static_cast<float>(begin + i) * 0.5F + offset);
        return values;
    };
    // The added lower-case g is the one pulse that is no base. It comes last, where reasons.back()
    // marks it as excluded, and it is why the pulse tags are one longer than the base tags.
    std::string pulseCalls = BasesOf(begin, record.QueryEnd()) + "g";
    record.DeletionQV(qvs(bases, 1)).InsertionQV(qvs(bases, 2)).MergeQV(qvs(bases, 3));
    record.SubstitutionQV(qvs(bases, 4))
        .DeletionTag(std::string(bases, 'N'))
        .SubstitutionTag(BasesOf(0, static_cast<int32_t>(bases)));
    record.PulseMergeQV(qvs(pulses, 5)).LabelQV(qvs(pulses, 6)).AltLabelQV(qvs(pulses, 7));
    record.AltLabelTag(std::string(pulses, '-')).PulseCall(pulseCalls);
    record.IPD(frames(bases, 3), FrameEncodingType::LOSSY)
        .PulseWidth(frames(bases, 5), FrameEncodingType::LOSSY);
    record.PrePulseFrames(frames(pulses, 7), FrameEncodingType::LOSSY);
    // Stored as plain counts while the other frame tags here are stored as codes, so a record
    // covers both forms.
    record.PulseCallWidth(frames(pulses, 11), FrameEncodingType::LOSSLESS);
    record.Pkmean(photons(pulses, 1.0F)).Pkmid(photons(pulses, 2.0F));
    record.Pkmean2(photons(pulses, 3.0F)).Pkmid2(photons(pulses, 4.0F));
    std::vector<PulseExclusionReason> reasons(pulses, PulseExclusionReason::BASE);
    reasons.back() = PulseExclusionReason::EXCLUDED_2;
    record.PulseExclusionReason(reasons);
    std::vector<uint32_t> startFrames;
    // The piece that starts at 6 gets 6000, 6010, 6020 and so on, numbers that the samtools test
    // expects literally.
    for (size_t i = 0; i < pulses; ++i) startFrames.push_back(static_cast<uint32_t>(1000 * begin + 10 * i));
    record.StartFrame(startFrames);
}

// A tag's values as the getters give them, so that stitched and joined
// sources can be compared whatever the tag's type.
using Getter = std::function<std::string(const BamRecord&)>;

// The comma after each value, also after the last, is what lets the texts of two pieces be
// appended and equal the text of the joined array: "1,2," and "3," give "1,2,3,", as one array
// would. The unary plus prints small integers as numbers and not as characters.
template <typename T>
std::string Text(const std::vector<T>& values)
{
    std::ostringstream text;
    for (const auto v : values) text << +v << ",";
    return text.str();
}

const std::vector<std::pair<std::string, Getter>>& AllGetters()
{
    // Built once, on the first call, and returned by reference. A tag added to AddAllTags needs an
    // entry here too, or its join is not compared.
    static const std::vector<std::pair<std::string, Getter>> getters = {
        {"dq", [](const BamRecord& r) { return r.DeletionQV(native, false, false).Fastq(); }},
        {"iq", [](const BamRecord& r) { return r.InsertionQV(native, false, false).Fastq(); }},
        {"mq", [](const BamRecord& r) { return r.MergeQV(native, false, false).Fastq(); }},
        {"sq", [](const BamRecord& r) { return r.SubstitutionQV(native, false, false).Fastq(); }},
        {"pg", [](const BamRecord& r) { return r.PulseMergeQV(native, false, false, allPulses).Fastq(); }},
        {"pq", [](const BamRecord& r) { return r.LabelQV(native, false, false, allPulses).Fastq(); }},
        {"pv", [](const BamRecord& r) { return r.AltLabelQV(native, false, false, allPulses).Fastq(); }},
        {"dt", [](const BamRecord& r) { return r.DeletionTag(native, false, false); }},
        {"st", [](const BamRecord& r) { return r.SubstitutionTag(native, false, false); }},
        {"pt", [](const BamRecord& r) { return r.AltLabelTag(native, false, false, allPulses); }},
        {"pc", [](const BamRecord& r) { return r.PulseCall(native, false, false, allPulses); }},
        {"ip", [](const BamRecord& r) { return Text(r.IPDRaw(native).Data()); }},
        {"pw", [](const BamRecord& r) { return Text(r.PulseWidthRaw(native, false, false).Data()); }},
        {"pd",
         [](const BamRecord& r) { return Text(r.PrePulseFrames(native, false, false, allPulses).Data()); }},
        {"px",
         [](const BamRecord& r) { return Text(r.PulseCallWidth(native, false, false, allPulses).Data()); }},
        {"pm", [](const BamRecord& r) { return Text(r.Pkmid(native, false, false, allPulses)); }},
        {"pa", [](const BamRecord& r) { return Text(r.Pkmean(native, false, false, allPulses)); }},
        {"pi", [](const BamRecord& r) { return Text(r.Pkmid2(native, false, false, allPulses)); }},
        {"ps", [](const BamRecord& r) { return Text(r.Pkmean2(native, false, false, allPulses)); }},
        {"pe",
         [](const BamRecord& r) {
             std::string text;
             for (const auto v : r.PulseExclusionReason(native, false, false, allPulses))
                 text += std::to_string(static_cast<int>(v)) + ",";
             return text;
         }},
        {"sf", [](const BamRecord& r) { return Text(r.StartFrame(native, false, false, allPulses)); }},
    };
    return getters;
}

VirtualZmwBamRecord Stitch(std::vector<BamRecord> sources)
{
    return VirtualZmwBamRecord{std::move(sources), PolymeraseHeader()};
}

std::vector<VirtualRegion> Hq(std::vector<std::pair<int32_t, int32_t>> ranges)
{
    std::vector<VirtualRegion> regions;
    for (const auto& [b, e] : ranges) regions.emplace_back(VirtualRegionType::HQREGION, b, e);
    return regions;
}

}  // namespace

TEST(VirtualZmwBamRecord, JoinsAWholeZmwInQueryOrder)
{
    // The five pieces cover 0 to 55 without a gap: L to 10, subread to 30, adapter to 35, subread
    // to 50, barcode to 55. Barcodes are set on one subread, accuracy and SNR on the other, to
    // show from which piece each value is taken.
    auto first = Piece(7, 10, 30, 0, ADAPTER_AFTER | FORWARD_PASS);
    first.Barcodes({3, 4});
    auto second = Piece(7, 35, 50, 0, ADAPTER_BEFORE);
    second.ReadAccuracy(0.8F).SignalToNoise({5.0F, 6.0F, 7.0F, 8.0F});
    auto lq = Piece(7, 0, 10, 'L');
    auto adapter = Piece(7, 30, 35, 'A');
    auto barcode = Piece(7, 50, 55, 'B');
    for (auto* scrap : {&lq, &adapter, &barcode}) scrap->ScrapZmwType(ZmwType::NORMAL);
    std::vector<BamRecord> inQueryOrder{lq, first, adapter, second, barcode};
    // The tags go onto the copies in this list, which serve both as the input and as the expected
    // result. The pieces named above stay without them.
    for (auto& piece : inQueryOrder) AddAllTags(piece);

    // Passed in the order 3, 4, 1, 0, 2, so the result is right only if the stitcher sorts by
    // query position.
    const auto stitched =
        Stitch({inQueryOrder[3], inQueryOrder[4], inQueryOrder[1], inQueryOrder[0], inQueryOrder[2]});

    EXPECT_EQ(stitched.Sequence(native, false, false), BasesOf(0, 55));
    EXPECT_EQ(stitched.Qualities(native, false, false).Fastq(), std::string(55, '5'));
    EXPECT_EQ(stitched.FullName(), "m1/7/0_55");
    EXPECT_EQ(stitched.ReadGroupId(), "3d");
    EXPECT_EQ(stitched.Type(), RecordType::ZMW);
    EXPECT_EQ(stitched.HoleNumber(), 7);
    EXPECT_EQ(stitched.NumPasses(), 1);
    EXPECT_EQ(stitched.QueryStart(), 0);
    EXPECT_EQ(stitched.QueryEnd(), 55);
    EXPECT_EQ(stitched.ScrapZmwType(), ZmwType::NORMAL);
    EXPECT_EQ(stitched.Barcodes(), (std::pair<int16_t, int16_t>{3, 4}));
    EXPECT_FLOAT_EQ(stitched.ReadAccuracy(), 0.8F);
    // sn only ever comes from the first piece, which has none.
    EXPECT_FALSE(stitched.HasSignalToNoise());

    for (const auto& [label, getter] : AllGetters()) {
        std::string joined;
        for (const auto& piece : inQueryOrder) joined += getter(piece);
        EXPECT_EQ(getter(stitched), joined) << label;
    }
    // Stored codes stay codes, as 16-bit values.
    EXPECT_EQ(stitched.Impl().TagValue("ip").Kind(), TagKind::UINT16_ARRAY);
    EXPECT_EQ(stitched.Impl().TagValue("ip").ToUInt16Array()[1],
              inQueryOrder[0].Impl().TagValue("ip").ToUInt8Array()[1]);
    EXPECT_EQ(stitched.Impl().TagValue("px").Kind(), TagKind::UINT16_ARRAY);

    using R = VirtualRegion;
    using T = VirtualRegionType;
    // The HQ region has no record of its own: it is what remains after the leading low-quality
    // piece, from 10 to 55, with the adapter and the barcode inside it. The second subread has no
    // barcodes, which shows as -1 for both.
    const VirtualRegionMap expected = {
        {T::ADAPTER, {R{T::ADAPTER, 30, 35}}},
        {T::BARCODE, {R{T::BARCODE, 50, 55}}},
        {T::HQREGION, {R{T::HQREGION, 10, 55}}},
        {T::LQREGION, {R{T::LQREGION, 0, 10}}},
        {T::SUBREAD,
         {R{T::SUBREAD, 10, 30, ADAPTER_AFTER | FORWARD_PASS, 3, 4},
          R{T::SUBREAD, 35, 50, ADAPTER_BEFORE, -1, -1}}},
    };
    EXPECT_EQ(stitched.VirtualRegionsMap(), expected);
    EXPECT_EQ(stitched.VirtualRegionsTable(T::SUBREAD), expected.at(T::SUBREAD));
    EXPECT_FALSE(stitched.HasVirtualRegionType(T::FILTERED));
    EXPECT_TRUE(stitched.VirtualRegionsTable(T::FILTERED).empty());

    const VirtualZmwBamRecord copy = stitched;
    EXPECT_EQ(copy.VirtualRegionsMap(), expected);
    EXPECT_EQ(copy.Sequence(native, false, false), BasesOf(0, 55));
}

TEST(VirtualZmwBamRecord, OneSubreadIsTheWholeRead)
{
    auto only = Piece(12, 100, 140);
    only.SignalToNoise({4.0F, 5.0F, 6.0F, 7.0F});
    AddAllTags(only);

    const auto stitched = Stitch({only});

    EXPECT_EQ(stitched.Sequence(native, false, false), BasesOf(100, 140));
    EXPECT_EQ(stitched.FullName(), "m1/12/100_140");
    EXPECT_EQ(stitched.SignalToNoise(), (std::vector<float>{4.0F, 5.0F, 6.0F, 7.0F}));
    for (const auto& [label, getter] : AllGetters()) EXPECT_EQ(getter(stitched), getter(only)) << label;
    // Positions of derived regions count from the start of the stitched sequence.
    EXPECT_EQ(stitched.VirtualRegionsTable(VirtualRegionType::HQREGION), Hq({{0, 40}}));
    EXPECT_EQ(stitched.VirtualRegionsTable(VirtualRegionType::SUBREAD).size(), 1U);
}

TEST(VirtualZmwBamRecord, OrdersPiecesByQueryStartThenQueryEnd)
{
    // Pieces that overlap are not expected from a sequencer, but the order is
    // still fixed: the shorter of two pieces with one start comes first.
    const auto stitched = Stitch({Piece(3, 5, 10, 'F'), Piece(3, 0, 5, 'L'), Piece(3, 5, 8, 'A')});
    // The overlap is not merged: 5, 3 and 5 bases make 13, although the query range is only 0 to
    // 10.
    EXPECT_EQ(stitched.Sequence(native, false, false), BasesOf(0, 5) + BasesOf(5, 8) + BasesOf(5, 10));
    EXPECT_EQ(stitched.QueryEnd(), 10);  // from the last piece in order
}

TEST(VirtualZmwBamRecord, PiecesJoinWhereverTheyStartInAByte)
{
    // Two bases to a byte: a piece may start in either half of one, with an
    // odd or even number of bases.
    const std::vector<std::vector<int32_t>> cases = {
        {0, 3, 7, 13, 14, 16}, {0, 1, 2, 3, 4}, {0, 5, 6, 11, 31}, {0, 2, 4, 9, 10, 21}};
    for (const auto& ends : cases) {
        std::vector<BamRecord> pieces;
        // Neighbouring ends form one piece, so 0, 3, 7 gives the pieces 0 to 3 and 3 to 7. The
        // second then starts at base 3, in the later half of a byte of the stitched sequence, and
        // cannot be copied there as whole bytes.
        for (size_t i = 1; i < ends.size(); ++i) pieces.push_back(Piece(4, ends[i - 1], ends[i], i % 2 ? 'L' : 'A'));
        const auto stitched = Stitch(pieces);
        EXPECT_EQ(stitched.Sequence(native, false, false), BasesOf(0, ends.back())) << ends.back();
    }
}

TEST(VirtualZmwBamRecord, JoinsWhatThePiecesCarry)
{
    // Each case changes the pieces of the ZMW (0,10) L, (10,20) subread, (20,25) A
    // and checks one outcome.
    struct Case
    {
        std::string name;
        std::function<void(std::vector<BamRecord>&)> change;
        std::function<void(const VirtualZmwBamRecord&)> check;
    };
    const std::vector<Case> cases = {
        {"a tag carried by some pieces is the join of theirs",
         [](auto& p) {
             // The subread gets no dq, so the joined tag has 15 values for 25 bases and no filler
             // stands in for the missing ten. Quality 7 is the character with code 40, an opening
             // parenthesis, and 9 is code 42, an asterisk.
             p[0].DeletionQV(QualityValues(10, 7));
             p[2].DeletionQV(QualityValues(5, 9));
         },
         [](const auto& s) {
             EXPECT_EQ(s.DeletionQV(native, false, false).Fastq(), std::string(10, '(') + "*****");
         }},
        {"qualities missing on one piece leave the record without qualities, tags still written",
         [](auto& p) {
             p[1].Impl().SetSequenceAndQualities(BasesOf(10, 20));
             // Four pulse calls against ten bases: the stitcher joins tags as they are and does
             // not compare their length with the bases, which CheckZmwRecords does.
             p[1].PulseCall("ACgT");
         },
         [](const auto& s) {
             EXPECT_EQ(s.Sequence(native, false, false), BasesOf(0, 25));
             EXPECT_TRUE(s.Qualities(native, false, false).empty());
             EXPECT_EQ(s.PulseCall(native, false, false, allPulses), "ACgT");
         }},
        {"bc, bq and rq each come from the first piece carrying it",
         [](auto& p) {
             // Piece 0 has bq but neither bc nor rq, so bq is 30 from there, while bc and rq are
             // first found on piece 1. The later values on piece 2 are ignored.
             p[0].BarcodeQuality(30);
             p[1].Barcodes({1, 2}).BarcodeQuality(40).ReadAccuracy(0.9F);
             p[2].Barcodes({5, 6}).ReadAccuracy(0.1F);
         },
         [](const auto& s) {
             EXPECT_EQ(s.Barcodes(), (std::pair<int16_t, int16_t>{1, 2}));
             EXPECT_EQ(s.BarcodeQuality(), 30);
             EXPECT_FLOAT_EQ(s.ReadAccuracy(), 0.9F);
         }},
        {"sn comes from the first piece only",
         [](auto& p) {
             // Unlike bc, bq and rq, sn is not searched for: piece 0 has none, so the read has
             // none.
             p[1].SignalToNoise({1.0F, 2.0F, 3.0F, 4.0F});
         },
         [](const auto& s) { EXPECT_FALSE(s.HasSignalToNoise()); }},
        {"equal sz kinds are kept",
         [](auto& p) {
             p[0].ScrapZmwType(ZmwType::CONTROL);
             p[2].ScrapZmwType(ZmwType::CONTROL);
         },
         [](const auto& s) { EXPECT_EQ(s.ScrapZmwType(), ZmwType::CONTROL); }},
        {"a scrap carrying cx gives both its scrap region and a subread region",
         [](auto& p) { p[2].LocalContextFlags(BARCODE_AFTER); },
         [](const auto& s) {
             // The tables are filled from different tags, sc for the adapter and cx for the
             // subread, so one piece can appear in both.
             EXPECT_EQ(s.VirtualRegionsTable(VirtualRegionType::ADAPTER).size(), 1U);
             EXPECT_EQ(s.VirtualRegionsTable(VirtualRegionType::SUBREAD).back(),
                       (VirtualRegion{VirtualRegionType::SUBREAD, 20, 25, BARCODE_AFTER, -1, -1}));
         }},
        {"an sc of H adds to the derived HQ regions", [](auto& p) { p[2].ScrapRegionType('H'); },
         [](const auto& s) {
             // The region from the tag, 20 to 25, comes first in the table and the derived one, 10
             // to 25, after it; the two overlap and are not merged.
             EXPECT_EQ(s.VirtualRegionsTable(VirtualRegionType::HQREGION), Hq({{20, 25}, {10, 25}}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BamRecord> pieces{Piece(4, 0, 10, 'L'), Piece(4, 10, 20), Piece(4, 20, 25, 'A')};
        c.change(pieces);
        c.check(Stitch(pieces));
    }
}

TEST(VirtualZmwBamRecord, ReadsEveryStoredFormAsTheGettersDo)
{
    // One piece keeps the fixture's tags, the other stores one tag in another
    // form; the stitched tag must be the join of what the getters read.
    struct Case
    {
        std::string label;
        std::function<void(BamRecord&)> store;
        std::string expected;  // the getter's text of the stitched tag
    };
    // One piece may hold 8-bit codes where the other holds 16-bit counts, and px and pd must read
    // as the same frame counts in either form. For dq the white space at the ends is dropped, + is
    // kept, and the bytes 1 and 127 turn into ~, which puts +~~~ behind the 55 of the plain piece.
    // pc is not trimmed and keeps its spaces.
    const std::vector<Case> cases = {
        {"ip",
         [](auto& r) {
             r.IPD(Frames{{300, 5}}, FrameEncodingType::LOSSLESS);
         },
         "64,64,300,5,"},
        {"pw",
         [](auto& r) {
             r.PulseWidth(Frames{{1000, 2}}, FrameEncodingType::LOSSLESS);
         },
         "64,64,1000,2,"},
        {"px", [](auto& r) { r.PulseCallWidth(Frames{{200}}, FrameEncodingType::LOSSY); }, "70,70,200,"},
        {"pd", [](auto& r) { r.PrePulseFrames(Frames{{9}}, FrameEncodingType::LOSSLESS); }, "70,70,9,"},
        // Surrounding white space goes; bytes outside '!'..'~' read as 93.
        {"dq", [](auto& r) { r.Impl().EditTag("dq", Tag{std::string{" \t+\x01~\x7f\n"}}); }, "55+~~~"},
        {"pc", [](auto& r) { r.Impl().EditTag("pc", Tag{std::string{" aC "}}); }, "Ag aC "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto plain = Piece(2, 0, 2);
        plain.DeletionQV(QualityValues{20, 20}).PulseCall("Ag");
        plain.IPD(Frames{{64, 64}}, FrameEncodingType::LOSSY)
            .PulseWidth(Frames{{64, 64}}, FrameEncodingType::LOSSY);
        plain.PulseCallWidth(Frames{{70, 70}}, FrameEncodingType::LOSSY);
        plain.PrePulseFrames(Frames{{70, 70}}, FrameEncodingType::LOSSY);
        auto other = Piece(2, 2, 4);
        other.DeletionQV(QualityValues{1}).PulseCall("x");
        c.store(other);
        const auto stitched = Stitch({plain, other});
        for (const auto& [label, getter] : AllGetters()) {
            if (label == c.label) {
                EXPECT_EQ(getter(stitched), c.expected);
                EXPECT_EQ(getter(stitched), getter(plain) + getter(other));
                // Text is stored as the getters give it, not only read back so.
                const Tag stored = stitched.Impl().TagValue(c.label);
                if (stored.Kind() == TagKind::STRING) {
                    EXPECT_EQ(stored.ToString(), c.expected);
                }
            }
        }
    }
}

// Our own pulse outputs store ps and pi 32-bit: joining them must neither
// refuse them nor narrow them, and 16-bit pieces join them unchanged.
TEST(VirtualZmwBamRecord, PhotonLevelsKeepTheWidthTheyAreStoredIn)
{
    struct Case
    {
        bool firstWide;
        bool secondWide;
    };
    const std::vector<Case> cases = {{false, false}, {true, true}, {false, true}, {true, false}};
    // 65535 is the largest 16-bit value and 70000 in the next list is beyond it, so only a 32-bit
    // tag can hold both lists unchanged.
    const std::vector<uint32_t> firstLevels{12, 65535};
    const std::vector<uint32_t> secondLevels{70000, 0};
    const auto store = [](BamRecord& r, const std::string& label, const std::vector<uint32_t>& levels,
                          const bool wide) {
        if (wide) {
            r.Impl().AddTag(label, Tag{levels});
        } else {
            // A 16-bit piece holds only what fits.
            std::vector<uint16_t> narrow;
            for (const auto v : levels) narrow.push_back(static_cast<uint16_t>(std::min<uint32_t>(v, 65535)));
            r.Impl().AddTag(label, Tag{narrow});
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.firstWide) + std::to_string(c.secondWide));
        auto first = Piece(2, 0, 2);
        auto second = Piece(2, 2, 4);
        first.PulseCall("Ag");
        second.PulseCall("cT");
        for (const std::string label : {"ps", "pi", "pa"}) {
            store(first, label, firstLevels, c.firstWide);
            store(second, label, secondLevels, c.secondWide);
        }
        const auto stitched = Stitch({second, first});
        std::vector<uint32_t> expected = firstLevels;
        // The second piece's first level is 70000 if it was stored wide, else the 65535 that store
        // capped it to. The width of the joined tag does not matter here, as widening cannot bring
        // the lost part back.
        expected.push_back(c.secondWide ? secondLevels[0] : 65535);
        expected.push_back(secondLevels[1]);
        for (const std::string label : {"ps", "pi", "pa"}) {
            SCOPED_TRACE(label);
            const Tag joined = stitched.Impl().TagValue(label);
            // One wide piece is enough to make the whole tag 32-bit, whichever of the two it is.
            if (c.firstWide || c.secondWide) {
                ASSERT_EQ(joined.Kind(), TagKind::UINT32_ARRAY);
                EXPECT_EQ(joined.ToUInt32Array(), expected);
            } else {
                ASSERT_EQ(joined.Kind(), TagKind::UINT16_ARRAY);
                EXPECT_EQ(joined.ToUInt16Array(), (std::vector<uint16_t>{12, 65535, 65535, 0}));
            }
        }
        for (const auto& [label, getter] : AllGetters()) {
            if (label == "ps" || label == "pi" || label == "pa") {
                EXPECT_EQ(getter(stitched), getter(first) + getter(second)) << label;
            }
        }
    }
}

// A tag joined through the widening path that comes out empty is not
// written, and leaves nothing behind for the tags joined after it.
TEST(VirtualZmwBamRecord, AnEmptyWidenedTagLeavesTheNextTagItsOwnValues)
{
    struct Case
    {
        std::string empty;  // stored 32-bit with no values, on an adapter without bases
        std::string next;   // stored 16-bit on the subread, joined after it
    };
    // In each pair the second tag is written after the first, in the order pa, pm, ps, pi that the
    // samtools test lists. The last pair skips the two tags between them.
    const std::vector<Case> cases = {{"pa", "pm"}, {"pm", "ps"}, {"ps", "pi"}, {"pa", "pi"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.empty + " then " + c.next);
        auto subread = Piece(6, 0, 3);
        subread.PulseCall("ACG");
        subread.Impl().AddTag(c.next, Tag{std::vector<uint16_t>{10, 20, 30}});
        auto adapter = Piece(6, 3, 3, 'A');
        adapter.Impl().AddTag(c.empty, Tag{std::vector<uint32_t>{}});

        const auto stitched = Stitch({subread, adapter});
        EXPECT_FALSE(stitched.Impl().HasTag(c.empty));
        const Tag joined = stitched.Impl().TagValue(c.next);
        EXPECT_EQ(joined.Kind(), TagKind::UINT16_ARRAY);
        // The kind is tested again because EXPECT goes on after a failure, and the values can be
        // read as 16-bit for that kind only.
        if (joined.Kind() == TagKind::UINT16_ARRAY) {
            EXPECT_EQ(joined.ToUInt16Array(), (std::vector<uint16_t>{10, 20, 30}));
        }
    }
}

// Pieces without bases (SEQ "*", qs = qe) stitch to a read without bases.
TEST(VirtualZmwBamRecord, PiecesWithoutBasesGiveAReadWithoutBases)
{
    const std::vector<std::vector<BamRecord>> cases = {
        {Piece(3, 5, 5)},
        {Piece(3, 5, 5, 'A'), Piece(3, 5, 5)},
    };
    for (const auto& pieces : cases) {
        SCOPED_TRACE(std::to_string(pieces.size()) + " pieces");
        const auto stitched = Stitch(pieces);
        EXPECT_EQ(stitched.Impl().SequenceLength(), 0U);
        EXPECT_EQ(stitched.Sequence(native, false, false), "");
        EXPECT_TRUE(stitched.Qualities(native, false, false).empty());
        EXPECT_EQ(stitched.QueryStart(), 5);
        EXPECT_EQ(stitched.QueryEnd(), 5);
        EXPECT_EQ(stitched.FullName(), "m1/3/5_5");
        // An empty HQ region is still listed, at 0 in the stitched sequence although the query
        // position is 5.
        EXPECT_EQ(stitched.VirtualRegionsTable(VirtualRegionType::HQREGION), Hq({{0, 0}}));
    }
}

TEST(VirtualZmwBamRecord, ReverseStrandPieceJoinsInNativeOrder)
{
    auto reverse = Piece(2, 3, 6);
    // Read in native order, AAC is reversed and complemented to GTT, and the qualities !#% turn
    // round to %#!. The flag set below is what asks for this.
    reverse.Impl().SetSequenceAndQualities("AAC", "!#%");  // genomic order of native GTT
    reverse.Impl().RawRecord()->core.flag |= BAM_FREVERSE;
    const auto stitched = Stitch({Piece(2, 0, 3), reverse});
    EXPECT_EQ(stitched.Sequence(native, false, false), BasesOf(0, 3) + "GTT");
    EXPECT_EQ(stitched.Qualities(native, false, false).Fastq(), "555%#!");
}

TEST(VirtualZmwBamRecord, DerivesHqRegionsFromLowQualityRegions)
{
    struct Case
    {
        std::vector<std::pair<int32_t, int32_t>> lq;
        std::vector<VirtualRegion> hq;  // empty: the read has no HQ region
        std::string error;
    };
    // A low-quality region at 0 ends where the HQ region starts, and one at 1000 starts where it
    // ends. With regions at 0 to 100 and 500 to 600 the HQ region is 100 to 500, and the bases
    // after 600 belong to none. Regions at 200 to 300 and 500 to 600 leave two, 0 to 200 and 300
    // to 500. A lone region that touches neither end is refused. A read of low quality throughout
    // gets an empty region at 1000.
    const std::vector<Case> cases = {
        {{}, Hq({{0, 1000}}), ""},
        {{{0, 100}}, Hq({{100, 1000}}), ""},
        {{{900, 1000}}, Hq({{0, 900}}), ""},
        {{{0, 1000}}, Hq({{1000, 1000}}), ""},
        {{{100, 900}},
         {},
         "Unknown HQREGION: record m1/9/100_900: tag sc: expected a low-quality region (L) that starts the "
         "read (at 0) or ends it (at 1000), found L from 100 to 900"},
        {{{0, 100}, {900, 1000}}, Hq({{100, 900}}), ""},
        {{{0, 100}, {500, 600}}, Hq({{100, 500}}), ""},
        {{{200, 300}, {500, 600}}, Hq({{0, 200}, {300, 500}}), ""},
        // Pieces that touch are one stretch, as if stored in one record.
        {{{0, 100}, {100, 1000}}, Hq({{1000, 1000}}), ""},
        {{{0, 50}, {50, 118}}, Hq({{118, 1000}}), ""},
        {{{0, 50}, {50, 118}, {900, 950}, {950, 1000}}, Hq({{118, 900}}), ""},
        {{{900, 950}, {950, 1000}}, Hq({{0, 900}}), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.lq));
        // The low-quality scraps, and subreads filling the gaps between them.
        std::vector<BamRecord> pieces;
        // The end of the last piece so far, which requires the regions of a case to be listed in
        // ascending order.
        int32_t covered = 0;
        for (const auto& [b, e] : c.lq) {
            // For the regions 200 to 300 and 500 to 600 this yields subreads 0 to 200 and 300 to
            // 500, and the step after the loop adds 600 to 1000, so each read runs from 0 to 1000.
            // Touching regions get no subread between them.
            if (b > covered) pieces.push_back(Piece(9, covered, b));
            pieces.push_back(Piece(9, b, e, 'L'));
            covered = e;
        }
        if (covered < 1000) pieces.push_back(Piece(9, covered, 1000));

        if (!c.error.empty()) {
            EXPECT_EQ(ErrorOf([&] { Stitch(pieces); }), c.error);
            continue;
        }
        const auto stitched = Stitch(pieces);
        EXPECT_EQ(stitched.HasVirtualRegionType(VirtualRegionType::HQREGION), !c.hq.empty());
        EXPECT_EQ(stitched.VirtualRegionsTable(VirtualRegionType::HQREGION), c.hq);
    }
}

TEST(VirtualZmwBamRecord, RefusesWhatCannotBeStitched)
{
    auto control = Piece(5, 0, 10, 'L');
    control.ScrapZmwType(ZmwType::CONTROL);
    auto normal = Piece(5, 20, 30, 'A');
    normal.ScrapZmwType(ZmwType::NORMAL);

    // The records that disagree are named: the reader of the ZMW adds the file.
    EXPECT_EQ(ErrorOf([&] { Stitch({control, Piece(5, 10, 20), normal}); }),
              "record m1/5/20_30: tag sz: expected sz:A:C, as record m1/5/0_10 holds it, found sz:A:N "
              "(ScrapZmwTypes do not match)");
    EXPECT_EQ(ErrorOf([] { Stitch({}); }), "cannot stitch a ZMW read from an empty list of records");
    EXPECT_EQ(ErrorOf([] { VirtualZmwBamRecord({Piece(5, 0, 10)}, BamHeader{}); }),
              "cannot stitch a ZMW read: the header has no read groups");
}

// The letter tags of a scraps record as other programs may have written them.
// A value that is no character, or an sc letter that is no region type, is
// refused naming the record, the tag and the value; any sz character passes.
TEST(VirtualZmwBamRecord, LetterTagsThatAreNoLettersNameTheirRecord)
{
    // The modifier makes the 8-bit value a tag of SAM type A; without it the same byte would be an
    // integer.
    const auto letter = [](char c) { return Tag{static_cast<int8_t>(c), TagModifier::PRINTABLE_CHAR}; };
    const std::string noRegion = " does not hold a scrap region type (one of the characters A, B, F, H, L)";
    struct Case
    {
        std::string tag;
        Tag value;
        std::string error;
    };
    // 300 does not fit into a character. H is accepted here, although CheckZmwRecords refuses it
    // on a scraps record. Q is refused for sc but passes for sz.
    const Case cases[] = {
        {"sc", Tag{"A"}, "m1/5/20_30: tag sc:Z:A" + noRegion},
        {"sc", letter('Q'), "m1/5/20_30: tag sc:A:Q" + noRegion},
        {"sc", letter('S'), "m1/5/20_30: tag sc:A:S" + noRegion},
        {"sc", Tag{int32_t{300}}, "m1/5/20_30: tag sc:i:300" + noRegion},
        {"sc", letter('H'), "no error"},
        {"sz", Tag{"N"}, "m1/5/20_30: tag sz:Z:N does not hold a ZMW type character"},
        {"sz", letter('Q'), "no error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag + " " + c.error);
        auto scrap = Piece(5, 20, 30, 'A');
        // Piece has already written an sc, which is edited, but no sz, which has to be added.
        if (!scrap.Impl().EditTag(c.tag, c.value)) scrap.Impl().AddTag(c.tag, c.value);
        EXPECT_EQ(ErrorOf([&] { Stitch({Piece(5, 0, 20), scrap}); }), c.error);
    }
}

TEST(VirtualZmwBamRecord, DecodesStitchedIpdCodes)
{
    auto piece = Piece(1, 0, 5);
    piece.Impl().AddTag("ip", Tag{std::vector<uint8_t>{0, 63, 64, 128, 255}});
    // Codes up to 63 are the frame counts themselves. From there the steps grow to 2, 4 and 8
    // frames, each for 64 codes: 128 is 64 plus 64 times 2, that is 192, and 255 is 448 plus 63
    // times 8, that is 952.
    EXPECT_EQ(Stitch({piece}).IPDV1Frames(native).Data(), (std::vector<uint16_t>{0, 63, 64, 192, 952}));

    // Frame counts stored without the codec are not codes.
    auto lossless = Piece(1, 0, 2);
    // 12 could pass for a code, but 300 is above 255 and shows that the tag holds counts.
    lossless.IPD(Frames{{12, 300}}, FrameEncodingType::LOSSLESS);
    EXPECT_EQ(
        ErrorOf([&] { Stitch({lossless}).IPDV1Frames(native); }),
        "ip value 300 of the stitched ZMW record is not an 8-bit code: the input holds frame counts, not "
        "CodecV1 codes");
}

TEST(VirtualZmwBamRecord, StitchedFieldsAreWellFormedForOtherReaders)
{
    auto subread = Piece(8, 0, 6);
    auto adapter = Piece(8, 6, 9, 'A');
    AddAllTags(subread);
    AddAllTags(adapter);
    const auto stitched = Stitch({adapter, subread});

    TempDir dir;
    const auto bam = dir.File("stitched.bam");
    WriteBam(bam, PolymeraseHeader(), {stitched}, false);
    const auto result = RunCommand(SAMTOOLS_EXECUTABLE, {"view", bam});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // A warning on stderr can come with an exit status of 0, so silence is asked for as well.
    ASSERT_TRUE(result.err.empty()) << result.err;

    std::vector<std::string> fields;
    std::istringstream line{result.out.substr(0, result.out.find('\n'))};
    for (std::string field; std::getline(line, field, '\t');) fields.push_back(field);
    // SAM has eleven fixed fields, 0 to 10, and the tags start at index 11.
    ASSERT_GT(fields.size(), 11U);
    EXPECT_EQ(fields[0], "m1/8/0_9");
    EXPECT_EQ(fields[9], BasesOf(0, 9));
    EXPECT_EQ(fields[10], std::string(9, '5'));
    std::string types;
    for (size_t i = 11; i < fields.size(); ++i) types += fields[i].substr(0, 5) + " ";
    // The order of the tags is part of the expectation, so a tag that is written earlier or later
    // fails here too.
    EXPECT_EQ(types,
              "RG:Z: np:i: zm:i: qs:i: qe:i: dt:Z: st:Z: pt:Z: pc:Z: dq:Z: iq:Z: mq:Z: pg:Z: sq:Z: pq:Z: "
              "pv:Z: pe:B: ip:B: pw:B: pa:B: pm:B: ps:B: pi:B: pd:B: px:B: sf:B: ");
    // The subread has six bases and one extra pulse, so 0 to 60 in steps of 10; the adapter from 6
    // has three and one, so 6000 to 6030.
    EXPECT_EQ(fields.back(), "sf:B:I,0,10,20,30,40,50,60,6000,6010,6020,6030");
    // pc is the ninth tag in the list above, and 11 plus 8 is 19.
    EXPECT_EQ(fields[19], "pc:Z:" + subread.PulseCall(native, false, false, allPulses) +
                              adapter.PulseCall(native, false, false, allPulses));
}
