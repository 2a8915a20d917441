#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "postprimary/labelling/BandedAligner.h"

using namespace Zelvor::SparseAlignment;

namespace {

// Two rows given as text with '-' for gaps.
AlignmentType MakeAlignment(const std::string& row0, const std::string& row1)
{
    AlignmentType align;
    seqan::resize(seqan::rows(align), 2);
    const std::string* texts[] = {&row0, &row1};
    for (unsigned r = 0; r < 2; ++r)
    {
        std::string bases;
        for (char c : *texts[r])
            if (c != '-')
                bases.push_back(c);
        auto& row = seqan::row(align, r);
        seqan::assignSource(row, DnaString(bases));
        for (std::size_t c = 0; c < texts[r]->size(); ++c)
            if ((*texts[r])[c] == '-')
                seqan::insertGap(row, c);
    }
    return align;
}

std::string RowText(const AlignmentRow& row)
{
    std::string text;
    for (auto it = seqan::begin(row); it != seqan::end(row); ++it)
        text.push_back(seqan::isGap(it) ? '-' : seqan::convert<char>(*it));
    return text;
}

const ReferenceSet noReferences;

BandedAligner ControlAligner(const ReferenceSet* references = &noReferences)
{
    return BandedAligner(references, 50, 50, 5, 15, ControlScoring(), '-');
}

std::string Repeat(const std::string& unit, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += unit;
    return text;
}

const std::string clean = "ACGTTGCAAGCTTAGGCTAACGTTAGCCATGACGATCGATTACGGATACCAGTCCGATGGACTTACAGGATC";

}  // namespace

TEST(BandedAligner, GapScoresFollowTheirDirection)
{
    // An extra read base costs 4, a missing read base 5: the banded
    // alignment's score and our own statistics must agree on it.
    const DnaString reference = clean.substr(0, 54);
    const std::string insertion = clean.substr(0, 26) + "C" + clean.substr(26, 28);
    const std::string deletion = clean.substr(0, 26) + clean.substr(27, 27);
    struct Case
    {
        std::string read;
        int64_t score;
        unsigned insertions;
        unsigned deletions;
    };
    const std::vector<Case> cases = {
        {insertion, 54 * 5 - 4, 1, 0},
        {deletion, 53 * 5 - 5, 0, 1},
    };
    for (const auto& c : cases)
    {
        const DnaString read(c.read);
        AlignmentType align;
        seqan::resize(seqan::rows(align), 2);
        seqan::assignSource(seqan::row(align, 0), read);
        seqan::assignSource(seqan::row(align, 1), reference);
        SeedChain chain;
        seqan::appendValue(chain, SeedType(0, 0, 20));
        seqan::appendValue(chain, SeedType(seqan::length(read) - 20, seqan::length(reference) - 20, 20));
        const int64_t score = seqan::bandedChainAlignment(align, chain, ControlScoring(), AlignConfigType(), 15);
        EXPECT_EQ(score, c.score) << c.read;

        const auto stats = ComputeAlignmentStats(seqan::row(align, 0), seqan::row(align, 1), ControlScoring());
        EXPECT_EQ(stats.alignmentScore, c.score);
        EXPECT_EQ(stats.numInsertions, c.insertions);
        EXPECT_EQ(stats.numDeletions, c.deletions);
    }
}

TEST(ComputeAlignmentStats, CountsColumnsOfTheClippedRows)
{
    // columns: M M x I I M D M  (x mismatch, I gap in reference row, D gap in read row)
    auto align = MakeAlignment("ACGTTG-A", "ACT--GCA");
    auto stats = ComputeAlignmentStats(seqan::row(align, 0), seqan::row(align, 1), ControlScoring());
    EXPECT_EQ(stats.numMatches, 4u);
    EXPECT_EQ(stats.numMismatches, 1u);
    EXPECT_EQ(stats.numInsertions, 2u);
    EXPECT_EQ(stats.numDeletions, 1u);
    EXPECT_EQ(stats.numGapOpens, 2u);
    EXPECT_EQ(stats.numGapExtensions, 1u);
    EXPECT_EQ(stats.alignmentLength, 8u);
    EXPECT_FLOAT_EQ(stats.alignmentIdentity, 50.0f);
    EXPECT_EQ(stats.alignmentScore, 4 * 5 - 6 - 4 - 4 - 5);

    // Only the clipped columns count.
    for (unsigned r = 0; r < 2; ++r)
    {
        seqan::setClippedEndPosition(seqan::row(align, r), 3);
    }
    stats = ComputeAlignmentStats(seqan::row(align, 0), seqan::row(align, 1), ControlScoring());
    EXPECT_EQ(stats.alignmentLength, 3u);
    EXPECT_EQ(stats.numMatches, 2u);
    EXPECT_EQ(stats.numInsertions, 0u);

    const auto empty = MakeAlignment("", "");
    stats = ComputeAlignmentStats(seqan::row(empty, 0), seqan::row(empty, 1), ControlScoring());
    EXPECT_EQ(stats.alignmentIdentity, 0.0f);
}

