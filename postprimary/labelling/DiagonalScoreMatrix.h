#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "postprimary/labelling/ScoringScheme.h"

namespace Zelvor::Primary::Postprimary {

// The score matrix of a short sequence (`first`: an adapter or a flank, one
// row per base) against a long one (`second`: a read stretch, one column per
// base), with the recurrence of PairwiseAligner::SWComputeMatrix in its
// end-to-end form: no floor at 0, column 0 charging a deletion per row, and
// row 0 adding `row0Step` per column.
//
// Along a row every cell waits for its left neighbour, so a row-by-row fill
// is one long dependency chain. The cells of one anti-diagonal depend only
// on the two diagonals before it, so they are filled side by side, several
// rows per vector instruction, and stored diagonal by diagonal: cell (r, c)
// lives at diagonal c + r, slot r. Every value is the one the row-by-row
// fill gives; integer arithmetic leaves no room for rounding.
//
// One object per thread and per use: its buffers grow to the largest matrix
// seen and are then reused, so a read costs no allocation.
class DiagonalScoreMatrix
{
public:
    // Fills and keeps every cell, for a traceback.
    void Fill(const char* first, int32_t rows, const char* second, int32_t columns,
              const ScoringScheme& scoring, int32_t row0Step);

    // The largest cell, row 0 and column 0 included, keeping only the last
    // diagonals. The matrix reads nothing afterwards.
    int32_t FillMax(const char* first, int32_t rows, const char* second, int32_t columns,
                    const ScoringScheme& scoring);

    int32_t operator()(int32_t r, int32_t c) const
    {
        if (r == 0) return c * row0Step_;
        const size_t at = static_cast<size_t>(c + r + 2) * stride_ + static_cast<size_t>(r);
        return narrow_ ? narrowCells_[at] : cells_[at];
    }
    // The last row after Fill, in column order.
    const int32_t* LastRow() const { return lastRow_.data(); }
    int32_t Rows() const { return rows_; }
    // Vector instructions are used where the processor has them. Tests and
    // benchmarks switch them off to hold the plain loop to the same values.
    static void UseVectorInstructions(bool use);

    int32_t Columns() const { return columns_; }

private:
    int32_t Run(const char* first, int32_t rows, const char* second, int32_t columns,
                const ScoringScheme& scoring, int32_t row0Step, bool keep);

    void RunNarrow(const char* first, const char* second, const ScoringScheme& scoring);

    std::vector<int32_t> cells_;
    // The same in 16 bits, for adapters, where the values allow.
    std::vector<int16_t> narrowCells_;
    std::vector<int16_t> narrowReversed_;
    std::vector<int16_t> narrowBases_;
    std::vector<int16_t> narrowNext_;
    bool narrow_ = false;
    std::vector<int32_t> lastRow_;
    std::vector<int32_t> reversed_;   // `second` back to front, widened, padded with a value no byte has
    std::vector<int32_t> bases_;      // per slot: the row's base of `first`
    std::vector<int32_t> nextBases_;  // per slot: the base after it, for the stutter score
    size_t stride_ = 0;
    int32_t rows_ = 0;
    int32_t columns_ = 0;
    int32_t row0Step_ = 0;
};

}  // namespace Zelvor::Primary::Postprimary
