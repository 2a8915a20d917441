/*
 * Takes one rich header back and forth between the BamHeader class and htslib's own header
 * structure, and checks that no line is lost or changed on the way. The fixture is rendered to SAM
 * text, which is then read by htslib directly, by the samtools program, and through
 * BamHeaderMemory in both directions. The remaining tests cover the edges: a null pointer, a blank
 * raw header, text without an @HD line, and a header that htslib refuses.
 */
#include <gtest/gtest.h>

#include <htslib/hts.h>
#include <htslib/sam.h>

#include <memory>
#include <stdexcept>

#include "bam/header/BamHeaderMemory.h"
#include "bam/record/StringUtilities.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

using namespace Zelvor::BAM;

namespace {

// A header with every kind of line and the fields that are easiest to get
// wrong: barcoded read groups, a full DS, custom tags and comment tabs.
BamHeader FullHeader()
{
    BamHeader header;
    header.Version("1.6").SortOrder("coordinate").ZelvorBamVersion("3.0.7");
    header.AddSequence(SequenceInfo{"chr1", "1000"}.Checksum("0123456789abcdef0123456789abcdef"));
    header.AddSequence(SequenceInfo{"chr2", "2147483647"}.Species("synthetic").CustomTags({{"xy", "1"}}));
    // The barcode pair becomes part of the ID: base "ac1b9a78" with {1, 2} gives "ac1b9a78/1--2",
    // the key the tests below look up.
    ReadGroupInfo subreads{"ac1b9a78", {1, 2}};
    subreads.ReadType("SUBREAD")
        .MovieName("mv0042_t01")
        .IpdCodec(FrameCodec::V1)
        .PulseWidthCodec(FrameCodec::V1)
        .BindingKit("ZB-1460")
        .SequencingKit("ZS-2590")
        .BasecallerVersion("5.0.1")
        .FrameRateHz("80.000")
        .HasBarcodeData(true)
        .BarcodeFile("/bc/set.fasta")
        .BarcodeHash("f00d")
        .BarcodeCount(96)
        .BarcodeMode(BarcodeModeType::SYMMETRIC)
        .BarcodeQuality(BarcodeQualityType::SCORE)
        .CustomTags({{"zz", "custom"}});
    header.AddReadGroup(subreads);
    ReadGroupInfo scraps;
    scraps.Id("e7264822").ReadType("SCRAP").Sample("s1").PlatformModel(PlatformModelType::OSTRELII);
    header.AddReadGroup(scraps);
    header.AddProgram(
        ProgramInfo{"morvane"}.Name("morvane").Version("7.1.0").CommandLine("morvane -o out a b"));
    header.AddProgram(ProgramInfo{"basecaller"}.Name("bc").Version("5.0.1"));
    // The comment is added as text and the whole is parsed again, so the fixture has already
    // passed through the text parser once.
    return BamHeader{header.ToSam() + "@CO\ta comment\twith a tab\n"};
}

// Yields a null pointer when htslib cannot parse the text. The deleter frees the raw header along
// with its last owner.
std::shared_ptr<sam_hdr_t> ParseWithHtslib(const std::string& text)
{
    return std::shared_ptr<sam_hdr_t>{sam_hdr_parse(text.size(), text.c_str()), HtslibHeaderDeleter{}};
}

}  // namespace

TEST(BamHeaderMemory, HtslibReadsBackTheSameLines)
{
    const auto text = FullHeader().ToSam();
    const auto raw = ParseWithHtslib(text);
    ASSERT_TRUE(raw);
    EXPECT_EQ(Split(sam_hdr_str(raw.get()), '\n'), Split(text, '\n'));
    EXPECT_EQ(sam_hdr_count_lines(raw.get(), "RG"), 2);
    EXPECT_EQ(sam_hdr_count_lines(raw.get(), "PG"), 2);

    // One buffer serves both lookups: htslib overwrites it each time, and it is freed once, after
    // the last comparison.
    kstring_t value = KS_INITIALIZE;
    ASSERT_EQ(sam_hdr_find_tag_id(raw.get(), "RG", "ID", "ac1b9a78/1--2", "BC", &value), 0);
    EXPECT_STREQ(value.s, "1--2");
    ASSERT_EQ(sam_hdr_find_tag_hd(raw.get(), "zv", &value), 0);
    EXPECT_STREQ(value.s, "3.0.7");
    ks_free(&value);
}

TEST(BamHeaderMemory, SamtoolsReadsBackTheSameLines)
{
    const Zelvor::Test::TempDir dir;
    const auto text = FullHeader().ToSam();
    Zelvor::Test::WriteFile(dir.File("header.sam"), text);
    // Without --no-PG samtools would add a @PG line for its own run, and the output could not
    // equal the input.
    const auto result =
        Zelvor::Test::RunCommand(SAMTOOLS_EXECUTABLE, {"view", "--no-PG", "-H", dir.File("header.sam")});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, text);
}

TEST(BamHeaderMemory, ConvertsThereAndBack)
{
    const auto header = FullHeader();
    const auto raw = BamHeaderMemory::MakeRawHeader(header);
    ASSERT_TRUE(raw);
    ASSERT_EQ(sam_hdr_nref(raw.get()), 2);
    EXPECT_STREQ(sam_hdr_tid2name(raw.get(), 0), "chr1");
    EXPECT_EQ(sam_hdr_tid2len(raw.get(), 0), 1000);
    EXPECT_STREQ(sam_hdr_tid2name(raw.get(), 1), "chr2");
    // The largest signed 32-bit length must come back whole.
    EXPECT_EQ(sam_hdr_tid2len(raw.get(), 1), 2147483647);

    const auto back = BamHeaderMemory::FromRawData(raw.get());
    EXPECT_EQ(back.ToSam(), header.ToSam());
    EXPECT_EQ(back.ReadGroup("ac1b9a78/1--2"), header.ReadGroup("ac1b9a78/1--2"));
}

TEST(BamHeaderMemory, EmptyAndMissingRawHeaders)
{
    try {
        BamHeaderMemory::FromRawData(nullptr);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "invalid BAM header");
    }
    // A raw header with no lines is valid, unlike a null one, and equals a default BamHeader.
    const std::shared_ptr<sam_hdr_t> blank{sam_hdr_init(), HtslibHeaderDeleter{}};
    EXPECT_EQ(BamHeaderMemory::FromRawData(blank.get()).ToSam(), BamHeader{}.ToSam());

    const auto noHd = ParseWithHtslib("@SQ\tSN:c\tLN:5\n");
    const auto header = BamHeaderMemory::FromRawData(noHd.get());
    EXPECT_EQ(header.Version(), "");
    EXPECT_EQ(header.SequenceNames(), std::vector<std::string>{"c"});
}

TEST(BamHeaderMemory, RefusesTextHtslibCannotTake)
{
    // htslib needs a length for every reference
    BamHeader header;
    header.AddSequence(SequenceInfo{"c", ""});
    // hts_verbose is global to the process: it is silenced for the expected parse error and then
    // put back for the tests that follow.
    const int verbosity = hts_verbose;
    hts_verbose = 0;
    EXPECT_THROW(BamHeaderMemory::MakeRawHeader(header), std::runtime_error);
    hts_verbose = verbosity;
}
