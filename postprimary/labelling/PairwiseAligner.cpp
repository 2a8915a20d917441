#include "postprimary/labelling/PairwiseAligner.h"

#include "postprimary/labelling/DiagonalScoreMatrix.h"

#include <algorithm>
#include <array>
#include <string>

namespace Zelvor::Primary::Postprimary {

namespace {

// Rows filled together. Each row's left neighbour is a loop-carried value, so
// a row on its own is one long dependency chain; a few rows side by side give
// the processor independent work for every read base.
constexpr int32_t blockRows = 8;

// Fills rows r0 .. r0 + R - 1 (all >= 1) from the row above them. Row 0 and
// column 0 are already set.
template <int32_t R, bool Floor>
void FillBlock(const unsigned char* first, int32_t r0, int32_t rows, const unsigned char* second, int32_t columns,
               const ScoringScheme& s, int32_t* m)
{
    int32_t base[R];
    int32_t next[R];  // the base after this row's; -1 for the last row, which never equals a byte
    int32_t left[R];
    int32_t* out[R];
    for (int32_t i = 0; i < R; ++i) {
        const int32_t r = r0 + i;
        base[i] = first[r - 1];
        next[i] = r < rows - 1 ? first[r] : -1;
        out[i] = m + static_cast<size_t>(r) * columns;
        left[i] = out[i][0];
    }
    // Locals, so that the stores into the matrix cannot be taken to change them.
    const int32_t match = s.match;
    const int32_t mismatch = s.mismatch;
    const int32_t deletion = s.deletion;
    const int32_t branch = s.branch;
    const int32_t insertion = s.insertion;
    const int32_t* above = m + static_cast<size_t>(r0 - 1) * columns;
    int32_t diagTop = above[0];
    for (int32_t c = 1; c < columns; ++c) {
        const int32_t b = second[c - 1];
        int32_t up = above[c];
        int32_t diag = diagTop;
        diagTop = up;
        for (int32_t i = 0; i < R; ++i) {
            const int32_t d = diag + (b == base[i] ? match : mismatch);
            const int32_t u = up + deletion;
            const int32_t l = left[i] + (b == next[i] ? branch : insertion);
            int32_t v = std::max(d, std::max(u, l));
            if constexpr (Floor) v = std::max(v, 0);
            out[i][c] = v;
            diag = left[i];
            left[i] = v;
            up = v;
        }
    }
}

template <bool Floor>
void FillRows(const unsigned char* first, int32_t rows, const unsigned char* second, int32_t columns,
              const ScoringScheme& s, int32_t* m)
{
    int32_t r = 1;
    for (; r + blockRows <= rows; r += blockRows) FillBlock<blockRows, Floor>(first, r, rows, second, columns, s, m);
    if (rows - r >= 4) {
        FillBlock<4, Floor>(first, r, rows, second, columns, s, m);
        r += 4;
    }
    switch (rows - r) {
        case 3:
            FillBlock<3, Floor>(first, r, rows, second, columns, s, m);
            break;
        case 2:
            FillBlock<2, Floor>(first, r, rows, second, columns, s, m);
            break;
        case 1:
            FillBlock<1, Floor>(first, r, rows, second, columns, s, m);
            break;
        default:
            break;
    }
}

// row0Step: what each column of row 0 adds (0 lets an alignment start
// anywhere); columnStep: what each row of column 0 adds.
void FillMatrix(const char* first, int32_t rows, const char* second, int32_t columns, const ScoringScheme& s,
                bool floor, int32_t row0Step, int32_t columnStep, int32_t* m)
{
    if (rows <= 0 || columns <= 0) return;
    for (int32_t c = 0; c < columns; ++c) m[c] = c * row0Step;
    for (int32_t r = 1; r < rows; ++r) m[static_cast<size_t>(r) * columns] = r * columnStep;
    const auto* f = reinterpret_cast<const unsigned char*>(first);
    const auto* g = reinterpret_cast<const unsigned char*>(second);
    if (floor)
        FillRows<true>(f, rows, g, columns, s, m);
    else
        FillRows<false>(f, rows, g, columns, s, m);
}

// Complement for the flank test. Anything that is not a base becomes 4,
// which equals no letter, so it never matches.
constexpr std::array<char, 128> MakeComplement()
{
    std::array<char, 128> table{};
    for (auto& entry : table) entry = 4;
    table['A'] = table['a'] = 'T';
    table['C'] = table['c'] = 'G';
    table['G'] = table['g'] = 'C';
    table['T'] = table['t'] = table['U'] = table['u'] = 'A';
    return table;
}
constexpr std::array<char, 128> flankComplement = MakeComplement();

}  // namespace

void PairwiseAligner::SWComputeMatrix(const char* first, int32_t rows, const char* second, int32_t columns,
                                      const ScoringScheme& scoring, bool global, int32_t*& matrix)
{
    FillMatrix(first, rows, second, columns, scoring, !global, 0, global ? scoring.deletion : 0, matrix);
}

void PairwiseAligner::FlankingScore(const char* stretch, int32_t length, Cell& cell, const ScoringScheme& scoring,
                                    bool localAlignment, uint32_t maxFlank)
{
    const uint32_t flank = std::min({static_cast<uint32_t>(cell.begin), maxFlank,
                                     static_cast<uint32_t>(length) - static_cast<uint32_t>(cell.end)});
    if (flank < 10) {
        cell.flankScore = 1000;
        return;
    }

    thread_local std::string right;
    thread_local DiagonalScoreMatrix matrix;
    right.resize(flank);
    const char* rightBegin = stretch + cell.end;
    for (uint32_t i = 0; i < flank; ++i) {
        const auto byte = static_cast<unsigned char>(rightBegin[flank - 1 - i]);
        right[i] = byte < flankComplement.size() ? flankComplement[byte] : 4;
    }
    // The left flank ends with the hit's first base.
    const char* left = stretch + cell.begin - flank + 1;

    const auto n = static_cast<int32_t>(flank) + 1;
    int32_t best = -1;
    if (localAlignment) {
        best = std::max(best, matrix.FillMax(left, n, right.data(), n, scoring));
    } else {
        // End-to-end on the left flank, with no stutter allowance.
        ScoringScheme plain = scoring;
        plain.branch = plain.insertion;
        matrix.Fill(left, n, right.data(), n, plain, scoring.insertion);
        for (int32_t c = 0; c < n; ++c) best = std::max(best, matrix(n - 1, c));
        for (int32_t r = 0; r < n; ++r) best = std::max(best, matrix(r, n - 1));
    }
    cell.flankScore = best;
}

}  // namespace Zelvor::Primary::Postprimary