TEST(BandedAligner, WindowAroundTheChain)
{
    const auto aligner = ControlAligner();
    struct Case
    {
        uint64_t firstH, firstV;
        uint64_t startH, startV;
        bool shifted;
        uint64_t band;
    };
    const std::vector<Case> cases = {
        {30, 200, 0, 170, true, 10},
        {100, 500, 50, 450, true, 15},
        {60, 500, 10, 450, true, 10},
        {61, 500, 11, 450, true, 15},
        {0, 0, 0, 0, false, 15},
        {40, 40, 0, 0, false, 15},
    };
    for (const auto& c : cases)
    {
        const SeedType first(c.firstH, c.firstV, 11);
        const SeedType last(c.firstH + 300, c.firstV + 300, 11);
        const auto window = aligner.Window(10000, 100000, first, last);
        EXPECT_EQ(window.startH, c.startH) << c.firstH << "," << c.firstV;
        EXPECT_EQ(window.startV, c.startV) << c.firstH << "," << c.firstV;
        EXPECT_EQ(window.shiftChain, c.shifted) << c.firstH << "," << c.firstV;
        EXPECT_EQ(window.bandExtension, c.band) << c.firstH << "," << c.firstV;
        EXPECT_EQ(window.endH, c.firstH + 311 + 50);
        EXPECT_EQ(window.endV, c.firstV + 311 + 50);
    }
    // The right flank is cut by whichever sequence ends first.
    const auto window = aligner.Window(350, 1000, SeedType(10, 10, 11), SeedType(320, 320, 11));
    EXPECT_EQ(window.endH, 350u);
    EXPECT_EQ(window.endV, 350u);
}

TEST(BandedAligner, SolidMatchRunSearches)
{
    const auto aligner = ControlAligner();
    struct Case
    {
        std::string row0;
        std::string row1;
        int32_t start;
        int32_t left;
        int32_t right;
    };
    const std::vector<Case> cases = {
        // A run of five at columns 3..7.
        {"AAAACGTAAAA", "CCCACGTACCC", 0, 3, 8},
        // Four matches, a gap column, four matches: no run.
        {"ACGT-ACGT", "ACGTTACGT", 0, -1, -1},
        // Two runs; start limits each search.
        {"ACGTACCCCCACGTA", "ACGTAGGGGGACGTA", 0, 0, 15},
        {"ACGTACCCCCACGTA", "ACGTAGGGGGACGTA", 1, 10, -1},
        {"ACGTACCCCCACGTA", "ACGTAGGGGGACGTA", 9, 10, 5},
        // Start beyond the last column.
        {"ACGTA", "ACGTA", 5, -1, 5},
    };
    for (const auto& c : cases)
    {
        const auto align = MakeAlignment(c.row0, c.row1);
        const auto& row0 = seqan::row(align, 0);
        const auto& row1 = seqan::row(align, 1);
        EXPECT_EQ(aligner.FindLeftSideMinMatch(row0, row1, c.start), c.left) << c.row0 << " " << c.start;
        EXPECT_EQ(aligner.FindRightSideMinMatch(row0, row1, c.start), c.right) << c.row0 << " " << c.start;
    }
}

