/*
 * Finds adapters in a stretch of a read by aligning the adapter sequence against it. One matrix
 * filler serves all alignments; its callers differ in what they charge along the borders and where
 * they look for the best cell. For a single adapter, end columns come from the last row, are
 * thinned by spacing, traced back to their start, and kept or dropped by accuracy and flank score.
 * A separate check aligns the surroundings of neighbouring adapters with each other. Thresholds
 * and scoring are read straight from the labeler's own fields.
 */
#pragma once

// The adapter search as first written: every score matrix filled in full,
// row after row, by the plain recurrence, and read back cell by cell. The
// fast kernels must give exactly what this gives.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/zelvor/primary/RegionLabel.h"
#include "postprimary/labelling/AdapterLabeler.h"
#include "postprimary/labelling/Cell.h"
#include "postprimary/labelling/ScoringScheme.h"
#include "postprimary/labelling/SpacedSelector.h"

namespace Zelvor::Test::Reference {

using Primary::RegionLabel;
using Primary::RegionLabelType;
using Primary::Postprimary::AdapterLabeler;
using Primary::Postprimary::Cell;
using Primary::Postprimary::ScoringScheme;
using Primary::Postprimary::SpacedSelector;

// Scores stored row by row: cell (r, c) belongs to the first r characters of one sequence and the
// first c of the other, so row 0 and column 0 stand for empty prefixes. Indexes are not checked.
struct Matrix
{
    int32_t rows = 0;
    int32_t columns = 0;
    std::vector<int32_t> cells;
    int32_t operator()(int32_t r, int32_t c) const { return cells[static_cast<size_t>(r) * columns + c]; }
};

// Row 0 adds row0Step per column, column 0 columnStep per row; `floor` keeps
// every cell at 0 or above.
inline Matrix Fill(std::string_view first, std::string_view second, const ScoringScheme& s, bool floor,
                   int32_t row0Step, int32_t columnStep)
{
    Matrix m;
    m.rows = static_cast<int32_t>(first.size()) + 1;
    m.columns = static_cast<int32_t>(second.size()) + 1;
    m.cells.assign(static_cast<size_t>(m.rows) * m.columns, 0);
    const auto at = [&](int32_t r, int32_t c) -> int32_t& {
        return m.cells[static_cast<size_t>(r) * m.columns + c];
    };
    // A step of 0 lets an alignment start at any column free of charge; otherwise the skipped
    // bases are charged.
    for (int32_t c = 0; c < m.columns; ++c) at(0, c) = c * row0Step;
    for (int32_t r = 1; r < m.rows; ++r) at(r, 0) = r * columnStep;
    for (int32_t r = 1; r < m.rows; ++r) {
        for (int32_t c = 1; c < m.columns; ++c) {
            const char a = first[r - 1];
            const char b = second[c - 1];
            // An extra base equal to the next one of first is scored as branch instead of
            // insertion, such as an extra C in row 1 of ACG. The last row has no next base, so the
            // bound is tested before first[r] is read.
            const bool stutter = r < m.rows - 1 && b == first[r];
            int32_t v =
                std::max({at(r - 1, c - 1) + (a == b ? s.match : s.mismatch), at(r - 1, c) + s.deletion,
                          at(r, c - 1) + (stutter ? s.branch : s.insertion)});
            if (floor) v = std::max(v, 0);
            at(r, c) = v;
        }
    }
    return m;
}

// Walks back from the last row at cell.end, recomputing which neighbour explains each score, so m
// must come from Fill with the same adapter, stretch and scoring. The steps are counted into the
// cell as matches and errors.
inline void Traceback(const std::string& adapter, const char* stretch, const Matrix& m,
                      const ScoringScheme& s, Cell& cell)
{
    const int32_t rows = m.rows;
    int32_t r = rows - 1;
    int32_t c = cell.end;
    while (r > 0 && c > 0) {
        const int32_t v = m(r, c);
        const char a = adapter[r - 1];
        const char b = stretch[c - 1];
        const int32_t diag = m(r - 1, c - 1);
        const int32_t left = m(r, c - 1);
        const int32_t up = m(r - 1, c);
        const bool diagOk = v - diag == (a == b ? s.match : s.mismatch);
        const bool leftOk = v - left == (r < rows - 1 && b == adapter[r] ? s.branch : s.insertion);
        const bool upOk = v - up == s.deletion;
        int step = 0;  // 1 left, 2 up, 3 diagonal
        int32_t best = 0;
        // Among the steps that fit, the highest predecessor score wins; on a tie left beats up and
        // up beats diagonal, since a later one must be strictly higher. With left 12 and diag 12
        // the step is left, with diag 15 it is diagonal.
        if (leftOk) {
            step = 1;
            best = left;
        }
        if (upOk && (step == 0 || up > best)) {
            step = 2;
            best = up;
        }
        if (diagOk && (step == 0 || diag > best)) step = 3;
        if (step == 3) {
            ++(a == b ? cell.matches : cell.mismatches);
            --r;
            --c;
        } else if (step == 1) {
            ++cell.insertions;
            --c;
        } else if (step == 2) {
            ++cell.deletions;
            --r;
        } else {
            // No neighbour explains the score, as could happen in a floored matrix; without this
            // stop the loop would never end.
            break;
        }
    }
    cell.begin = c;
    // Above 0 when column 0 was reached first: the first r adapter bases are then unaligned and
    // not counted as deletions.
    cell.tracebackRow = r;
}

inline char Complement(char base)
{
    switch (base) {
        case 'A':
        case 'a':
            return 'T';
        case 'C':
        case 'c':
            return 'G';
        case 'G':
        case 'g':
            return 'C';
        case 'T':
        case 't':
        case 'U':
        case 'u':
            return 'A';
        default:
            // The value 4, not the digit: it equals no base letter, so against a base it can only
            // mismatch.
            return 4;
    }
}

// Compares the bases before the adapter with the reverse complement of those after it; a high
// score means the read turns back on itself there.
inline int32_t FlankingScore(const char* stretch, int32_t length, const Cell& cell,
                             const ScoringScheme& scoring, bool local, uint32_t maxFlank)
{
    const uint32_t flank = std::min({static_cast<uint32_t>(cell.begin), maxFlank,
                                     static_cast<uint32_t>(length) - static_cast<uint32_t>(cell.end)});
    // Too few bases to judge by: 1000 passes any minimum up to that, so an adapter near an end of
    // the stretch is not dropped for its flanks.
    if (flank < 10) return 1000;
    std::string right(flank, ' ');
    for (uint32_t i = 0; i < flank; ++i) right[i] = Complement(stretch[cell.end + flank - 1 - i]);
    const std::string_view left(stretch + cell.begin - flank + 1, flank);
    int32_t best = -1;
    if (local) {
        const auto m = Fill(left, right, scoring, false, 0, scoring.deletion);
        best = std::max(best, *std::max_element(m.cells.begin(), m.cells.end()));
    } else {
        // With branch set to insertion a stutter gets no special score. Leading bases are charged
        // on both borders, while taking the best of the last row and last column leaves trailing
        // ones free.
        ScoringScheme plain = scoring;
        plain.branch = plain.insertion;
        const auto m = Fill(left, right, plain, false, scoring.insertion, scoring.deletion);
        for (int32_t c = 0; c < m.columns; ++c) best = std::max(best, m(m.rows - 1, c));
        for (int32_t r = 0; r < m.rows; ++r) best = std::max(best, m(r, m.columns - 1));
    }
    return best;
}

// region.begin must lie within the read; a region.end past the read is cut back, and one before
// region.begin gives an empty stretch. Labels come back in read coordinates, by adding
// region.begin.
inline std::vector<RegionLabel> LabelSingleAdapter(const AdapterLabeler& labeler, const std::string& read,
                                                   uint64_t adapterIndex, const RegionLabel& region,
                                                   int32_t spacing)
{
    const std::string& adapter = labeler.Adapters().at(adapterIndex).sequence;
    const char* stretch = read.data() + region.begin;
    const auto stretchEnd = std::clamp<int64_t>(region.end, region.begin, static_cast<int64_t>(read.size()));
    const auto length = static_cast<int32_t>(stretchEnd - region.begin);
    const ScoringScheme& s = labeler.adapterScoring_;
    const auto m =
        Fill(adapter, std::string_view(stretch, static_cast<size_t>(length)), s, false, 0, s.deletion);

    std::vector<Cell> candidates;
    for (int32_t c = 0; c < m.columns; ++c)
        if (m(m.rows - 1, c) > labeler.minEndCellScore_) candidates.emplace_back(c, m(m.rows - 1, c));
    if (candidates.empty()) return {};

    std::vector<RegionLabel> labels;
    for (auto& cell :
         SpacedSelector::FindEndPositions(std::move(candidates), static_cast<uint32_t>(spacing))) {
        Traceback(adapter, stretch, m, s, cell);
        const int32_t span = cell.end - cell.begin;
        const float errors = static_cast<float>(cell.mismatches + cell.insertions + cell.deletions);
        // 45 bases with 2 mismatches, 1 insertion and 2 deletions give 1 - 5/45, about 0.89.
        // Deletions add errors but no span, so the value can fall below 0.
        const float accuracy = span > 0 ? 1.0f - errors / static_cast<float>(span) : 0.0f;
        const auto scoreFlanks = [&]() {
            cell.flankScore =
                FlankingScore(stretch, length, cell, labeler.flankScoring_, labeler.localAlnFlanking_,
                              static_cast<uint32_t>(labeler.flankLength_));
        };
        // With adpqc_ every cell gets a flank score, even one dropped just below; otherwise only
        // cells between the two accuracy limits do.
        if (labeler.adpqc_) scoreFlanks();
        if (accuracy < labeler.minHardAccuracy_) continue;
        if (accuracy < labeler.minSoftAccuracy_) {
            scoreFlanks();
            if (static_cast<float>(cell.flankScore) < labeler.minFlankingScore_) continue;
        }
        RegionLabel label(region.begin + cell.begin, region.begin + cell.end, cell.score, adapterIndex,
                          RegionLabelType::ADAPTER);
        label.flankScore = cell.flankScore;
        label.accuracy = accuracy;
        labels.push_back(label);
    }
    return labels;
}

// Tells whether the surroundings of two neighbouring adapters align with a score above minScore.
// The adapters must be in read order, since gaps are taken between list neighbours.
inline bool AnyAbsentAdapter(const std::string& read, const std::vector<RegionLabel>& adapters,
                             const ScoringScheme& scoring, int32_t flank, int32_t minScore)
{
    if (adapters.size() < 2) return false;
    const auto readLength = static_cast<int64_t>(read.size());
    const auto window = [&](const RegionLabel& label) {
        const int64_t start = std::max<int64_t>(static_cast<int64_t>(label.begin) - flank, 0);
        const int64_t length =
            static_cast<int64_t>(label.end) - label.begin + 2 * static_cast<int64_t>(flank);
        const int64_t stop = std::min<int64_t>(start + std::max<int64_t>(length, 0), readLength);
        return std::string_view(read).substr(static_cast<size_t>(std::min(start, readLength)),
                                             static_cast<size_t>(std::max<int64_t>(stop - start, 0)));
    };
    bool any = false;
    std::string_view previous = window(adapters.front());
    for (size_t u = 1; u < adapters.size(); ++u) {
        const int64_t gap = static_cast<int64_t>(adapters[u].begin) - adapters[u - 1].end;
        // The windows of closer neighbours would overlap. A skip leaves previous as it is, so the
        // next adapter is compared with the last one that was not skipped.
        if (gap < 2 * static_cast<int64_t>(flank)) continue;
        const std::string_view current = window(adapters[u]);
        const auto m = Fill(previous, current, scoring, false, 0, scoring.deletion);
        if (std::max(-1, *std::max_element(m.cells.begin(), m.cells.end())) > minScore) any = true;
        previous = current;
    }
    return any;
}

}  // namespace Zelvor::Test::Reference
