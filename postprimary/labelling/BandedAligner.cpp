/*
 * Aligns a read to a control reference along a chain of seeds, then cuts the alignment back to
 * ends that rest on runs of matching columns. AlignHit drives the work: Window picks the stretch
 * of both sequences, SeqAn's banded chain alignment fills two rows, and ClipAlignment trims them
 * before the seed's positions are read off. Clipping works on text copies of the rows, so column
 * numbers count from the clipped begin and are turned back into row positions at the end. The
 * statistics are recounted from those columns, not taken from the aligner's score.
 */
#include "postprimary/labelling/BandedAligner.h"

#include <algorithm>
#include <vector>

#include <seqan/seeds.h>

namespace Zelvor::SparseAlignment {

namespace {

// The clipped columns of a row as text, gaps shown as `gapChar`.
std::string ColumnText(const AlignmentRow& row, char gapChar)
{
    std::string text;
    text.reserve(seqan::length(row));
    for (auto it = seqan::begin(row); it != seqan::end(row); ++it)
        text.push_back(seqan::isGap(it) ? gapChar : seqan::convert<char>(*it));
    return text;
}

// Walks the columns from begin up to but not including end and recounts everything from the
// characters. Both texts must mark gaps with the same gapChar and reach at least to end. For
// example, eight matches, one mismatch and one deleted base under ControlScoring give 40 - 6 - 5 =
// 29 and an identity of 80.
seqan::AlignmentStats StatsOfColumns(const std::string& row0, const std::string& row1, std::size_t begin,
                                     std::size_t end, char gapChar, const ScoringType& scoring)
{
    seqan::AlignmentStats stats;
    // Each row remembers whether its previous column was a gap, so the first column of a gap
    // counts as an open and the following ones as extensions. A gap cut by begin counts as opened
    // there.
    bool gapOpen0 = false;
    bool gapOpen1 = false;
    int64_t total = 0;
    for (std::size_t c = begin; c < end; ++c)
    {
        const bool gap0 = row0[c] == gapChar;
        const bool gap1 = row1[c] == gapChar;
        // A gap in the read row skips a reference base: a deletion.
        if (gap0)
        {
            if (gapOpen0)
            {
                ++stats.numGapExtensions;
                total += scoring._gapExtendVertical;
            }
            else
            {
                ++stats.numGapOpens;
                total += scoring._gapOpenVertical;
            }
            ++stats.numDeletions;
        }
        gapOpen0 = gap0;
        // A gap in the reference row is an extra read base: an insertion.
        if (gap1)
        {
            if (gapOpen1)
            {
                ++stats.numGapExtensions;
                total += scoring._gapExtendHorizontal;
            }
            else
            {
                ++stats.numGapOpens;
                total += scoring._gapOpenHorizontal;
            }
            ++stats.numInsertions;
        }
        gapOpen1 = gap1;
        if (!gap0 && !gap1)
        {
            const bool match = row0[c] == row1[c];
            const int64_t value = match ? scoring._match : scoring._mismatch;
            total += value;
            stats.numMatches += match;
            stats.numMismatches += !match;
            stats.numPositiveScores += value > 0;
            stats.numNegativeScores += value <= 0;
        }
    }
    // An open already covers the first gap column, so this sum is the number of gap columns, not
    // of separate gaps.
    stats.numGaps = stats.numGapOpens + stats.numGapExtensions;
    stats.alignmentLength = static_cast<unsigned>(end - begin);
    if (stats.alignmentLength > 0)
    {
        // The length check keeps an empty range from dividing by zero. Similarity counts columns
        // with a score above zero, so it equals identity whenever only matches score positive.
        stats.alignmentSimilarity = 100.0f * static_cast<float>(stats.numPositiveScores) /
                                    static_cast<float>(stats.alignmentLength);
        stats.alignmentIdentity =
            100.0f * static_cast<float>(stats.numMatches) / static_cast<float>(stats.alignmentLength);
    }
    stats.alignmentScore = static_cast<int>(total);
    return stats;
}

// Number of read bases before each column, with one extra entry for the end.
std::vector<int64_t> SourcePositions(const std::string& row0, char gapChar)
{
    // A running count: "AC-GT" gives 0, 1, 2, 2, 3, 4. The difference of two entries is the number
    // of read bases between those columns, here 3 - 1 = 2 for columns 1 to 3.
    std::vector<int64_t> positions(row0.size() + 1, 0);
    for (std::size_t c = 0; c < row0.size(); ++c)
        positions[c + 1] = positions[c] + (row0[c] != gapChar);
    return positions;
}

// begin and end count from base, so base is added back to reach row positions: base 3 with columns
// 2 to 10 clips to 5 and 13. Both rows get the same limits, which keeps their columns paired.
void ClipRows(AlignmentType* align, std::size_t base, std::size_t begin, std::size_t end)
{
    for (unsigned r = 0; r < 2; ++r)
    {
        auto& row = seqan::row(*align, r);
        seqan::setClippedBeginPosition(row, base);
        seqan::setClippedEndPosition(row, base + end);
        seqan::setClippedBeginPosition(row, base + begin);
    }
}

}  // namespace

// Opening costs the same as extending, so gap cost grows evenly with length: three missing bases
// cost -15, three extra ones -12.
ScoringType ControlScoring()
{
    // match, mismatch, horizontal extend/open (insertion), vertical extend/open (deletion)
    return ScoringType(5, -6, -4, -4, -5, -5);
}

seqan::AlignmentStats ComputeAlignmentStats(const AlignmentRow& row0, const AlignmentRow& row1,
                                            const ScoringType& scoring)
{
    const std::string text0 = ColumnText(row0, '-');
    const std::string text1 = ColumnText(row1, '-');
    return StatsOfColumns(text0, text1, 0, std::min(text0.size(), text1.size()), '-', scoring);
}

// Only the pointer to the references is kept, so they must still exist whenever AlignHit runs. A
// matchRun of 0 finds no run at all, because the counter is at least 1 when compared, and
// ClipAlignment then leaves the rows as they are.
BandedAligner::BandedAligner(const ReferenceSet* references, uint64_t flank, uint64_t minClipSpan,
                             uint64_t matchRun, uint64_t bandExtension, const ScoringType& scoring, char gapChar)
    : references_(references)
    , flank_(flank)
    , minClipSpan_(minClipSpan)
    , matchRun_(matchRun)
    , bandExtension_(bandExtension)
    , scoring_(scoring)
    , gapChar_(gapChar)
{
}

// The count starts afresh at start, so matches before it do not help a run. With matchRun_ 4 and
// matches in columns 5 to 8, the fourth is met at column 8 and 5 is returned. A start past the
// last column gives -1, which ClipAlignment relies on when it searches beyond the current left
// end.
int32_t BandedAligner::LeftRun(const std::string& row0, const std::string& row1, int64_t start) const
{
    const auto columns = static_cast<int64_t>(std::min(row0.size(), row1.size()));
    if (start < 0 || start >= columns)
        return -1;
    uint64_t run = 0;
    for (int64_t c = start; c < columns; ++c)
    {
        if (row0[c] != gapChar_ && row0[c] == row1[c])
        {
            if (++run == matchRun_)
                return static_cast<int32_t>(c - static_cast<int64_t>(matchRun_) + 1);
        }
        else
            run = 0;
    }
    return -1;
}

// Scans downwards and returns an exclusive end: with matchRun_ 4 and matches in columns 5 to 8,
// the fourth is met at column 5 and 9 is returned. Columns past the shorter row count as
// mismatches, so a large start is harmless.
int32_t BandedAligner::RightRun(const std::string& row0, const std::string& row1, int64_t start) const
{
    const auto columns = static_cast<int64_t>(std::min(row0.size(), row1.size()));
    const int64_t last = start != 0 ? start : columns - 1;
    if (last < 0)
        return -1;
    uint64_t run = 0;
    for (int64_t c = last; c >= 0; --c)
    {
        if (c < columns && row0[c] != gapChar_ && row0[c] == row1[c])
        {
            if (++run == matchRun_)
                return static_cast<int32_t>(c + static_cast<int64_t>(matchRun_));
        }
        else
            run = 0;
    }
    return -1;
}

int32_t BandedAligner::FindLeftSideMinMatch(const AlignmentRow& row0, const AlignmentRow& row1, int32_t start) const
{
    return LeftRun(ColumnText(row0, gapChar_), ColumnText(row1, gapChar_), start);
}

int32_t BandedAligner::FindRightSideMinMatch(const AlignmentRow& row0, const AlignmentRow& row1, int32_t start) const
{
    return RightRun(ColumnText(row0, gapChar_), ColumnText(row1, gapChar_), start);
}

// First cuts to the outermost runs, then moves one end inwards per round as long as that clearly
// raises identity. Statistics already in the result are overwritten.
void BandedAligner::ClipAlignment(AlignmentResult* alignment) const
{
    auto& align = alignment->first;
    auto& stats = alignment->second;
    const std::size_t base = seqan::clippedBeginPosition(seqan::row(align, 0));
    const std::string text0 = ColumnText(seqan::row(align, 0), gapChar_);
    const std::string text1 = ColumnText(seqan::row(align, 1), gapChar_);
    const auto statsOf = [&](std::size_t begin, std::size_t end) {
        return StatsOfColumns(text0, text1, begin, end, gapChar_, scoring_);
    };

    const int32_t a = LeftRun(text0, text1, 0);
    const int32_t b = RightRun(text0, text1, 0);
    if (a < 0 || b < 0)
    {
        // Without a solid run the rows stay unclipped, and gaps at their ends are counted and
        // charged like inner ones.
        stats = statsOf(0, std::min(text0.size(), text1.size()));
        return;
    }
    // The two searches run from opposite ends, so a run found from the left
    // always starts before the end of the one found from the right.
    stats = statsOf(a, b);
    const auto source = SourcePositions(text0, gapChar_);
    const auto span = [&source](int64_t begin, int64_t end) { return source[end] - source[begin]; };
    const auto minSpan = static_cast<int64_t>(minClipSpan_);
    const auto run = static_cast<int64_t>(matchRun_);
    int64_t left = a;
    int64_t right = b;
    // Spans are counted in read bases, not columns. An alignment of minSpan bases or fewer keeps
    // its outermost runs, and no trim below may leave that few.
    if (span(left, right) > minSpan)
    {
        // Each accepted trim raises identity by more than 3 points and identity cannot pass 100,
        // so the loop ends.
        while (true)
        {
            const int32_t l = LeftRun(text0, text1, left + run);
            const int32_t r = RightRun(text0, text1, right - run);
            // A side whose re-search found no run offers no candidate.
            seqan::AlignmentStats leftTrim;
            if (l >= 0 && l < right && span(l, right) > minSpan)
                leftTrim = statsOf(l, right);
            seqan::AlignmentStats rightTrim;
            if (r >= 0 && r > left && span(left, r) > minSpan)
                rightTrim = statsOf(left, r);

            // A side without a candidate keeps an identity of 0 and cannot win. From 90, a trim
            // must exceed 93 and also beat the other side; if both sides tie, neither is taken and
            // trimming stops.
            const float current = stats.alignmentIdentity;
            if (leftTrim.alignmentIdentity > rightTrim.alignmentIdentity &&
                leftTrim.alignmentIdentity > current + 3.0f)
            {
                stats = leftTrim;
                left = l;
            }
            else if (rightTrim.alignmentIdentity > leftTrim.alignmentIdentity &&
                     rightTrim.alignmentIdentity > current + 3.0f)
            {
                stats = rightTrim;
                right = r;
            }
            else
                break;
        }
    }
    ClipRows(&align, base, static_cast<std::size_t>(left), static_cast<std::size_t>(right));
}

AlignmentWindow BandedAligner::Window(uint64_t readLength, uint64_t referenceLength, const SeedType& first,
                                      const SeedType& last) const
{
    AlignmentWindow window;
    // Taking the smaller of the flank and both start positions keeps the unsigned subtractions
    // from wrapping. With a flank of 50 and a first seed at read 30, reference 200, the extension
    // is 30 and the window starts at 0 and 170.
    const uint64_t eLeft =
        std::min<uint64_t>({flank_, seqan::beginPositionH(first), seqan::beginPositionV(first)});
    // The last seed must end within both lengths, or these unsigned differences wrap.
    const uint64_t eRight = std::min<uint64_t>(
        {flank_, readLength - seqan::endPositionH(last), referenceLength - seqan::endPositionV(last)});
    window.startH = seqan::beginPositionH(first) - eLeft;
    window.startV = seqan::beginPositionV(first) - eLeft;
    window.endH = seqan::endPositionH(last) + eRight;
    window.endV = seqan::endPositionV(last) + eRight;
    window.shiftChain = window.startH != 0 || window.startV != 0;
    // The band extension of 10 replaces the configured one, even a smaller one, when the read
    // window starts within its first 11 positions but the chain still has to be shifted. Only the
    // read's start decides this, not the reference's.
    window.bandExtension = window.shiftChain && window.startH <= 10 ? 10 : bandExtension_;
    return window;
}

AlignmentResult BandedAligner::AlignHit(SeedType* seed, const DnaString& read, const ChainHit& hit) const
{
    const DnaString& reference = (*references_)[hit.first];
    const SeedChain& chain = hit.second;

    const AlignmentWindow window =
        Window(seqan::length(read), seqan::length(reference), seqan::front(chain), seqan::back(chain));
    const uint64_t startH = window.startH;
    const uint64_t startV = window.startV;

    AlignmentResult result;
    auto& align = result.first;
    seqan::resize(seqan::rows(align), 2);
    seqan::assignSource(seqan::row(align, 0), seqan::infix(read, startH, window.endH));
    seqan::assignSource(seqan::row(align, 1), seqan::infix(reference, startV, window.endV));

    if (!window.shiftChain)
    {
        seqan::bandedChainAlignment(align, chain, scoring_, alignConfig_, static_cast<unsigned>(bandExtension_));
    }
    else
    {
        SeedChain shifted;
        seqan::reserve(shifted, seqan::length(chain));
        for (std::size_t i = 0; i < seqan::length(chain); ++i)
        {
            const SeedType& s = chain[i];
            // A shifted seed has one length for both directions, the larger of its two extents: 12
            // read bases against 14 reference bases become 14.
            const uint64_t size = std::max<uint64_t>(seqan::endPositionH(s) - seqan::beginPositionH(s),
                                                     seqan::endPositionV(s) - seqan::beginPositionV(s));
            seqan::appendValue(shifted,
                               SeedType(seqan::beginPositionH(s) - startH, seqan::beginPositionV(s) - startV, size));
        }
        seqan::bandedChainAlignment(align, shifted, scoring_, alignConfig_,
                                    static_cast<unsigned>(window.bandExtension));
    }

    // Must come before the positions are read below, because they follow the clipping. They count
    // from the window's start, so startH and startV are added to get positions in the whole read
    // and reference.
    ClipAlignment(&result);

    const auto& row0 = seqan::row(align, 0);
    const auto& row1 = seqan::row(align, 1);
    seqan::setBeginPositionH(*seed, startH + seqan::beginPosition(row0));
    seqan::setEndPositionH(*seed, startH + seqan::endPosition(row0));
    seqan::setBeginPositionV(*seed, startV + seqan::beginPosition(row1));
    seqan::setEndPositionV(*seed, startV + seqan::endPosition(row1));
    return result;
}

}  // namespace Zelvor::SparseAlignment
