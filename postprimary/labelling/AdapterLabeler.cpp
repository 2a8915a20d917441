/*
 * Turns the alignment of adapter sequences against a stretch of a read into labels in read
 * coordinates. End cells that score high enough in the matrix's last row are thinned to spaced
 * positions, traced back for their begin and error counts, then filtered by accuracy, with the
 * flank score deciding borderline hits. Hits of two sequences are merged by score before overlaps
 * are cut. Init must run before a search, since the constructor leaves thresholds, spacing and
 * scoring at their defaults.
 */
#include "postprimary/labelling/AdapterLabeler.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "postprimary/labelling/Cell.h"
#include "postprimary/labelling/DiagonalScoreMatrix.h"
#include "postprimary/labelling/PairwiseAligner.h"
#include "postprimary/labelling/SpacedSelector.h"

namespace Zelvor::Primary::Postprimary {

namespace {

// Walks the alignment back from the end cell to where it starts, counting
// its steps. Among the neighbours that explain a cell's value, the one with
// the largest value wins; on a tie left before up before diagonal, so that a
// stretch of extra read bases is laid before the adapter base it repeats.
void Traceback(const std::string& adapter, const char* stretch, DiagonalScoreMatrix& m, const ScoringScheme& s,
               Cell& cell)
{
    const auto rows = static_cast<int32_t>(adapter.size()) + 1;
    // The walk starts in the last row, so a hit has to reach the adapter's last base, and its end
    // column is the stretch offset just past the hit.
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
        // An extra read base equal to the next adapter base costs the branch score instead of the
        // insertion score. The last row has no next base, so there only the insertion score
        // applies.
        const bool leftOk = v - left == (r < rows - 1 && b == adapter[r] ? s.branch : s.insertion);
        const bool upOk = v - up == s.deletion;

        // The test for NONE lets the first neighbour that fits win even with a negative value,
        // which a comparison with the initial 0 alone would reject.
        enum class Step { NONE, LEFT, UP, DIAG } step = Step::NONE;
        int32_t best = 0;
        if (leftOk) {
            step = Step::LEFT;
            best = left;
        }
        if (upOk && (step == Step::NONE || up > best)) {
            step = Step::UP;
            best = up;
        }
        if (diagOk && (step == Step::NONE || diag > best)) step = Step::DIAG;

        if (step == Step::DIAG) {
            if (a == b)
                ++cell.matches;
            else
                ++cell.mismatches;
            --r;
            --c;
        } else if (step == Step::LEFT) {
            ++cell.insertions;
            --c;
        } else if (step == Step::UP) {
            ++cell.deletions;
            --r;
        } else {
            // Only a matrix that was not filled by the same scoring gets
            // here; stop rather than walk a path that does not exist.
            break;
        }
    }
    cell.begin = c;
    // Zero when the whole adapter was consumed; larger when the walk reached the start of the
    // stretch first.
    cell.tracebackRow = r;
}

}  // namespace

AdapterLabeler::AdapterLabeler(std::shared_ptr<const std::vector<FastaEntry>> adapters, bool localAlnFlanking,
                               bool adpqc)
    : adapters_{std::move(adapters)}, localAlnFlanking_{localAlnFlanking}, adpqc_{adpqc}
{
}

// Overwrites every threshold, so an owner's own values must be set after this call.
void AdapterLabeler::Init(Platform platform)
{
    switch (platform) {
        case Platform::VD:
            minFlankingScore_ = 10;
            minSoftAccuracy_ = 0.66f;
            minHardAccuracy_ = 0.60f;
            break;
        case Platform::OSTREL:
        case Platform::OSTRELII:
            minFlankingScore_ = 110;
            minSoftAccuracy_ = 0.72f;
            minHardAccuracy_ = 0.55f;
            break;
        case Platform::PLATFORM4:
            minFlankingScore_ = 10;
            // With both limits equal no accuracy is borderline, so the flank score decides nothing
            // unless the owner changes a limit.
            minSoftAccuracy_ = 0.40f;
            minHardAccuracy_ = 0.40f;
            break;
        default:
            throw std::runtime_error("Platform not specified!");
    }
    minEndCellScore_ = 0;
    spacing_ = 40;
    flankLength_ = 70;
    adapterScoring_ = {4, -13, -7, -7, -4};
    flankScoring_ = {5, -9, -5, -5, 0};
}

