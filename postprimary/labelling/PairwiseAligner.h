#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "postprimary/labelling/Cell.h"
#include "postprimary/labelling/ScoringScheme.h"

namespace Zelvor::Primary::Postprimary {

// The dynamic-programming kernels of adapter finding. Stateless: every call
// works on what it is given.
class PairwiseAligner
{
public:
    // Fills the rows x columns score matrix (row-major; row r > 0 is base r-1
    // of `first`, column c > 0 is base c-1 of `second`) of `first` against
    // `second`. Row 0 is all zeros, so an alignment may start anywhere in
    // `second`; with `global` the whole of `first` must be aligned (column 0
    // charges a deletion per base), without it the alignment is local (no
    // cell below 0). Bases compare as raw bytes. `matrix` must hold
    // rows x columns cells.
    static void SWComputeMatrix(const char* first, int32_t rows, const char* second, int32_t columns,
                                const ScoringScheme& scoring, bool global, int32_t*& matrix);

    // Scores whether the bases on both sides of the hit in `cell` are reverse
    // complements of each other, as they are around a hairpin adapter, and
    // stores it in cell.flankScore. A hit with less than 10 bases of flank on
    // either side of `stretch` gets 1000: too near an end to judge.
    static void FlankingScore(const char* stretch, int32_t length, Cell& cell, const ScoringScheme& scoring,
                              bool localAlignment, uint32_t maxFlank);
};

// Work memory of the kernels. One per thread and per use (thread_local at
// the caller), so a matrix is allocated only when a read needs more cells
// than any read before it on that thread.
class MatrixBuffer
{
public:
    int32_t* Get(size_t cells)
    {
        if (cells > size_) {
            // Grow by half again so that slowly lengthening reads do not
            // reallocate every time.
            size_ = cells + cells / 2;
            data_ = std::make_unique_for_overwrite<int32_t[]>(size_);
        }
        return data_.get();
    }

private:
    std::unique_ptr<int32_t[]> data_;
    size_t size_ = 0;
};

}  // namespace Zelvor::Primary::Postprimary
