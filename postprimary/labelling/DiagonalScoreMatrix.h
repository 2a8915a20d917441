#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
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
// A matrix that fits the processor's nearest caches is stored whole. A
// larger one, of a whole read, is filled a stretch of diagonals at a time
// into the same few tens of KB, keeping every so many diagonals the two that
// the next ones depend on: a whole matrix of a 10 kb read is over a MB,
// and writing it out to memory, not the arithmetic, set the pace on a
// machine whose cores all did so at once. Reading a
// cell outside the stretch in hand fills the diagonals up to it again, from
// a little before it: a traceback, which walks back from its end cell over
// about twice the first sequence's length, costs one such fill. The values
// are the same either way.
//
// One object per thread and per use: its buffers are reused from read to
// read, so a read costs no allocation; GiveBackLargeBuffers lets go of what
// one long read made them grow to.
class DiagonalScoreMatrix
{
public:
    // Fills every cell, for a traceback.
    void Fill(const char* first, int32_t rows, const char* second, int32_t columns,
              const ScoringScheme& scoring, int32_t row0Step);

    // The largest cell, row 0 and column 0 included, keeping only the last
    // diagonals. The matrix reads nothing afterwards. A caller that only
    // asks whether the largest cell passes `stopAbove` may get, in its
    // place, any cell above it, found before the fill is done.
    int32_t FillMax(const char* first, int32_t rows, const char* second, int32_t columns,
                    const ScoringScheme& scoring, int32_t stopAbove = std::numeric_limits<int32_t>::max());

    // A cell after Fill. Cells are cheapest read near each other, as along a
    // traceback: one outside the stretch in hand costs a fill of the
    // diagonals up to it.
    int32_t operator()(int32_t r, int32_t c)
    {
        if (r == 0) return c * row0Step_;
        const int32_t d = c + r;
        // One comparison for both ends of the window.
        if (static_cast<uint32_t>(d - windowBegin_ + 2) >=
            static_cast<uint32_t>(windowEnd_ - windowBegin_ + 2))
            FillAgainUpTo(d);
        const size_t at = static_cast<size_t>(d - windowBegin_ + 2) * stride_ + static_cast<size_t>(r);
        return narrow_ ? narrowCells_[at] : cells_[at];
    }
    // The last row after Fill, in column order.
    const int32_t* LastRow() const { return lastRow_.data(); }
    int32_t Rows() const { return rows_; }
    int32_t Columns() const { return columns_; }

    // Frees the buffers that have grown beyond the size kept between reads;
    // the next fill allocates what it needs again.
    void GiveBackLargeBuffers();
    // The bytes the buffers hold.
    size_t HeldBytes() const;

    // Vector instructions are used where the processor has them. Tests and
    // benchmarks switch them off to hold the plain loop to the same values.
    static void UseVectorInstructions(bool use);

    // The largest matrix stored whole, in bytes; for a larger one, the
    // diagonals filled at a time and those between two kept pairs. Tests
    // make them small to fill small matrices in pieces; the defaults return
    // with `Defaults`.
    struct Limits
    {
        size_t wholeBytes = size_t{64} << 10;
        int32_t pieceDiagonals = 256;
        int32_t keptEvery = 64;
        size_t keptBytes = size_t{1} << 20;  // per buffer, by GiveBackLargeBuffers
    };
    static void SetLimits(const Limits& limits);
    static Limits Defaults() { return {}; }

private:
    int32_t Run(const char* first, int32_t rows, const char* second, int32_t columns,
                const ScoringScheme& scoring, int32_t row0Step, bool keep);

    void PrepareNarrow(const char* first, const char* second);
    void PrepareWide(const char* first, const char* second);
    // Fills diagonals begin .. end - 1 into the window, from the two before
    // them, which lie in front of it.
    int32_t RunDiagonals(int32_t begin, int32_t end, bool keep);
    void FillInPieces();
    void FillAgainUpTo(int32_t diagonal);

    std::vector<int32_t> cells_;  // the window (diagonals windowBegin_ - 2 ..), or FillMax's last three
    // The same in 16 bits, for adapters, where the values allow.
    std::vector<int16_t> narrowCells_;
    // Every keptEvery_ diagonals: the two before.
    std::vector<int32_t> checkpoints_;
    std::vector<int16_t> narrowCheckpoints_;
    std::vector<int16_t> narrowReversed_;
    std::vector<int16_t> narrowBases_;
    std::vector<int16_t> narrowNext_;
    bool narrow_ = false;
    std::vector<int32_t> lastRow_;
    std::vector<int32_t> reversed_;   // `second` back to front, widened, padded with a value no byte has
    std::vector<int32_t> bases_;      // per slot: the row's base of `first`
    std::vector<int32_t> nextBases_;  // per slot: the base after it, for the stutter score
    size_t stride_ = 0;
    size_t pad_ = 0;  // slots of `reversed_` in front of the read's last base
    int32_t rows_ = 0;
    int32_t columns_ = 0;
    int32_t row0Step_ = 0;
    int32_t stopAbove_ = std::numeric_limits<int32_t>::max();
    int32_t diagonals_ = 0;
    bool filled_ = false;    // whether cells may be read
    int32_t keptEvery_ = 0;  // 0: the whole matrix is in the window
    int32_t refill_ = 0;     // diagonals filled again for a cell outside the window
    // The diagonals in the window; the two before windowBegin_ lie in front.
    int32_t windowBegin_ = 0;
    int32_t windowEnd_ = 0;
    ScoringScheme scoring_;
};

}  // namespace Zelvor::Primary::Postprimary
