/*
 * Writes the records of one ZMW as SAM text, parses them with htslib and compares the error text
 * of CheckZmwRecords, or "no error", with an exact expected string. The tests start from a ZMW
 * whose records agree, change something in its text or tags, and hand the lines to Zmw, which
 * keeps the records together with the two files they are said to come from. In that list the
 * records of the primary file must stand before the scraps, because a single count tells the two
 * apart.
 */
#include <gtest/gtest.h>

#include <htslib/sam.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "bam/stitch/RecordShapeChecks.h"
#include "tests/support/ErrorOf.h"

using namespace Zelvor::BAM;
using Zelvor::Test::ErrorOf;

namespace {

// The ID has to equal the RG tag of the subread lines, and PU is the movie their names begin with.
// No reference sequence is declared, so the records stay unaligned, with * as their reference.
const std::string primaryHeader =
    "@HD\tVN:1.5\tSO:unknown\n@RG\tID:aaaa0001\tPL:ZELVOR\tDS:READTYPE=SUBREAD\tPU:m1\tPM:OSTRELII\n";
const std::string scrapsHeader =
    "@HD\tVN:1.5\tSO:unknown\n@RG\tID:aaaa0002\tPL:ZELVOR\tDS:READTYPE=SCRAP\tPU:m1\tPM:OSTRELII\n";

// A ZMW of pulse-level records as SAM lines: a low-quality stretch [0, 4), a
// subread [4, 10), an adapter [10, 12) and a subread [12, 16), the scraps
// last as a stitcher hands them out. Every record has one pulse that is no
// base (lower case in pc).
std::vector<std::string> PulseLevelZmw()
{
    // The four records need the same values, since SNRs are compared across the ZMW.
    const std::string snr = "\tsn:B:f,5.5,6.25,7.125,8";
    const auto pulses = [&](const std::string& calls, const std::string& reasons, const std::string& levels) {
        return "\tpc:Z:" + calls + "\tpe:B:C," + reasons + "\tpa:B:S," + levels + snr;
    };
    // The tests pick records by their place here: 0 is the subread 4_10, 1 the subread 12_16, 2
    // the low-quality scrap 0_4 and 3 the adapter 10_12. In record 0 the calls ACgGTAC are seven
    // pulses; without the g at index 2, where pe holds 1, they leave ACGTAC, the six bases of SEQ,
    // and 10 minus 4 is six as well. A change to one of these fields has to be carried into the
    // others.
    return {
        "m1/5/4_10\t4\t*\t0\t255\t*\t*\t0\t0\tACGTAC\t+++++,\tcx:i:1\tqs:i:4\tqe:i:10\tzm:i:5\tRG:Z:aaaa0001"
        "\tdq:Z:!!!!!#\tip:B:C,1,2,3,4,5,6" +
            pulses("ACgGTAC", "0,0,1,0,0,0,0", "1,2,3,4,5,6,7"),
        "m1/5/12_16\t4\t*\t0\t255\t*\t*\t0\t0\tTTGA\t++++\tcx:i:2\tqs:i:12\tqe:i:16\tzm:i:5\tRG:Z:aaaa0001"
        "\tdq:Z:!!!!\tip:B:C,1,2,3,4" +
            pulses("TtTGA", "0,1,0,0,0", "1,2,3,4,5"),
        "m1/5/"
        "0_4\t4\t*\t0\t255\t*\t*\t0\t0\tGGCA\t++++\tqs:i:0\tqe:i:4\tzm:i:5\tRG:Z:aaaa0002\tsc:A:L\tsz:A:N"
        "\tdq:Z:!!!!\tip:B:C,1,2,3,4" +
            pulses("GGCAa", "0,0,0,0,1", "1,2,3,4,5"),
        "m1/5/"
        "10_12\t4\t*\t0\t255\t*\t*\t0\t0\tCA\t++\tqs:i:10\tqe:i:12\tzm:i:5\tRG:Z:aaaa0002\tsc:A:A\tsz:A:N"
        "\tdq:Z:!!\tip:B:C,1,2" +
            pulses("cCA", "1,0,0", "1,2,3"),
    };
}

constexpr size_t numPrimary = 2;

// Changes the first match alone, so a pattern that could also occur earlier in the line has to
// carry enough of its surroundings, such as the tabs around SEQ.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    // Without this, a pattern that no longer matches would leave the line unchanged, and a test
    // would judge an undamaged record.
    if (at == std::string::npos) throw std::runtime_error("fixture line lacks " + from);
    return text.replace(at, from.size(), to);
}

