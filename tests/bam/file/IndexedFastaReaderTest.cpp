// Indexed FASTA access over a small FASTA file indexed by samtools.

#include <gtest/gtest.h>

#include <filesystem>

#include "bam/file/IndexedFastaReader.h"
#include "bam/record/BamRecord.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

using namespace Zelvor::BAM;
using Zelvor::Test::ErrorOf;
using Zelvor::Test::RunCommand;
using Zelvor::Test::TempDir;
using Zelvor::Test::WriteFile;

namespace {

// chr1 in lines of 4 bases, chr2 soft-masked in lower case.
class IndexedFasta : public ::testing::Test
{
protected:
    // Writes chr1 with 14 bases and chr2 with 12, then lets samtools create the .fai index beside
    // the file. A failed assertion here keeps the test body from running.
    void SetUp() override
    {
        WriteFile(fasta_, ">chr1 first\nACGT\nACGG\nTTCA\nAC\n>chr2\nacgtNNGGCCtt\n");
        const auto result = RunCommand(SAMTOOLS_EXECUTABLE, {"faidx", fasta_});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        ASSERT_TRUE(std::filesystem::exists(fasta_ + ".fai"));
    }

    // Builds a mapped record whose reference id is an index into the header: 0 is chr1, 1 is chr2.
    // The read is all A, since only its length and placement matter to these tests.
    BamRecord Mapped(const int32_t referenceId, const int32_t pos, const std::string& cigar,
                     const bool reverse)
    {
        BamHeader header;
        header.AddSequence(SequenceInfo{"chr1", "14"}).AddSequence(SequenceInfo{"chr2", "12"});
        BamRecord record{header};
        // The read length is the sum of the operations that consume query bases: 2S3=1I2= gives
        // 2+3+1+2 = 8, while hard clips, deletions and padding add nothing.
        size_t bases = 0;
        for (const auto& op : Cigar{cigar})
            if (ConsumesQuery(op.Type())) bases += op.Length();
        record.Impl().SetSequenceAndQualities(std::string(bases, 'A'));
        record.Map(referenceId, pos, reverse ? Strand::REVERSE : Strand::FORWARD, Cigar{cigar}, 60);
        return record;
    }

    // Must stay declared before fasta_, whose initializer calls it; members are initialized in
    // declaration order.
    TempDir dir_;
    std::string fasta_ = dir_.File("ref.fa");
};

}  // namespace

TEST_F(IndexedFasta, NamesLengthsAndSubsequences)
{
    const IndexedFastaReader reader{fasta_};
    EXPECT_EQ(reader.NumSequences(), 2);
    EXPECT_EQ(reader.Names(), (std::vector<std::string>{"chr1", "chr2"}));
    EXPECT_EQ(reader.Name(1), "chr2");
    EXPECT_EQ(ErrorOf([&] { reader.Name(2); }), "FASTA index out of range");
    EXPECT_TRUE(reader.HasSequence("chr1"));
    // The sequence name ends at the first space of the header line; the rest is description.
    EXPECT_FALSE(reader.HasSequence("chr1 first"));
    EXPECT_EQ(reader.SequenceLength("chr1"), 14);
    EXPECT_EQ(ErrorOf([&] { reader.SequenceLength("chr9"); }), "could not determine FASTA sequence length");

    EXPECT_EQ(reader.Subsequence("chr1", 0, 10), "ACGTACGGTT");
    // The range crosses the line breaks of the file, which must not appear in the result.
    EXPECT_EQ(reader.Subsequence("chr1", 3, 14), "TACGGTTCAAC");
    EXPECT_EQ(reader.Subsequence("chr1", 5, 5), "");
    // Reversed bounds inside the sequence give an empty string, as equal ones do.
    EXPECT_EQ(reader.Subsequence("chr1", 5, 3), "");
    EXPECT_EQ(reader.Subsequence("chr2", 12, 12), "");
    EXPECT_EQ(reader.Subsequence(GenomicInterval{"chr2:2-8"}), "gtNNGG");
    // A region string follows the samtools convention, one-based with both ends included, so 2-5
    // yields four bases, CGTA. A GenomicInterval built from the same text is zero-based and
    // half-open and would cover only GTA.
    EXPECT_EQ(reader.Subsequence("chr1:2-5"), "CGTA");
    EXPECT_EQ(ErrorOf([&] { reader.Subsequence("chr9", 0, 4); }), "could not fetch FASTA sequence");
    EXPECT_EQ(ErrorOf([&] { reader.Subsequence("chr9:1-4"); }), "could not fetch FASTA sequence");
}