RegionLabel AdapterLabeler::ExtendHQRegionWithAdapter(const std::string& read, const RegionLabel& hqRegion,
                                                      uint64_t adapterIndex) const
{
    const auto n = static_cast<float>(adapters_->at(adapterIndex).sequence.size());
    // An adapter of 45 bases widens by 68 on each side: a region 30..1000 in a read of 1040 bases
    // becomes 0..1040.
    const auto widen = static_cast<int64_t>(std::ceil(n * 1.5f));
    RegionLabel region;
    region.begin = static_cast<int32_t>(std::max<int64_t>(hqRegion.begin - widen, 0));
    region.end = static_cast<int32_t>(std::min<int64_t>(hqRegion.end + widen, static_cast<int64_t>(read.size())));
    region.score = std::trunc(hqRegion.score);
    region.sequenceIndex = hqRegion.sequenceIndex;
    region.type = hqRegion.type;
    return region;
}

std::vector<RegionLabel> AdapterLabeler::LabelSingleAdapter(const std::string& read, uint64_t adapterIndex,
                                                            const RegionLabel& region, int32_t spacing) const
{
    const std::string& adapter = adapters_->at(adapterIndex).sequence;
    if (region.begin < 0 || static_cast<size_t>(region.begin) > read.size())
        throw std::out_of_range("search region begins beyond the read");
    const char* stretch = read.data() + region.begin;
    // The check above guarantees that the lower bound does not exceed the upper one, as clamp
    // requires. A region ending before its begin gives an empty stretch.
    const auto stretchEnd = std::clamp<int64_t>(region.end, region.begin, static_cast<int64_t>(read.size()));
    const auto length = static_cast<int32_t>(stretchEnd - region.begin);

    const auto rows = static_cast<int32_t>(adapter.size()) + 1;
    const int32_t columns = length + 1;
    // One matrix per thread keeps this const method free of shared state while letting calls on
    // the same thread reuse its buffers.
    thread_local DiagonalScoreMatrix m;
    m.Fill(adapter.data(), rows, stretch, columns, adapterScoring_, 0);

    std::vector<Cell> candidates;
    const int32_t* lastRow = m.LastRow();
    // A local: each candidate stored could otherwise be taken to change it.
    const int32_t minEndCellScore = minEndCellScore_;
    int32_t c = 0;
#ifdef __SSE2__
    // Few cells pass: eight at a time are compared in two instructions, and
    // only a block with a cell that passes is gone through cell by cell.
    const __m128i threshold = _mm_set1_epi32(minEndCellScore);
    // With 20 columns the blocks start at 0 and 8, and columns 16 to 19 fall to the loop below,
    // which does all the work without SSE2. Either way the candidates come out in ascending column
    // order.
    for (; c + 8 <= columns; c += 8) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lastRow + c));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lastRow + c + 4));
        const __m128i above = _mm_or_si128(_mm_cmpgt_epi32(low, threshold), _mm_cmpgt_epi32(high, threshold));
        if (_mm_movemask_epi8(above) == 0) continue;
        for (int32_t i = c; i < c + 8; ++i)
            if (lastRow[i] > minEndCellScore) candidates.emplace_back(i, lastRow[i]);
    }
