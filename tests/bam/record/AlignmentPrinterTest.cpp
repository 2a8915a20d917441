/*
 * Compares the text printed for an alignment with blocks spelled out by hand. The fixture writes a
 * small reference and has samtools index it, Record builds a mapped read from genomic bases, and
 * Print opens the reference anew and returns the text. The expected lines combine slices of the
 * same reference string with terminal colour codes, so a change in padding, highlighting or block
 * length shows up as a text difference.
 */
#include <gtest/gtest.h>

#include "bam/record/AlignmentPrinter.h"
#include "bam/record/SequenceUtils.h"
#include "tests/bam/record/ErrorText.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

using namespace Zelvor::BAM;
using Zelvor::Test::ErrorText;

namespace {

// Terminal escape codes: bold and red to switch on, then a reset and the default colours to switch
// off.
const std::string ON = "\x1b[1m\x1b[31m";
const std::string OFF = "\x1b[0m\x1b[39;49m";
const std::string chr1 = "ACGTACGGTCATTGCAAGCTTGACCGATCGGATCCATGCAAGTCTGACTTGCAGTCAGTA";

std::string Hi(const std::string& text)
{
    return ON + text + OFF;
}

// A reference chr1 of 60 bases in lines of 20, indexed by samtools.
class AlignmentPrinterTest : public ::testing::Test
{
protected:
    // The index has to exist before a test opens the reference, so a failing samtools call ends
    // the test here and shows its error output.
    void SetUp() override
    {
        Zelvor::Test::WriteFile(fasta_, ">chr1\n" + chr1.substr(0, 20) + "\n" + chr1.substr(20, 20) + "\n" +
                                            chr1.substr(40) + "\n");
        const auto result = Zelvor::Test::RunCommand(SAMTOOLS_EXECUTABLE, {"faidx", fasta_});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
    }

    // A record m1/7/qs_qe mapped at pos whose genomic bases are 'bases'.
    static BamRecord Record(const int32_t pos, const std::string& cigar, const std::string& bases,
                            const int32_t qs = 0, const bool reverse = false)
    {
        BamHeader header;
        header.AddReadGroup(ReadGroupInfo{}.Id("1f").MovieName("m1").ReadType("SUBREAD"));
        header.AddSequence(SequenceInfo{"chr1", "60"});
        BamRecord record{header};
        // Map expects bases in the order they were read and turns them for the reverse strand.
        // Turning them here first means the stored bases end up equal to the genomic ones passed
        // in.
        std::string native = bases;
        if (reverse) ReverseComplement(native);
        record.Impl().SetSequenceAndQualities(native);
        record.ReadGroupId("1f").HoleNumber(7).QueryStart(qs).QueryEnd(qs +
                                                                       static_cast<int32_t>(bases.size()));
        record.Map(0, pos, reverse ? Strand::REVERSE : Strand::FORWARD, Cigar{cigar}, 60);
        return record;
    }

    std::string Print(const BamRecord& record, const Orientation orientation = Orientation::GENOMIC)
    {
        AlignmentPrinter printer{IndexedFastaReader{fasta_}};
        return printer.Print(record, orientation);
    }

    Zelvor::Test::TempDir dir_;
    // Must stay declared after dir_, since members are initialised in declaration order and this
    // path is made from the directory.
    std::string fasta_ = dir_.File("ref.fa");
};

}  // namespace

TEST_F(AlignmentPrinterTest, PrintsHeaderAndBlockWithEveryTenthPositionHighlighted)
{
    const std::string bases = chr1.substr(8, 12);
    // Positions count from zero and the end is exclusive. The block starts at 8, so its third
    // column is position 10 and carries the highlight.
    const std::string expected =
        "Read        : m1/7/0_12\n"
        "Reference   : chr1\n"
        "\n"
        "Read-length : 12\n"
        "Concordance : 1\n"
        "\n"
        "8 : " +
        bases + " : 20\n" + "    ||" + Hi("|") + "|||||||||\n" + "0 : " + bases + " : 12\n\n";
    EXPECT_EQ(Print(Record(8, "12=", bases)), expected);
}