std::string Without(const std::string& line, const std::string& label)
{
    // The tab and the colon tie the match to the start of a field, so the two letters cannot be
    // found inside another tag's value. The tab is cut out with the tag, which leaves one tab
    // between its neighbours.
    const size_t at = line.find("\t" + label + ":");
    if (at == std::string::npos) throw std::runtime_error("fixture line lacks " + label);
    // The search starts one past the tab found above, otherwise it would return that same tab.
    // When the tag is the last field there is no further tab, and the line ends at the cut.
    const size_t end = line.find('\t', at + 1);
    return line.substr(0, at) + (end == std::string::npos ? "" : line.substr(end));
}

// A line without every tag of pulse-level data: the same ZMW at base level.
std::string BaseLevel(std::string line)
{
    for (const char* label : {"pc", "pe", "pa"}) line = Without(line, label);
    return line;
}

const std::string hqRegionHeader =
    "@HD\tVN:1.5\tSO:unknown\n@RG\tID:aaaa0003\tPL:ZELVOR\tDS:READTYPE=HQREGION\tPU:m1\tPM:OSTRELII\n";

// Holds one ZMW ready for the check. The setters return the object itself, so a test can chain
// them on a temporary and end with Check in the same expression. The file names given here are the
// ones the expected messages begin with.
class Zmw
{
public:
    // Turns the first lines, as many as primary says, into records of the primary file and the
    // others into scraps. With hqRegions the first file gets another name and read group, under
    // which the tests expect the rules of an HQ-region input.
    explicit Zmw(const std::vector<std::string>& lines, const size_t primary = numPrimary,
                 const bool hqRegions = false)
        : numPrimary_{primary},
          files_{hqRegions ? SourceFile{"in.hqregions.bam", BamHeader{hqRegionHeader}}
                           : SourceFile{"in.subreads.bam", BamHeader{primaryHeader}},
                 SourceFile{"in.scraps.bam", BamHeader{scrapsHeader}}}
    {
        // Parsing happens here and not in Check, so a broken fixture line throws out of the
        // constructor and fails the test instead of passing for a refusal.
        for (size_t i = 0; i < lines.size(); ++i) records_.push_back(Parse(lines[i], i < numPrimary_));
    }

    // A tag stored in a form SAM text cannot give (an integer of a chosen width).
    Zmw& Retag(const size_t record, const std::string& label, const Tag& value)
    {
        records_[record].Impl().EditTag(label, value);
        return *this;
    }

    // Where the file that holds none of the ZMW's records stood.
    Zmw& AbsentFrom(const FilePlace& place)
    {
        absentFrom_ = place;
        return *this;
    }

    // Catches what the check throws and gives its text, so passing and refused ZMWs are compared
    // in the same way.
    std::string Check() const
    {
        return ErrorOf([this] {
            // A null pointer stands for a ZMW with no file noted as absent. Otherwise the pointer
            // leads into this object, which outlives the call.
            CheckZmwRecords(records_, numPrimary_, files_, absentFrom_ ? &*absentFrom_ : nullptr);
        });
    }

private:
    static BamRecord Parse(const std::string& line, const bool primary)
    {
        const std::string& text = primary ? primaryHeader : scrapsHeader;
        std::unique_ptr<sam_hdr_t, decltype(&sam_hdr_destroy)> header{
            sam_hdr_parse(text.size(), text.c_str()), sam_hdr_destroy};
        std::shared_ptr<bam1_t> record{bam_init1(), bam_destroy1};
        kstring_t sam = KS_INITIALIZE;
        // sam_parse1 takes a kstring and may write into its buffer while it splits the fields, so
        // it gets a copy of the line.
        kputsn(line.data(), line.size(), &sam);
        const int parsed = sam_parse1(&sam, header.get(), record.get());
        // The buffer is released before the result is tested, as the throw below would leave it
        // behind.
        ks_free(&sam);
        if (parsed < 0) throw std::runtime_error("htslib cannot parse the fixture line " + line);
        return BamRecord{BamRecordImpl::FromRawData(record)};
    }

    size_t numPrimary_;
    ZmwSourceFiles files_;
    std::vector<BamRecord> records_;
    std::optional<FilePlace> absentFrom_;
};