#endif
    for (; c < columns; ++c)
        if (lastRow[c] > minEndCellScore) candidates.emplace_back(c, lastRow[c]);
    if (candidates.empty()) {
        m.GiveBackLargeBuffers();
        return {};
    }

    std::vector<RegionLabel> labels;
    for (auto& cell : SpacedSelector::FindEndPositions(std::move(candidates), static_cast<uint32_t>(spacing))) {
        // Reads the filled matrix, so its buffers may be given back only after the last hit.
        Traceback(adapter, stretch, m, adapterScoring_, cell);
        const int32_t span = cell.end - cell.begin;
        // The span counts read bases, so deletions add errors but no length: 40 matches, 2
        // mismatches, 3 insertions and 1 deletion give 1 - 6/45, about 0.87.
        const float errors = static_cast<float>(cell.mismatches + cell.insertions + cell.deletions);
        const float accuracy = span > 0 ? 1.0f - errors / static_cast<float>(span) : 0.0f;

        const auto scoreFlanks = [&]() {
            PairwiseAligner::FlankingScore(stretch, length, cell, flankScoring_, localAlnFlanking_,
                                           static_cast<uint32_t>(flankLength_));
        };
        // Scores the flanks of hits that accuracy alone would settle too, so that their labels
        // carry a flank score.
        if (adpqc_) scoreFlanks();
        if (accuracy < minHardAccuracy_) continue;
        // With limits 0.60 and 0.66, a hit at 0.58 is already dropped, one at 0.63 needs the flank
        // score, and one at 0.70 passes without it.
        if (accuracy < minSoftAccuracy_) {
            scoreFlanks();
            if (static_cast<float>(cell.flankScore) < minFlankingScore_) continue;
        }

        // Cell positions are relative to the stretch: 20..65 in a region beginning at 500 becomes
        // 520..565.
        RegionLabel label(region.begin + cell.begin, region.begin + cell.end, cell.score, adapterIndex,
                          RegionLabelType::ADAPTER);
        label.flankScore = cell.flankScore;
        label.accuracy = accuracy;
        labels.push_back(label);
    }
    m.GiveBackLargeBuffers();
    return labels;
}

namespace {

void CutNeighbours(std::vector<RegionLabel>& labels)
{
    for (size_t i = 1; i < labels.size(); ++i) RegionLabel::CutRegionLabels(&labels[i - 1], &labels[i]);
}

void SortAndCut(std::vector<RegionLabel>& labels)
{
    if (labels.size() < 2) return;
    CutNeighbours(labels);
    std::stable_sort(labels.begin(), labels.end(), RegionBeginComparer);
    // Sorting can bring together labels that the first pass did not compare, hence the second
    // pass.
    CutNeighbours(labels);
}

}  // namespace

std::vector<RegionLabel> AdapterLabeler::Label(const std::string& read, RegionLabel& hqRegion, bool extend) const
{
    // Works from the HQ region as passed in, because widening waits until all searches are done.
    // An empty adapter list throws std::out_of_range from the first search.
    const auto regionFor = [&](uint64_t index) {
        return extend ? ExtendHQRegionWithAdapter(read, hqRegion, index) : hqRegion;
    };

    std::vector<RegionLabel> labels;
    if (adapters_->size() == 1) {
        labels = LabelSingleAdapter(read, 0, regionFor(0), spacing_);
        SortAndCut(labels);
    } else {
        // Two sequences: a hit of one may sit between two of the other, so
        // hits of one sequence lie at least two spacings apart.
        labels = LabelSingleAdapter(read, 0, regionFor(0), 2 * spacing_);
        auto second = LabelSingleAdapter(read, 1, regionFor(1), 2 * spacing_);
        // Must come before the merge, while each list is still sorted and holds hits of one
        // sequence only.
        SimplifyOverlappingIntervals(&labels, &second);
        labels.insert(labels.end(), second.begin(), second.end());
        std::stable_sort(labels.begin(), labels.end(), RegionBeginComparer);
        SortAndCut(labels);
    }

    // Without hits the caller's region stays untouched; otherwise it can only grow.
    if (!labels.empty()) {
        hqRegion.begin = std::min(hqRegion.begin, labels.front().begin);
        hqRegion.end = std::max(hqRegion.end, labels.back().end);
    }
    return labels;
}

void AdapterLabeler::SimplifyOverlappingIntervals(std::vector<RegionLabel>* first, std::vector<RegionLabel>* second)
{
    auto& a = *first;
    auto& b = *second;
    size_t i = 0;
    size_t j = 0;
    // Each step passes the interval that ends first or erases the loser of a clash, leaving the
    // index on its successor. Ends are compared strictly, so 100..145 and 145..190 clash; with
    // scores 80 and 90 the second stays. Once one list is used up, the rest of the other has
    // nothing left to clash with.
    while (i < a.size() && j < b.size()) {
        if (a[i].end < b[j].begin)
            ++i;
        else if (b[j].end < a[i].begin)
            ++j;
        else if (a[i].score >= b[j].score)
            b.erase(b.begin() + static_cast<std::ptrdiff_t>(j));
        else
            a.erase(a.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

}  // namespace Zelvor::Primary::Postprimary