TEST(BandedAligner, ClipsNoisyEndsBackToSolidMatches)
{
    // Row 1 mismatches every other base on the first and last 20 columns.
    const std::string middle = clean.substr(0, 60);
    const std::string noisy0 = Repeat("AC", 10);
    const std::string noisy1 = Repeat("AG", 10);
    const std::string row0 = "TTTTT" + noisy0 + middle + noisy0 + "TTTTT";
    const std::string row1 = "TTTTT" + noisy1 + middle + noisy1 + "TTTTT";
    AlignmentResult result{MakeAlignment(row0, row1), {}};
    ControlAligner().ClipAlignment(&result);

    // The solid runs at the very ends start the clip, the trimming then
    // drops them with their noisy neighbours (on the right the noise starts
    // with a matching A, which stays).
    EXPECT_EQ(RowText(seqan::row(result.first, 0)), middle + "A");
    EXPECT_EQ(RowText(seqan::row(result.first, 1)), middle + "A");
    EXPECT_EQ(seqan::beginPosition(seqan::row(result.first, 0)), 25u);
    EXPECT_EQ(seqan::endPosition(seqan::row(result.first, 0)), 86u);
    EXPECT_FLOAT_EQ(result.second.alignmentIdentity, 100.0f);
    EXPECT_EQ(result.second.alignmentLength, 61u);
}

TEST(BandedAligner, ClippingKeepsShortOrRunlessAlignments)
{
    const auto aligner = ControlAligner();
    {
        // No run of five: unclipped, with the statistics of every column.
        const std::string row0 = Repeat("ACGTA", 12);
        const std::string row1 = Repeat("ACGTT", 12);
        AlignmentResult result{MakeAlignment(row0, row1), {}};
        aligner.ClipAlignment(&result);
        EXPECT_EQ(RowText(seqan::row(result.first, 0)), row0);
        EXPECT_EQ(result.second.alignmentLength, 60u);
        EXPECT_FLOAT_EQ(result.second.alignmentIdentity, 80.0f);
    }
    {
        // A clipped span of at most 50 read bases is not trimmed further,
        // however noisy its inside.
        const std::string row0 = "GGGGG" + Repeat("AC", 20) + "GGGGG";
        const std::string row1 = "GGGGG" + Repeat("AG", 20) + "GGGGG";
        AlignmentResult result{MakeAlignment("T" + row0 + "T", "C" + row1 + "C"), {}};
        aligner.ClipAlignment(&result);
        EXPECT_EQ(RowText(seqan::row(result.first, 0)), row0);
        EXPECT_EQ(result.second.alignmentLength, 50u);
        EXPECT_FLOAT_EQ(result.second.alignmentIdentity, 60.0f);
    }
}

TEST(BandedAligner, TrimmingNeedsMoreThanThreeIdentityPoints)
{
    // Dropping the first run and the single mismatch after it raises the
    // identity by about two points: not enough, so the clip stays.
    const std::string body = clean.substr(0, 60);
    const std::string row0 = "TTTTTA" + body;
    const std::string row1 = "TTTTTC" + body;
    AlignmentResult result{MakeAlignment(row0, row1), {}};
    ControlAligner().ClipAlignment(&result);
    EXPECT_EQ(RowText(seqan::row(result.first, 0)), row0);
    EXPECT_EQ(result.second.numMismatches, 1u);
}

TEST(BandedAligner, AlignHitWritesTheAlignedRegion)
{
    // The read is reference bases 300..700 with a substitution and an
    // insertion; the chain covers most of it.
    std::string referenceText;
    uint32_t state = 12345;
    for (int i = 0; i < 1200; ++i)
    {
        state = state * 1103515245u + 12345u;
        referenceText.push_back("ACGT"[(state >> 16) & 3]);
    }
    ReferenceSet references;
    seqan::appendValue(references, DnaString(referenceText));
    std::string read = referenceText.substr(300, 400);
    read[150] = read[150] == 'A' ? 'C' : 'A';
    read.insert(250, "G");

    SeedChain chain;
    seqan::appendValue(chain, SeedType(10, 310, 50));
    seqan::appendValue(chain, SeedType(100, 400, 40));
    seqan::appendValue(chain, SeedType(260, 559, 100));
    const auto aligner = ControlAligner(&references);
    SeedType seed;
    const auto result = aligner.AlignHit(&seed, DnaString(read), ChainHit{0, chain});

    EXPECT_EQ(seqan::beginPositionH(seed), 0u);
    EXPECT_EQ(seqan::endPositionH(seed), 401u);
    EXPECT_EQ(seqan::beginPositionV(seed), 300u);
    EXPECT_EQ(seqan::endPositionV(seed), 700u);
    EXPECT_EQ(result.second.numMismatches, 1u);
    EXPECT_EQ(result.second.numInsertions, 1u);
    EXPECT_EQ(result.second.numDeletions, 0u);
    EXPECT_EQ(result.second.numMatches, 399u);
}
