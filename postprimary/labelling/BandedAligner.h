#pragma once

// Base-level alignment of a seed chain between a read and a control
// reference. Includes SeqAn; see SparseAlignment.h.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include <seqan/align.h>
#include <seqan/journaled_set/score_biaffine.h>

#include "postprimary/labelling/SparseAlignment.h"

namespace Zelvor::SparseAlignment {

using AlignmentType = seqan::Align<DnaString, seqan::ArrayGaps>;
using AlignmentRow = seqan::Row<AlignmentType>::Type;
// Gap scores differ by direction: "horizontal" gaps consume read bases (a gap
// in the reference row), "vertical" gaps consume reference bases.
using ScoringType = seqan::Score<int64_t, seqan::BiAffine>;
using AlignConfigType = seqan::AlignConfig<true, true, true, true>;
// Row 0 is the read window, row 1 the reference window.
using AlignmentResult = std::pair<AlignmentType, seqan::AlignmentStats>;
// A chain of seeds, in order, on the reference with the given index.
using ChainHit = std::pair<std::size_t, SeedChain>;

// Scores of the control alignment: an extra read base (insertion) costs -4, a
// missing one (deletion) -5, opening and extending alike.
ScoringType ControlScoring();

// Counts matches, mismatches and gaps over the clipped columns of two rows and
// scores them with the direction-aware gap scores. Identity and similarity are
// percentages of the clipped column count (0 for an empty alignment).
seqan::AlignmentStats ComputeAlignmentStats(const AlignmentRow& row0, const AlignmentRow& row1,
                                            const ScoringType& scoring);

// The stretch of read and reference that a chain is aligned in, and how.
struct AlignmentWindow
{
    uint64_t startH = 0;
    uint64_t endH = 0;
    uint64_t startV = 0;
    uint64_t endV = 0;
    // Seeds are moved into window coordinates unless both windows start at 0.
    bool shiftChain = false;
    uint64_t bandExtension = 0;
};

class BandedAligner
{
public:
    BandedAligner(const ReferenceSet* references, uint64_t flank, uint64_t minClipSpan, uint64_t matchRun,
                  uint64_t bandExtension, const ScoringType& scoring, char gapChar);

    // Aligns the windows of read and reference around the chain, clips the
    // ends back to solid matches and writes the aligned region into `seed`.
    AlignmentResult AlignHit(SeedType* seed, const DnaString& read, const ChainHit& hit) const;

    // The windows around a chain from `first` to `last`: up to `flank_`
    // bases on each side, the same on both sequences so that the window ends
    // stay on the chain's diagonals.
    AlignmentWindow Window(uint64_t readLength, uint64_t referenceLength, const SeedType& first,
                           const SeedType& last) const;

    // Clips both rows in place and stores the statistics of what is left.
    void ClipAlignment(AlignmentResult* alignment) const;

    // Column (counted from the clipped begin) where the first run of
    // `matchRun_` matching columns at or after `start` begins; -1 if none.
    int32_t FindLeftSideMinMatch(const AlignmentRow& row0, const AlignmentRow& row1, int32_t start) const;
    // Column just after the last run of `matchRun_` matching columns that ends
    // at or before `start` (start 0 means the last column); -1 if none.
    int32_t FindRightSideMinMatch(const AlignmentRow& row0, const AlignmentRow& row1, int32_t start) const;

    uint64_t Flank() const { return flank_; }
    uint64_t MinClipSpan() const { return minClipSpan_; }
    uint64_t MatchRun() const { return matchRun_; }
    uint64_t BandExtension() const { return bandExtension_; }
    const ScoringType& Scoring() const { return scoring_; }

private:
    int32_t LeftRun(const std::string& row0, const std::string& row1, int64_t start) const;
    int32_t RightRun(const std::string& row0, const std::string& row1, int64_t start) const;

    const ReferenceSet* references_;
    uint64_t flank_;
    uint64_t minClipSpan_;
    uint64_t matchRun_;
    uint64_t bandExtension_;
    ScoringType scoring_;
    AlignConfigType alignConfig_;
    char gapChar_;
};

}  // namespace Zelvor::SparseAlignment
