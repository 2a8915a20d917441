// Records built through our API, written by htslib and read back both by
// htslib into our record and by pysam, an independent reader.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include <htslib/sam.h>

#include "bam/header/BamHeaderMemory.h"
#include "bam/record/BamRecord.h"
#include "bam/record/BamTagCodec.h"
#include "bam/record/StringUtilities.h"
#include "tests/bam/record/RecordFixtures.h"
#include "tests/bam/record/TagPrinting.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

using namespace Zelvor::BAM;

namespace {

// Drops the result of sam_close, which is enough for a file that was only read; WriteBam closes by
// hand because there the result matters. unique_ptr does not call its deleter on null, so a failed
// open needs no case here.
struct CloseSamFile
{
    void operator()(samFile* file) const { sam_close(file); }
};
using SamFile = std::unique_ptr<samFile, CloseSamFile>;
using SamHeader = std::unique_ptr<sam_hdr_t, decltype(&sam_hdr_destroy)>;

// Returns void because the ASSERT macros leave the function with a plain return. That ends this
// function alone: after a failed write the caller carries on and tries to read whatever is at the
// path.
void WriteBam(const std::string& path, const BamHeader& header, const std::vector<BamRecord>& records)
{
    const auto hdr = BamHeaderMemory::MakeRawHeader(header);
    samFile* out = sam_open(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(sam_hdr_write(out, hdr.get()), 0);
    for (const auto& record : records)
        ASSERT_GE(sam_write1(out, hdr.get(), record.Impl().RawRecord().get()), 0);
    // Closing writes out what is still buffered and the end-of-file block, so a failure here means
    // an incomplete file even if each write before it succeeded.
    ASSERT_EQ(sam_close(out), 0);
}

// Throws where WriteBam asserts, since a function that returns a value cannot use ASSERT.
std::vector<BamRecord> ReadBam(const std::string& path)
{
    SamFile in{sam_open(path.c_str(), "rb")};
    if (!in) throw std::runtime_error{"cannot open " + path};
    SamHeader hdr{sam_hdr_read(in.get()), sam_hdr_destroy};
    if (!hdr) throw std::runtime_error{"cannot read header of " + path};
    const BamHeader header = BamHeaderMemory::FromRawData(hdr.get());
    std::vector<BamRecord> records;
    while (true) {
        // A fresh record for each turn, since the one filled last is moved into the result.
        BamRecord record{header};
        const int rc = sam_read1(in.get(), hdr.get(), record.Impl().RawRecord().get());
        // sam_read1 returns -1 at a regular end of file and lower values on errors, so a damaged
        // record throws instead of passing for the end of a shorter file.
        if (rc == -1) break;
        if (rc < -1) throw std::runtime_error{"cannot read a record of " + path};
        // sam_read1 writes straight into the raw record, past BamRecordImpl, so the tag offsets
        // have to be parsed from the aux bytes it left.
        record.Impl().UpdateTagMap();
        records.push_back(std::move(record));
    }
    return records;
}

// Nine significant digits tell any two 32-bit floats apart, so a changed value cannot print like
// the old one: 0.1F gives 0.100000001 and 1.25F gives 1.25.
std::string Number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

// One tag as dump_records.py prints it.
std::string TagText(const std::string& name, const Tag& tag)
{
    const char type = BamTagCodec::TagTypeCode(tag);
    std::string text = name + ":" + type + ":";
    // A printable character is held as a number, and the visitor below would print its code: the
    // "ch" fixture would end in 90 instead of Z.
    if (type == 'A') return text + tag.ToPrintableChar();
    return text + boost::apply_visitor(
                      [&](const auto& v) -> std::string {
                          using Held = std::decay_t<decltype(v)>;
                          if constexpr (std::is_same_v<Held, std::string>) {
                              return v;
                          } else if constexpr (std::is_same_v<Held, float>) {
                              return Number(v);
                          } else if constexpr (std::is_integral_v<Held>) {
                              // One-byte integers are promoted to int here and come out as digits,
                              // so int8_t{-5} gives "-5" and not a raw character.
                              return std::to_string(v);
                          } else if constexpr (std::is_same_v<Held, boost::blank>) {
                              return "";
                          } else {
                              // The encoded array begins with the letter of its element type,
                              // which goes in front of the values. An empty array has that letter
                              // too, so "e0" ends in f with no comma after it.
                              const auto raw = BamTagCodec::ToRawData(tag);
                              std::string array(1, static_cast<char>(raw[0]));
                              for (const auto e : v) {
                                  array += ",";
                                  if constexpr (std::is_same_v<typename Held::value_type, float>) {
                                      array += Number(e);
                                  } else {
                                      array += std::to_string(e);
                                  }
                              }
                              return array;
                          }
                      },
                      tag.Data());
}

// The record as dump_records.py prints it, from what our API says it holds.
std::string RecordText(const BamRecord& record)
{
    const auto& impl = record.Impl();
    const auto quals = impl.Qualities();
    const auto cigar = impl.CigarData().ToStdString();
    // Missing qualities and an empty CIGAR become "*", as in SAM text, so the number of columns
    // before the tags stays the same.
    std::string text = impl.Name() + "\t" + std::to_string(impl.RawRecord()->core.flag) + "\t" +
                       impl.Sequence() + "\t" + (quals.empty() ? "*" : quals.Fastq()) + "\t" +
                       (cigar.empty() ? "*" : cigar);
    // The lines are compared whole, so the script has to list the tags in the order of this
    // collection.
    for (const auto& [name, tag] : impl.Tags()) text += "\t" + TagText(name, tag);
    return text;
}

// The tests pick these records by position: 0 is an unmapped subread with many tags, 1 is mapped
// to the reverse strand, 2 has no qualities.
std::vector<BamRecord> Fixtures(const BamHeader& header)
{
    std::vector<BamRecord> records;

    BamRecord subread{header};
    // The 8 bases fill the query range 100 to 108 exactly. Setters with one value per base get 8
    // values below; those with one per pulse get 10, as many as PulseCall has letters. Its
    // lowercase g and t are pulses without a base, and its capitals spell this sequence.
    subread.Impl().SetSequenceAndQualities("ACGTTGCA", "!+5?I~&0");
    subread.ReadGroup(header.ReadGroup("1f")).HoleNumber(4391).QueryStart(100).QueryEnd(108);
    subread.IPD(Frames{{0, 65, 1000, 3, 4, 5, 6, 7}}, FrameEncodingType::LOSSY)
        .PulseWidth(Frames{{1, 2, 3, 4, 5, 6, 7, 1000}}, FrameEncodingType::LOSSLESS)
        .PulseCall("ACgGTTtGCA")
        .Pkmean(std::vector<float>{1.25F, 2, 3, 4, 5, 6, 7, 8, 9, 10})
        .LabelQV(QualityValues{1, 2, 3, 4, 5, 6, 7, 8, 9, 93})
        .PulseExclusionReason(std::vector<PulseExclusionReason>(10, PulseExclusionReason::EXCLUDED_1))
        .StartFrame({0, 10, 20, 30, 40, 50, 60, 70, 80, 4000000000U})
        .SignalToNoise({5.5F, 6.25F, 7.0F, 0.1F})
        .ReadAccuracy(Accuracy{0.8F})
        .LocalContextFlags(ADAPTER_BEFORE | FORWARD_PASS)
        .NumPasses(2)
        .Barcodes({3, 4})
        .BarcodeQuality(40)
        .ScrapRegionType('A')
        .ScrapZmwType(ZmwType::NORMAL)
        .DeletionQV(QualityValues{1, 2, 3, 4, 5, 6, 7, 8})
        .DeletionTag("NNNNACGT");
    auto& impl = subread.Impl();
    impl.AddTag("ch", Tag{int8_t{'Z'}}, TagModifier::PRINTABLE_CHAR);
    impl.AddTag("hx", Tag{"1AE301", TagModifier::HEX_TEXT});
    // The values from here on need their exact type: -300 does not fit 8 bits, 60000 is above the
    // int16_t limit of 32767, and 4000000000 is above the int32_t limit of 2147483647. A lost
    // width or sign would change the printed text.
    impl.AddTag("i1", Tag{int8_t{-5}});
    impl.AddTag("i2", Tag{int16_t{-300}});
    impl.AddTag("u2", Tag{uint16_t{60000}});
    impl.AddTag("u4", Tag{4000000000U});
    impl.AddTag("a1", Tag{std::vector<int8_t>{-128, 127}});
    impl.AddTag("a2", Tag{std::vector<int16_t>{-32768, 1}});
    impl.AddTag("a4", Tag{std::vector<int32_t>{-70000, 70000}});
    impl.AddTag("e0", Tag{std::vector<float>{}});
    records.push_back(subread);

    BamRecord mapped{header};
    // The CIGAR uses 2+3+2+1 = 8 bases, the length of the sequence, and covers 3+1+2 = 6 reference
    // positions, so the record placed at 200 ends at 206.
    mapped.Impl().SetSequenceAndQualities("AAACCCGT", "ABCDEFGH").CigarData("2S3=1D2=1I");
    Zelvor::Test::Place(mapped.Impl(), true, 200);
    mapped.ReadGroupId("1f").HoleNumber(7).QueryStart(0).QueryEnd(8);
    records.push_back(mapped);

    BamRecord noQualities{header};
    noQualities.Impl().SetSequenceAndQualities("GATTACA", "");
    noQualities.ReadGroupId("1f").HoleNumber(8).QueryStart(5).QueryEnd(12);
    records.push_back(noQualities);
    return records;
}

// Writes the records with htslib and checks that htslib (into our record) and
// pysam both read back what our API says they hold.
std::vector<BamRecord> ExpectReadBackAsBuilt(const BamHeader& header, const std::vector<BamRecord>& records,
                                             const std::string& path)
{
    WriteBam(path, header, records);
    auto readBack = ReadBam(path);
    EXPECT_EQ(readBack.size(), records.size());
    // EXPECT does not stop the function, and ASSERT cannot be used in one that returns a value.
    // Leaving here keeps the loop from indexing past the shorter list; the callers assert the size
    // again before they index.
    if (readBack.size() != records.size()) return readBack;
    for (size_t i = 0; i < records.size(); ++i) {
        const auto& ours = records[i].Impl();
        const auto& theirs = readBack[i].Impl();
        EXPECT_EQ(theirs.Name(), ours.Name());
        EXPECT_EQ(theirs.RawRecord()->core.flag, ours.RawRecord()->core.flag);
        EXPECT_EQ(theirs.RawRecord()->core.pos, ours.RawRecord()->core.pos);
        EXPECT_EQ(theirs.Sequence(), ours.Sequence());
        EXPECT_EQ(theirs.Qualities(), ours.Qualities());
        EXPECT_EQ(theirs.CigarData(), ours.CigarData());
        EXPECT_EQ(theirs.Tags(), ours.Tags()) << ours.Name();
        EXPECT_EQ(readBack[i].HoleNumber(), records[i].HoleNumber());
        EXPECT_EQ(readBack[i].QueryEnd(), records[i].QueryEnd());
        EXPECT_EQ(readBack[i].MovieName(), "m1");
        EXPECT_EQ(readBack[i].Type(), RecordType::SUBREAD);
    }

    const auto dump =
        Zelvor::Test::RunCommand(SYSTEM_PYTHON3, {TEST_SOURCE_DIR "/bam/record/dump_records.py", path});
    EXPECT_EQ(dump.exitStatus, 0) << dump.err;
    const auto lines = Split(dump.out, '\n');
    EXPECT_EQ(lines.size(), records.size()) << dump.out;
    // A wrong number of lines has been reported above; the smaller count still lets the lines that
    // exist be compared.
    for (size_t i = 0; i < std::min(lines.size(), records.size()); ++i)
        EXPECT_EQ(lines[i], RecordText(records[i]));
    return readBack;
}

}  // namespace

TEST(BamRecordFile, WhatWeBuildIsWhatHtslibAndPysamReadBack)
{
    const BamHeader header = Zelvor::Test::HeaderWithReadGroup("SUBREAD");
    const auto records = Fixtures(header);
    EXPECT_EQ(records[0].FullName(), "m1/4391/100_108");

    const Zelvor::Test::TempDir dir;
    const auto readBack = ExpectReadBackAsBuilt(header, records, dir.File("records.bam"));
    ASSERT_EQ(readBack.size(), records.size());
    // The stored bases align as AA ACC - CG T. The record is on the reverse strand, so the native
    // view is the reverse complement, with the deletion kept as a gap: ACG-GGTTT.
    EXPECT_EQ(readBack[1].Sequence(Orientation::NATIVE, true, false), "ACG-GGTTT");
    EXPECT_EQ(readBack[1].ReferenceStart(), 200);
    EXPECT_EQ(readBack[1].ReferenceEnd(), 206);
    // The third and seventh of the ten values belong to the pulses g and t, which have no base, so
    // 3 and 7 are left out. 1.25 comes back as 1.2 because the stored form keeps one decimal.
    EXPECT_EQ(readBack[0].Pkmean(Orientation::NATIVE, false, false, PulseBehavior::BASECALLS_ONLY),
              (std::vector<float>{1.2F, 2, 4, 5, 6, 8, 9, 10}));
}

TEST(BamRecordFile, ClippedRecordsAreValidForHtslibAndPysam)
{
    const BamHeader header = Zelvor::Test::HeaderWithReadGroup("SUBREAD");
    auto records = Fixtures(header);
    // Query 102 to 106 keeps the bases GTTG. Of the pulses ACgGTTtGCA, the t between kept bases
    // stays and the g before the first one goes, which gives GTTtG.
    records[0].ClipToQuery(102, 106);
    // Position 200 and the bases from 205 on are cut, and the soft clip and the insertion go with
    // them. Left are 201 and 202, the deleted 203, and 204: 2=1D1=, with bases CCC, or GGG in
    // native orientation.
    records[1].ClipToReference(201, 205);
    records[2].ClipToQuery(6, 10);
    ASSERT_EQ(records[1].Impl().CigarData().ToStdString(), "2=1D1=");

    const Zelvor::Test::TempDir dir;
    const std::string path = dir.File("clipped.bam");
    const auto readBack = ExpectReadBackAsBuilt(header, records, path);
    ASSERT_EQ(readBack.size(), records.size());
    EXPECT_EQ(readBack[0].PulseCall(Orientation::NATIVE, false, false, PulseBehavior::ALL), "GTTtG");
    EXPECT_EQ(readBack[1].ReferenceStart(), 201);
    EXPECT_EQ(readBack[1].Sequence(Orientation::NATIVE, false, false), "GGG");

    // SAM text parsing checks that each CIGAR agrees with its bases.
    const auto sam = Zelvor::Test::RunCommand(SAMTOOLS_EXECUTABLE, {"view", "-h", path});
    ASSERT_EQ(sam.exitStatus, 0) << sam.err;
    // The text printed above goes in as standard input. It carries its header because of -h,
    // without which the reference names could not be resolved. The count of 3 shows that no record
    // was lost in parsing.
    const auto reparsed = Zelvor::Test::RunCommand(SAMTOOLS_EXECUTABLE, {"view", "-c", "-"}, {}, sam.out);
    EXPECT_EQ(reparsed.exitStatus, 0) << reparsed.err;
    EXPECT_EQ(reparsed.out, "3\n") << reparsed.err;
}