TEST(RecordShapeChecks, RecordsThatJoinIntoTheirReadPass)
{
    const auto pulses = PulseLevelZmw();
    std::vector<std::string> bases;
    for (const auto& line : pulses) bases.push_back(BaseLevel(line));
    // A stretch of no bases carries no values; a record without RG belongs
    // to the only read group of its file; SNRs that went through SAM text
    // in one file and not in the other are still the same.
    auto empty = pulses;
    // The record starts and ends at 16, where the subread 12_16 ends, so it joins without adding
    // length. It has no dq, ip or pulse tags although the others do, and it goes to the scraps
    // because its index is 4.
    empty.push_back(
        "m1/5/"
        "16_16\t4\t*\t0\t255\t*\t*\t0\t0\t*\t*\tqs:i:16\tqe:i:16\tzm:i:5\tsc:A:A\tsz:A:N\tsn:B:f,5.5,6.25,7."
        "125,8");
    auto rounded = bases;
    // The two first SNRs differ by 0.00001 and must count as equal, while the test of refusals
    // expects 9.5 against 5.5 to fail.
    rounded[1] = Replace(Without(rounded[1], "RG"), "sn:B:f,5.5,6.25,7.125,8", "sn:B:f,5.50001,6.25,7.125,8");

    // Letters stored as their codes, in any integer width.
    auto codes = pulses;
    codes[3] = Replace(codes[3], "sc:A:A", "sc:i:65");
    // A low-quality stretch in two pieces at the start, another at the end.
    auto split = bases;
    // G and GCA make up the GGCA of the piece they replace, as do the ip values 1 and 2,3,4. The
    // second part is appended behind the adapter, so the check has to go by position and not by
    // place in the list.
    split[2] =
        "m1/5/0_1\t4\t*\t0\t255\t*\t*\t0\t0\tG\t+\tqs:i:0\tqe:i:1\tzm:i:5\tRG:Z:aaaa0002\tsc:A:L\tsz:A:N"
        "\tdq:Z:!\tip:B:C,1\tsn:B:f,5.5,6.25,7.125,8";
    split.push_back(
        "m1/5/1_4\t4\t*\t0\t255\t*\t*\t0\t0\tGCA\t+++\tqs:i:1\tqe:i:4\tzm:i:5\tRG:Z:aaaa0002\tsc:A:L\tsz:A:N"
        "\tdq:Z:!!!\tip:B:C,2,3,4\tsn:B:f,5.5,6.25,7.125,8");
    // Begins at 16, where the last subread ends. This moves the end of the read to 18 and makes
    // the stretch a trailing one, which is allowed.
    split.push_back(
        "m1/5/"
        "16_18\t4\t*\t0\t255\t*\t*\t0\t0\tAT\t++\tqs:i:16\tqe:i:18\tzm:i:5\tRG:Z:aaaa0002\tsc:A:L\tsz:A:N"
        "\tdq:Z:!!\tip:B:C,2,3\tsn:B:f,5.5,6.25,7.125,8");

    // Other programs write an unaligned read's mapping quality as 0, where
    // the SAM format allows 255 or 0 for "none".
    auto mapq0 = bases;
    for (auto& line : mapq0) line = Replace(line, "\t4\t*\t0\t255\t", "\t4\t*\t0\t0\t");

    for (const auto& lines : {pulses, bases, empty, rounded, codes, split, mapq0})
        EXPECT_EQ(Zmw{lines}.Check(), "no error");
    // The letters go in as their codes, 76 for L, 78 for N and 65 for A, in 32-bit and 16-bit
    // integers, widths that SAM text has no way to ask for.
    EXPECT_EQ(Zmw{pulses}
                  .Retag(2, "sc", Tag{int32_t{'L'}})
                  .Retag(2, "sz", Tag{int16_t{'N'}})
                  .Retag(3, "sc", Tag{uint16_t{'A'}})
                  .Check(),
              "no error");
}