TEST_F(AlignmentPrinterTest, MismatchesDeletionsAndInsertions)
{
    // Over chr1[1, 9) = CGTACGGT: C G, mismatch T->A, A, deleted C, G G, inserted T, T.
    const std::string text = Print(Record(1, "2=1X1=1D2=1I1=", "CGAAGGTT"));
    // The 6 matches are divided by all 9 columns, gaps and the mismatch included, which gives
    // 0.667. Gaps do not advance a position, so each line counts only 8 bases across the 9
    // columns.
    const std::string block =
        "1 : CGTACGG-T : 9\n"
        "    ||.| || |\n"
        "0 : CG" +
        Hi("A") + "A-GGTT : 8\n\n";
    EXPECT_NE(text.find("Read-length : 8\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Concordance : 0.667\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(block)) << text;
}

TEST_F(AlignmentPrinterTest, PositionsArePaddedToTheWiderNumber)
{
    const std::string bases = chr1.substr(9, 4);
    const std::string text = Print(Record(9, "4=", bases, 100));
    // The read starts at 100 and the reference at 9, so the reference numbers are padded to three
    // digits on both sides and the bar line is indented by the same width.
    const std::string block =
        "  9 : " + bases + " :  13\n" + "      |" + Hi("|") + "||\n" + "100 : " + bases + " : 104\n\n";
    EXPECT_TRUE(text.ends_with(block)) << text;
}

TEST_F(AlignmentPrinterTest, FortyColumnsMakeOneBlock)
{
    struct Case
    {
        size_t columns;
        std::string lastBlock;
    };
    // With 41 columns the last one falls into a block of its own that starts at position 40.
    const std::vector<Case> cases = {
        {40, "0 : " + chr1.substr(0, 40) + " : 40\n"},
        {41, "40 : " + chr1.substr(40, 1) + " : 41\n"},
    };
    for (const auto& c : cases) {
        const std::string text = Print(Record(0, std::to_string(c.columns) + "=", chr1.substr(0, c.columns)));
        // The text ends with an empty line of its own. Searching from three characters before the
        // end skips it and finds the empty line in front of the last block.
        const auto last = text.rfind("\n\n", text.size() - 3);
        ASSERT_NE(last, std::string::npos);
        EXPECT_TRUE(text.substr(last + 2).starts_with(c.lastBlock)) << text;
        EXPECT_EQ(text.find("\n41 : "), std::string::npos);
    }
}

TEST_F(AlignmentPrinterTest, ConcordanceAndOrientation)
{
    std::string oneOff = chr1.substr(20, 20);
    // Picks a base that surely differs from the reference, so the 1X in the CIGAR is true and 19
    // of 20 columns match.
    oneOff[5] = oneOff[5] == 'A' ? 'C' : 'A';
    struct Case
    {
        std::string what;
        BamRecord record;
        Orientation orientation;
        std::string concordance;
    };
    const std::vector<Case> cases = {
        {"all matching", Record(20, "20=", chr1.substr(20, 20)), Orientation::GENOMIC, "1"},
        {"19 of 20", Record(20, "5=1X14=", oneOff), Orientation::GENOMIC, "0.95"},
        {"reverse, native", Record(20, "20=", chr1.substr(20, 20), 0, true), Orientation::NATIVE, "1"},
    };
    for (const auto& c : cases) {
        const std::string text = Print(c.record, c.orientation);
        EXPECT_NE(text.find("Concordance : " + c.concordance + "\n"), std::string::npos) << c.what << "\n"
                                                                                         << text;
    }

    // Native orientation turns both lines; positions still count up from the start.
    std::string turned = chr1.substr(20, 20);
    ReverseComplement(turned);
    const std::string text = Print(cases[2].record, Orientation::NATIVE);
    // The leftmost base is now the one at genomic position 39, yet the line is still labelled 20
    // to 40.
    EXPECT_NE(text.find("20 : " + turned + " : 40\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" 0 : " + turned + " : 20\n"), std::string::npos) << text;
}

TEST_F(AlignmentPrinterTest, FailsWhenTheAlignmentLeavesTheReference)
{
    // The alignment runs past the end of the 60-base reference.
    const BamRecord record = Record(55, "10=", "ACGTACGTAC");
    EXPECT_EQ(ErrorText([&] { Print(record); }), "FASTA interval [55, 65) lies outside sequence chr1 of 60 bases");

    // Only the header is copied, so this record has no mapping and no reference name to look up.
    BamRecord unmapped{record.Header()};
    EXPECT_EQ(ErrorText([&] { Print(unmapped); }), "unmapped record has no associated reference name");
}