TEST_F(IndexedFasta, IntervalsOutsideTheSequenceAreErrors)
{
    const IndexedFastaReader reader{fasta_};
    struct Case
    {
        const char* name;
        int begin, end;
    };
    // Bounds are checked before emptiness: 15-15 and 200-100 hold no bases but still fail because
    // they lie beyond the 14 bases of chr1. In 10-13 only the end is too large, by one.
    const Case cases[] = {
        {"chr2", 20, 22}, {"chr2", 10, 13}, {"chr1", -1, 3}, {"chr1", -3, -1}, {"chr1", 200, 100}, {"chr1", 15, 15},
    };
    for (const auto& c : cases) {
        const std::string expected = "FASTA interval [" + std::to_string(c.begin) + ", " + std::to_string(c.end) +
                                     ") lies outside sequence " + c.name + " of " +
                                     (std::string{c.name} == "chr1" ? "14" : "12") + " bases";
        EXPECT_EQ(ErrorOf([&] { reader.Subsequence(c.name, c.begin, c.end); }), expected);
    }
    EXPECT_EQ(ErrorOf([&] { reader.Subsequence(GenomicInterval{"chr2:8-14"}); }),
              "FASTA interval [8, 14) lies outside sequence chr2 of 12 bases");

    // A record placed past the end of its reference names the interval
    // rather than failing inside the gapping.
    const BamRecord record = Mapped(1, 10, "1S4=", false);
    EXPECT_EQ(ErrorOf([&] { reader.ReferenceSubsequence(record, Orientation::GENOMIC, true, false); }),
              "FASTA interval [10, 14) lies outside sequence chr2 of 12 bases");
}

TEST_F(IndexedFasta, OpeningCopyingAndClosing)
{
    const std::string missing = dir_.File("missing.fa");
    EXPECT_EQ(ErrorOf([&] { IndexedFastaReader{missing}; }), "Cannot open file " + missing);

    IndexedFastaReader reader{fasta_};
    const IndexedFastaReader copy{reader};
    reader.Close();
    EXPECT_EQ(copy.Subsequence("chr1", 0, 4), "ACGT") << "a copy has a handle of its own";
    EXPECT_EQ(ErrorOf([&] { reader.NumSequences(); }), "no FASTA file is open");
    EXPECT_EQ(ErrorOf([&] { reader.Subsequence("chr1", 0, 4); }), "no FASTA file is open");

    // Open reports a missing file by returning false, whereas the constructor throws.
    EXPECT_FALSE(reader.Open(missing));
    // Assigning from an open reader makes the closed one usable again.
    reader = copy;
    EXPECT_EQ(reader.NumSequences(), 2);

    // A failed open, also through assignment, leaves the reader as it was.
    IndexedFastaReader other{fasta_};
    other.Close();
    EXPECT_FALSE(reader.Open(missing));
    // The source is closed at this point, yet the target still reads from chr2 afterwards.
    reader = other;
    EXPECT_EQ(reader.Subsequence("chr2", 0, 2), "ac");
}

TEST_F(IndexedFasta, ReferenceUnderARecordGappedAndOriented)
{
    IndexedFastaReader reader{fasta_};
    struct Case
    {
        int32_t referenceId, pos;
        std::string cigar;
        bool reverse;
        Orientation orientation;
        bool gapped, excise;
        std::string expected;
    };
    const auto NATIVE = Orientation::NATIVE;
    const auto GENOMIC = Orientation::GENOMIC;
    // Gapping walks the CIGAR: soft clips and insertions become "-", padding becomes "*", and
    // deleted bases stay because the reference has them. At position 4, 3=1D1P2= therefore gives
    // ACG, G, * and TT, and the hard clips add nothing. Excising drops the soft-clip dashes. For a
    // reverse record, native orientation is the reverse complement with letter case kept, so
    // acgtNN becomes NNacgt. ACGT is its own reverse complement, so the cases at position 1 are
    // the ones that show the turn: CGTA becomes TACG.
    const std::vector<Case> cases = {
        // Reference bases ACGTA under 2S3=1I2=.
        {0, 0, "2S3=1I2=", false, GENOMIC, true, false, "--ACG-TA"},
        {0, 0, "2S3=1I2=", false, GENOMIC, true, true, "ACG-TA"},
        {0, 0, "2S3=1I2=", false, GENOMIC, false, false, "ACGTA"},
        {0, 4, "1H3=1D1P2=1H", false, GENOMIC, true, true, "ACGG*TT"},
        {0, 0, "4=", true, GENOMIC, false, false, "ACGT"},
        {0, 0, "4=", true, NATIVE, false, false, "ACGT"},
        {0, 1, "4=", true, NATIVE, false, false, "TACG"},
        {0, 1, "2=2I2=", true, NATIVE, true, true, "TA--CG"},
        {0, 1, "2=2I2=", false, NATIVE, true, true, "CG--TA"},
        {1, 0, "6=", true, NATIVE, false, false, "NNacgt"},
        {1, 6, "6=", true, NATIVE, false, false, "aaGGCC"},
    };
    for (const auto& c : cases) {
        const BamRecord record = Mapped(c.referenceId, c.pos, c.cigar, c.reverse);
        EXPECT_EQ(reader.ReferenceSubsequence(record, c.orientation, c.gapped, c.excise), c.expected)
            << c.cigar << (c.reverse ? " reverse" : " forward") << (c.orientation == NATIVE ? " native" : "");
    }

    // Gapped and without soft clips, the reference lines up with the read.
    const BamRecord record = Mapped(0, 4, "2S3=1I2=", true);
    // Both lengths are 6 here: 3 matches, 1 insertion and 2 matches, with the 2 soft-clipped bases
    // removed from each side of the comparison.
    EXPECT_EQ(reader.ReferenceSubsequence(record, NATIVE, true, true).size(),
              record.Sequence(NATIVE, true, true).size());

    // The record has a header but was never mapped, so there is no reference to look up.
    BamRecord unmapped{record.Header()};
    EXPECT_EQ(ErrorOf([&] { reader.ReferenceSubsequence(unmapped, NATIVE, true, true); }),
              "unmapped record has no associated reference name");
}