// Each damage of one record, or of the records together, is refused with the
// file, the record, the field, what was expected and what was found.
TEST(RecordShapeChecks, RefusesWhatDoesNotJoinNamingFileRecordAndField)
{
    using Lines = std::vector<std::string>;
    // A case damages the text before it is parsed, so it may also remove a whole record. The
    // message is compared in full, which pins its wording as well.
    struct Case
    {
        std::string what;
        std::function<void(Lines&)> damage;
        std::string message;
        bool baseLevel = false;
    };
    // The prefixes follow the indices of the fixture: sub is record 0, sub2 record 1, lq record 2
    // and adapter record 3.
    const std::string sub = "in.subreads.bam: record m1/5/4_10: ";
    const std::string sub2 = "in.subreads.bam: record m1/5/12_16: ";
    const std::string adapter = "in.scraps.bam: record m1/5/10_12: ";
    const std::string lq = "in.scraps.bam: record m1/5/0_4: ";
    // The returned function copies record, from and to, because it runs in the loop below, when
    // these parameters are gone.
    const auto edit = [](size_t record, std::string from, std::string to) {
        return [=](Lines& lines) { lines[record] = Replace(lines[record], from, to); };
    };
    const auto remove = [](size_t record, std::string label) {
        return [=](Lines& lines) { lines[record] = Without(lines[record], label); };
    };
    // Some expected numbers differ from the text put in. The byte 0x7f in QUAL is 127, and less
    // the offset of 33 that gives 94. FLAG 256 is reported as 260, since the parser adds the
    // unmapped bit, 4, to a record without a reference. A qe of 11 fails against qs 4 plus 6
    // bases, that is 10. Where two records disagree, the message names both the refused one and
    // the one it is held against.
    const std::vector<Case> cases = {
        // Per-base and per-pulse arrays hold one value per base or pulse, in
        // a type the tag may have.
        {"per-base array too long", edit(0, "ip:B:C,1,2,3,4,5,6", "ip:B:C,1,2,3,4,5,6,7,8,9"),
         sub + "tag ip: expected 6 values (one per base), found 9"},
        {"per-base text too short", edit(0, "dq:Z:!!!!!#", "dq:Z:!!!"),
         sub + "tag dq: expected 6 values (one per base), found 3"},
        {"per-pulse array too long", edit(1, "pe:B:C,0,1,0,0,0", "pe:B:C,0,1,0,0,0,0,0,0"),
         sub2 + "tag pe: expected 5 values (one per pulse in pc), found 8"},
        {"per-pulse array too short", edit(0, "pa:B:S,1,2,3,4,5,6,7", "pa:B:S,1,2,3,4"),
         sub + "tag pa: expected 7 values (one per pulse in pc), found 4"},
        {"frames stored 32-bit", edit(0, "ip:B:C,", "ip:B:I,"),
         sub + "tag ip: expected an array of 8-bit or 16-bit unsigned integers (B:C or B:S), found 32-bit "
               "unsigned "
               "(B:I)"},
        {"frames stored signed", edit(0, "ip:B:C,", "ip:B:s,"),
         sub + "tag ip: expected an array of 8-bit or 16-bit unsigned integers (B:C or B:S), found 16-bit "
               "signed "
               "(B:s)"},
        {"exclusion reasons stored 16-bit", edit(0, "pe:B:C,", "pe:B:S,"),
         sub + "tag pe: expected an array of 8-bit unsigned integers (B:C), found 16-bit unsigned (B:S)"},
        {"quality text stored as an array", edit(0, "dq:Z:!!!!!#", "dq:B:C,33,33,33,33,33,35"),
         sub + "tag dq: expected a string (Z), found 8-bit unsigned (B:C)"},
        {"photon levels of two widths in one ZMW", edit(1, "pa:B:S,", "pa:B:I,"),
         sub2 + "tag pa: expected 16-bit unsigned (B:S), as record m1/5/4_10 holds pa, found 32-bit unsigned "
                "(B:I)"},
        {"tag stored twice", edit(0, "\tcx:i:1", "\tip:B:C,1,2,3,4,5,6\tcx:i:1"),
         sub + "tag ip: expected one ip field, found two"},
        {"quality character out of range", edit(0, "dq:Z:!!!!!#", "dq:Z:!! !!#"),
         sub + "tag dq: expected quality characters from ! to ~, found a byte of value 32 at position 2"},
        {"base quality above 93", edit(0, "\t+++++,\t", "\t++++\x7f,\t"),
         sub + "QUAL: expected quality values from 0 to 93, found 94 at base 4"},
        // The bases of the pulse calls are the record's bases.
        {"SEQ that contradicts pc", edit(0, "\tACGTAC\t", "\tACGGAC\t"),
         sub + "tag pc: expected the bases of SEQ in its upper-case letters, found T at base 3 where SEQ has "
               "G"},
        {"pc with a base more than SEQ", edit(0, "pc:Z:ACgGTAC", "pc:Z:ACgGTACA"),
         sub + "tag pc: expected 6 upper-case letters (one per base of SEQ), found 7"},
        {"pulse-level record without exclusion reasons", remove(1, "pe"),
         "Pulse exclusion tag required for processing internal mode bam file is missing.  This bam file is "
         "either "
         "too old to be supported by this version of trellan, or otherwise nonconforming: " +
             sub2 + "tag pe: expected 5 values (one per pulse in pc), found none"},
        {"per-pulse values without pulse calls",
         [](Lines& lines) { lines[0] = Without(Without(lines[0], "pc"), "pe"); },
         sub + "tag pc: expected pulse calls for its 6 bases, as record m1/5/12_16 holds them, found none"},
        {"per-pulse values in a base-level ZMW",
         [](Lines& lines) {
             for (auto& line : lines) line = BaseLevel(line);
             // Two values would fit the two bases of the adapter, yet px counts pulses, and
             // without pc there is no pulse count to hold them against.
             lines[3] += "\tpx:B:S,1,2";
         },
         adapter + "tag px: expected no per-pulse values in a record without pulse calls (pc), found 2"},
        // What one record holds, every record holds.
        {"one record without base qualities", edit(1, "\t++++\t", "\t*\t"),
         sub2 + "QUAL: expected 4 base qualities, as record m1/5/4_10 holds them, found none (*)"},
        {"one record without a per-base tag", remove(3, "ip"),
         adapter +
             "tag ip: expected 2 values (one per base), as record m1/5/4_10 in in.subreads.bam holds ip, "
             "found none"},
        {"one subread without context flags", remove(1, "cx"),
         sub2 + "tag cx: expected local-context flags, as record m1/5/4_10 holds them, found none"},
        {"one scraps record without the ZMW type", remove(3, "sz"),
         adapter + "tag sz: expected sz:A:N, as record m1/5/0_4 holds it, found none"},
        {"ZMW types that disagree", edit(3, "sz:A:N", "sz:A:C"),
         adapter +
             "tag sz: expected sz:A:N, as record m1/5/0_4 holds it, found sz:A:C"},
        {"SNRs that disagree", edit(3, "sn:B:f,5.5", "sn:B:f,9.5"),
         adapter +
             "tag sn: expected sn:B:f,5.5,6.25,7.125,8, as record m1/5/4_10 in in.subreads.bam holds it, "
             "found sn:B:f,9.5,6.25,7.125,8"},
        // Tags of the record or its ZMW, in their types and ranges.
        {"three SNRs", edit(0, "sn:B:f,5.5,6.25,7.125,8", "sn:B:f,5.5,6.25,7.125"),
         "SNRs not available: " + sub +
             "tag sn: expected 4 values (one per analog: A, C, G, T), as floats (B:f), "
             "found 3"},
        {"five SNRs", edit(0, "sn:B:f,5.5,6.25,7.125,8", "sn:B:f,5.5,6.25,7.125,8,9"),
         "SNRs not available: " + sub +
             "tag sn: expected 4 values (one per analog: A, C, G, T), as floats (B:f), "
             "found 5"},
        {"context flags beyond 8 bits", edit(0, "cx:i:1", "cx:i:1000"),
         sub + "tag cx: expected a set of local-context flags (an integer from 0 to 255), found 1000"},
        {"scraps record without a region type", remove(2, "sc"),
         lq + "tag sc: expected a scrap region type (one of the characters A, B, F, L), found none"},
        {"region type stored as a string", edit(2, "sc:A:L", "sc:Z:L"),
         lq + "tag sc: expected a scrap region type (one of the characters A, B, F, L), found a string "
              "(sc:Z:L)"},
        {"unknown ZMW type",
         [](Lines& lines) {
             // Both scraps get the same letter. If one kept N, the two would disagree, and that is
             // a different case.
             lines[2] = Replace(lines[2], "sz:A:N", "sz:A:X");
             lines[3] = Replace(lines[3], "sz:A:N", "sz:A:X");
         },
         lq + "tag sz: expected a ZMW type (one of the characters C, M, N, S), found X"},
        {"barcode quality beyond 8 bits", edit(0, "\tcx:i:1", "\tcx:i:1\tbq:i:300"),
         sub + "tag bq: expected a barcode quality (an integer from 0 to 255), found 300"},
        {"three barcodes", edit(0, "\tcx:i:1", "\tcx:i:1\tbc:B:S,1,2,3"),
         sub + "tag bc: expected two barcode indexes (B:S) from 0 to 32767, found 3 values"},
        {"read accuracy as a string", edit(0, "\tcx:i:1", "\tcx:i:1\trq:Z:0.9"),
         sub + "tag rq: expected a read accuracy (f), found a string (rq:Z:0.9)"},
        // The record belongs to its read group, its movie and its place in the read.
        {"read group the header does not declare", edit(0, "RG:Z:aaaa0001", "RG:Z:beef0001"),
         sub + "tag RG: expected a read group of the header (aaaa0001), found beef0001"},
        {"name of another movie", edit(0, "m1/5/4_10\t", "m2/5/4_10\t"),
         "in.subreads.bam: record m2/5/4_10: name: expected m1/5/4_10 (the movie of read group aaaa0001, the "
         "hole "
         "number and the query range), found m2/5/4_10"},
        {"query range of another length than the bases", edit(0, "qe:i:10", "qe:i:11"),
         sub + "tag qe: expected 10 (qs 4 plus the 6 bases of the record), found 11"},
        {"query start of another type", edit(0, "qs:i:4", "qs:Z:4"),
         sub +
             "tag qs: expected a query position (an integer from 0 to 2147483647), found a string (qs:Z:4)"},
        {"no query start, nor a name that holds one",
         [](Lines& lines) { lines[0] = Replace(Without(lines[0], "qs"), "m1/5/4_10\t", "m1/5\t"); },
         "in.subreads.bam: record m1/5: tag qs: expected the query start, in the tag or in a record name "
         "movie/hole/qs_qe, found neither"},
        // An unaligned read, whole and forward, as every output record is.
        {"secondary record", edit(0, "m1/5/4_10\t4\t", "m1/5/4_10\t256\t"),
         sub + "FLAG: expected 4 (an unaligned read: unmapped, and no other flag), found 260"},
        {"unmapped read stored reverse", edit(0, "m1/5/4_10\t4\t", "m1/5/4_10\t20\t"),
         sub + "FLAG: expected 4 (an unaligned read: unmapped, and no other flag), found 20"},
        {"read that failed QC", edit(3, "m1/5/10_12\t4\t", "m1/5/10_12\t516\t"),
         adapter + "FLAG: expected 4 (an unaligned read: unmapped, and no other flag), found 516"},
        {"an alignment", edit(0, "\t255\t*\t*\t0\t0\tACGTAC", "\t255\t6M\t*\t0\t0\tACGTAC"),
         sub + "CIGAR: expected * (no alignment), found 1 operations"},
        {"a mapping quality", edit(0, "\t255\t*\t*\t0\t0\tACGTAC", "\t60\t*\t*\t0\t0\tACGTAC"),
         sub + "MAPQ: expected 255 or 0 (no mapping quality), found 60"},
        {"a mate position", edit(0, "\t*\t0\t0\tACGTAC", "\t*\t7\t0\tACGTAC"),
         sub + "PNEXT: expected 0 (no mate), found 7"},
        {"a template length", edit(0, "\t*\t0\t0\tACGTAC", "\t*\t0\t-40\tACGTAC"),
         sub + "TLEN: expected 0 (no template), found -40"},
        // Letters of the scraps convention, in any form.
        {"HQ region letter on a scraps record", edit(3, "sc:A:A", "sc:A:H"),
         adapter + "tag sc: expected a scrap region type (one of the characters A, B, F, L), found H"},
        {"HQ region letter as its code", edit(3, "sc:A:A", "sc:i:72"),
         adapter + "tag sc: expected a scrap region type (one of the characters A, B, F, L), found H"},
        {"region type code out of range", edit(3, "sc:A:A", "sc:i:1065"),
         adapter +
             "tag sc: expected a scrap region type (one of the characters A, B, F, L), found an integer "
             "(sc:i:1065)"},
        {"ZMW types that disagree in codes", edit(3, "sz:A:N", "sz:i:67"),
         adapter +
             "tag sz: expected sz:A:N, as record m1/5/0_4 holds it, found sz:i:67"},
        {"pulse call that is no base letter", edit(1, "pc:Z:TtTGA", "pc:Z:T#TGA"),
         sub2 + "tag pc: expected the letters of bases (upper case for base calls, lower case for other "
                "pulses), "
                "found '#' of value 35 at pulse 1"},
        {"pulse call byte out of text", edit(2, "pc:Z:GGCAa", "pc:Z:GGCA\x98"),
         lq + "tag pc: expected the letters of bases (upper case for base calls, lower case for other "
              "pulses), "
              "found a byte of value 152 at pulse 4"},
        // Low-quality stretches at the ends of the read only.
        {"low-quality stretch between subreads", edit(3, "sc:A:A", "sc:A:L"),
         adapter +
             "tag sc: expected a letter other than L: a low-quality stretch (L) is only at the start or "
             "at the end of the read, found L between record m1/5/4_10 in in.subreads.bam and record "
             "m1/5/12_16 in in.subreads.bam"},
        // The records join end to end from the start of the read.
        {"records that overlap",
         [](Lines& lines) {
             // Name, qs and qe all move back by one, so the record is still consistent in itself:
             // 15 minus 11 is its four bases. What is left to refuse is the start at 11, before
             // the adapter's end at 12.
             lines[1] = Replace(Replace(Replace(lines[1], "m1/5/12_16", "m1/5/11_15"), "qs:i:12", "qs:i:11"),
                                "qe:i:16", "qe:i:15");
         },
         "in.subreads.bam: record m1/5/11_15: tag qs: expected 12 (the end of record m1/5/10_12 in "
         "in.scraps.bam), "
         "found 11 (they overlap)"},
        {"a gap between records", [](Lines& lines) { lines.erase(lines.begin() + 3); },
         sub2 + "tag qs: expected 10 (the end of record m1/5/4_10), found 12 (a gap between them)"},
        {"no record at the start of the read", [](Lines& lines) { lines.erase(lines.begin() + 2); },
         sub +
             "tag qs: expected 0 (the start of the read, which no other record of the ZMW covers), found 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new copy, so one damage cannot carry over into the next.
        Lines lines = PulseLevelZmw();
        if (c.baseLevel) {
            for (auto& line : lines) line = BaseLevel(line);
        }
        c.damage(lines);
        EXPECT_EQ(Zmw{lines}.Check(), c.message);
    }
}

// Qualities are read in words of eight: a value out of range is found at
// every place of a record, and the bounds of the range pass.
TEST(RecordShapeChecks, QualitiesOutOfRangeAreFoundAnywhereInTheRecord)
{
    // 21 bases are two words of eight and a rest of five, so both the full words and the tail are
    // covered.
    const std::string bases(21, 'A');
    // One record from 0 to 21 is a complete ZMW: it starts at the start of the read and has no
    // neighbour to join. The count of primary records is given because the default of 2 exceeds
    // the list.
    const auto zmw = [&bases](const std::string& qualities, const std::string& deletionQvs) {
        return Zmw{{"m1/6/0_21\t4\t*\t0\t255\t*\t*\t0\t0\t" + bases + "\t" + qualities +
                    "\tcx:i:3\tqs:i:0\tqe:i:21\tzm:i:6\tRG:Z:aaaa0001\tdq:Z:" + deletionQvs},
                   1}
            .Check();
    };
    // QUAL 93 and 0, quality characters ~ and !, in every place.
    EXPECT_EQ(zmw("~!~!~!~!~!~!~!~!~!~!~", "~!~!~!~!~!~!~!~!~!~!~"), "no error");
    // 0 and 7 are the ends of the first word, 8 and 15 those of the second with 13 between them,
    // and 16 and 20 the ends of the five-byte rest.
    for (const size_t at : {0, 7, 8, 13, 15, 16, 20}) {
        SCOPED_TRACE(at);
        std::string qualities(21, '~');
        qualities[at] = '\x7f';
        EXPECT_EQ(zmw(qualities, std::string(21, '!')),
                  "in.subreads.bam: record m1/6/0_21: QUAL: expected quality values from 0 to 93, found 94 "
                  "at base " +
                      std::to_string(at));
        std::string text(21, '~');
        // A space is 32, one below the lowest quality character. Tag text is reported by its raw
        // byte value, whereas QUAL above is reported as a quality, 127 less 33.
        text[at] = ' ';
        EXPECT_EQ(
            zmw(std::string(21, '!'), text),
            "in.subreads.bam: record m1/6/0_21: tag dq: expected quality characters from ! to ~, found a "
            "byte of value 32 at position " +
                std::to_string(at));
    }
}

// An HQ-region input's scraps hold its low-quality stretches and the whole
// read of a ZMW without an HQ region record; adapter, barcode and filtered
// stretches lie inside the HQ region, where they join it. Anywhere else the
// HQ region a run takes would take them in.
TEST(RecordShapeChecks, HqRegionInputScrapsLieOutsideTheHqRegion)
{
    // Stretches of ZMW 8 as "letter begin end", H for a record of the HQ
    // region file; the bases of every record are As.
    const auto zmw = [](const std::vector<std::tuple<char, int, int>>& stretches) {
        std::vector<std::string> primary;
        std::vector<std::string> scraps;
        for (const auto& [letter, begin, end] : stretches) {
            const std::string range = std::to_string(begin) + "_" + std::to_string(end);
            // The range serves name, qs and qe, and the count of As follows from it, so a record
            // agrees with itself whatever numbers a row gives. QUAL is * in all of them, so none
            // lacks what another holds.
            const std::string line = "m1/8/" + range + "\t4\t*\t0\t255\t*\t*\t0\t0\t" +
                                     std::string(static_cast<size_t>(end - begin), 'A') +
                                     "\t*\tqs:i:" + std::to_string(begin) + "\tqe:i:" + std::to_string(end) +
                                     "\tzm:i:8";
            // H is a marker of this table and never reaches an sc tag; it picks the file and its
            // read group.
            if (letter == 'H') {
                primary.push_back(line + "\tRG:Z:aaaa0003");
            } else {
                scraps.push_back(line + "\tRG:Z:aaaa0002\tsc:A:" + std::string{letter} + "\tsz:A:N");
            }
        }
        // Taken before the scraps are appended, after which the size would count them too. It is 0
        // for a ZMW without an H stretch.
        const size_t numHq = primary.size();
        primary.insert(primary.end(), scraps.begin(), scraps.end());
        return Zmw{primary, numHq, true}.Check();
    };
    const std::string expected =
        "tag sc: expected L (an HQ-region input's scraps hold only low-quality stretches and whole-ZMW "
        "scraps), found ";
    // An adapter from 8 to 10 passes between the regions 4_8 and 10_12, yet one from 12 to 16 is
    // refused because no HQ region follows it. For the filtered stretch at 12 the message names
    // 10_12, the nearest region, and not 4_8. Without an HQ region F is allowed as well as L, so
    // the last row has a wording of its own.
    const struct
    {
        std::string what;
        std::vector<std::tuple<char, int, int>> stretches;
        std::string error;
    } rows[] = {
        {"low-quality stretches around the HQ region",
         {{'L', 0, 4}, {'H', 4, 12}, {'L', 12, 16}},
         "no error"},
        {"an adapter inside the HQ region",
         {{'L', 0, 4}, {'H', 4, 8}, {'A', 8, 10}, {'H', 10, 12}, {'L', 12, 16}},
         "no error"},
        {"a ZMW filtered whole", {{'L', 0, 4}, {'F', 4, 12}, {'L', 12, 16}}, "no error"},
        {"a ZMW of one low-quality stretch", {{'L', 0, 16}}, "no error"},
        {"an adapter after the HQ region",
         {{'L', 0, 4}, {'H', 4, 12}, {'A', 12, 16}},
         "in.scraps.bam: record m1/8/12_16: " + expected +
             "A after the HQ region m1/8/4_12 of in.hqregions.bam"},
        {"a barcode before the HQ region",
         {{'B', 0, 4}, {'H', 4, 12}, {'L', 12, 16}},
         "in.scraps.bam: record m1/8/0_4: " + expected +
             "B before the HQ region m1/8/4_12 of in.hqregions.bam"},
        {"a filtered stretch after the HQ region",
         {{'L', 0, 4}, {'H', 4, 8}, {'A', 8, 10}, {'H', 10, 12}, {'F', 12, 14}, {'L', 14, 16}},
         "in.scraps.bam: record m1/8/12_14: " + expected +
             "F after the HQ region m1/8/10_12 of in.hqregions.bam"},
        {"an HQ region record moved into the scraps as an adapter",
         {{'L', 0, 4}, {'A', 4, 12}, {'L', 12, 16}},
         "in.scraps.bam: record m1/8/4_12: tag sc: expected L or F (an HQ-region input's scraps hold only "
         "low-quality stretches and whole-ZMW scraps), found A, in a ZMW with no HQ region record in "
         "in.hqregions.bam"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(zmw(row.stretches), row.error);
    }
}

// Bases in no record of a ZMW that one file holds no record of: that file is
// at fault (records left out, or not in hole-number order), and the refusal
// says where it stood.
TEST(RecordShapeChecks, BasesInNoRecordAreBlamedOnTheFileWithoutTheZmw)
{
    const auto lines = PulseLevelZmw();
    const std::vector<std::string> subreads = {BaseLevel(lines[0]), BaseLevel(lines[1])};
    const std::vector<std::string> scraps = {BaseLevel(lines[2]), BaseLevel(lines[3])};
    // A FilePlace left at its defaults speaks of the scraps file, with no records before or after
    // the hole, and the message then says that the file is empty.
    FilePlace emptyScraps;
    // The first bases not covered decide the message: the subreads start at 4, so 0 to 4 is
    // reported and not the later gap from 10 to 12.
    EXPECT_EQ(Zmw(subreads, 2).AbsentFrom(emptyScraps).Check(),
              "in.scraps.bam: ZMW m1/5: expected a record of bases 0 to 4 (before record m1/5/4_10 of "
              "in.subreads.bam), found no record of hole 5: the file holds no records");
    FilePlace rotated;
    rotated.primary = true;
    // With nothing noted before it, a next hole of 20 means that the file starts beyond hole 5.
    rotated.holeAfter = 20;
    // The count of 0 makes both lines scraps. They cover 0 to 4 and 10 to 12, which leaves 4 to 10
    // as the first gap.
    EXPECT_EQ(Zmw(scraps, 0).AbsentFrom(rotated).Check(),
              "in.subreads.bam: ZMW m1/5: expected a record of bases 4 to 10 (between record m1/5/0_4 and "
              "record m1/5/10_12 of in.scraps.bam), found no record of hole 5: the file starts at hole 20: is "
              "it sorted by hole number, and whole?");
    FilePlace ended;
    // Records before this ZMW and no hole after it mean that the file ended, here at hole 3,
    // before hole 5 was reached.
    ended.recordsBefore = 7;
    ended.holeBefore = 3;
    EXPECT_EQ(Zmw(subreads, 2).AbsentFrom(ended).Check(),
              "in.scraps.bam: ZMW m1/5: expected a record of bases 0 to 4 (before record m1/5/4_10 of "
              "in.subreads.bam), found no record of hole 5: the file ends at hole 3");
    // Records of both files: the record that does not join is named.
    EXPECT_EQ(Zmw({subreads[0], subreads[1], scraps[1]}, 2).Check(),
              "in.subreads.bam: record m1/5/4_10: tag qs: expected 0 (the start of the read, which no other "
              "record of the ZMW covers), found 4");
}

}  // namespace
