#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "postprimary/labelling/PairwiseAligner.h"
#include "postprimary/labelling/SpacedSelector.h"

using namespace Zelvor::Primary::Postprimary;

namespace {

const ScoringScheme adapterScoring{4, -13, -7, -7, -4};
const ScoringScheme flankScoring{5, -9, -5, -5, 0};

std::vector<int32_t> Fill(const std::string& first, const std::string& second, const ScoringScheme& s, bool global)
{
    const auto rows = static_cast<int32_t>(first.size()) + 1;
    const auto columns = static_cast<int32_t>(second.size()) + 1;
    std::vector<int32_t> matrix(static_cast<size_t>(rows) * columns, 12345);
    int32_t* m = matrix.data();
    PairwiseAligner::SWComputeMatrix(first.data(), rows, second.data(), columns, s, global, m);
    return matrix;
}

// The recurrence cell by cell, row after row, as plainly as it can be written.
std::vector<int32_t> Reference(const std::string& first, const std::string& second, const ScoringScheme& s,
                               bool global)
{
    const size_t rows = first.size() + 1;
    const size_t columns = second.size() + 1;
    std::vector<int32_t> m(rows * columns, 0);
    for (size_t r = 1; r < rows; ++r) m[r * columns] = global ? static_cast<int32_t>(r) * s.deletion : 0;
    for (size_t r = 1; r < rows; ++r) {
        for (size_t c = 1; c < columns; ++c) {
            const char a = first[r - 1];
            const char b = second[c - 1];
            const int32_t diag = m[(r - 1) * columns + c - 1] + (a == b ? s.match : s.mismatch);
            const int32_t up = m[(r - 1) * columns + c] + s.deletion;
            const bool stutter = r < rows - 1 && b == first[r];
            const int32_t left = m[r * columns + c - 1] + (stutter ? s.branch : s.insertion);
            int32_t v = std::max({diag, up, left});
            if (!global) v = std::max(v, 0);
            m[r * columns + c] = v;
        }
    }
    return m;
}

Cell Hit(int32_t begin, int32_t end)
{
    Cell cell(end, 100);
    cell.begin = begin;
    return cell;
}

std::string ReverseComplement(std::string s)
{
    std::reverse(s.begin(), s.end());
    for (auto& c : s) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
    return s;
}

}  // namespace

TEST(PairwiseAligner, HandComputedMatricesWithTheBranchScore)
{
    // "AC" against "ACC": in row 1 the second read base C repeats the next
    // adapter base, so stepping left costs branch (-4) and the cell is 0;
    // with the plain insertion cost it would be -3.
    EXPECT_EQ(Fill("AC", "ACC", adapterScoring, true),
              (std::vector<int32_t>{0, 0, 0, 0,  //
                                    -7, 4, 0, -4,  //
                                    -14, -3, 8, 4}));
    // The last row has no next base: the C after the aligned C is an
    // ordinary insertion there (8 - 7 = 1 loses to the diagonal 4).
    EXPECT_EQ(Fill("AC", "ACC", adapterScoring, false),
              (std::vector<int32_t>{0, 0, 0, 0,  //
                                    0, 4, 0, 0,  //
                                    0, 0, 8, 4}));
    // Bases compare as raw bytes: case matters and N matches only N.
    EXPECT_EQ(Fill("aN", "AN", adapterScoring, true),
              (std::vector<int32_t>{0, 0, 0,  //
                                    -7, -7, -7,  //
                                    -14, -14, -3}));
}

TEST(PairwiseAligner, MatrixEqualsThePlainRecurrenceForEveryRowCount)
{
    // Rows are filled several at a time; every remainder must come out as
    // the plain recurrence does.
    std::mt19937 random(11);
    const char bases[] = "ACGT";
    const auto randomBases = [&](size_t n) {
        std::string s(n, 'A');
        for (auto& c : s) c = bases[random() % 4];
        return s;
    };
    for (size_t rows = 0; rows <= 20; ++rows) {
        const auto first = randomBases(rows);
        const auto second = randomBases(37);
        for (const bool global : {true, false}) {
            SCOPED_TRACE(testing::Message() << first << " global " << global);
            EXPECT_EQ(Fill(first, second, adapterScoring, global), Reference(first, second, adapterScoring, global));
        }
    }
}

TEST(PairwiseAligner, FlankingScoreNeedsTenBasesOnBothSides)
{
    const std::string stretch(100, 'A');
    struct Case
    {
        int32_t begin, end;
        uint32_t maxFlank;
        bool scored;
    };
    const std::vector<Case> cases = {
        {10, 50, 70, true},    // ten bases before the hit
        {9, 50, 70, false},    // nine
        {40, 90, 70, true},    // ten after it
        {40, 91, 70, false},   // nine after it
        {5, 50, 1000, false},  // the longest flank does not help a hit near the start
        {40, 60, 9, false},    // nor does a room the caller narrows to nine
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << c.begin << ", " << c.end << ") max " << c.maxFlank);
        Cell cell = Hit(c.begin, c.end);
        PairwiseAligner::FlankingScore(stretch.data(), 100, cell, flankScoring, true, c.maxFlank);
        // All A on both sides: the complemented right flank is all T, so a
        // scored flank is poor (0 at best), never the 1000 of a hit too near an end.
        EXPECT_EQ(cell.flankScore == 1000, !c.scored);
        if (c.scored) {
            EXPECT_EQ(cell.flankScore, 0);
        }
    }
}

TEST(PairwiseAligner, FlankingScoreOfHairpinsAndUnrelatedFlanks)
{
    // The left flank ends with the hit's first base: for a hit at [10, 30)
    // with flank 10 it is bases 1 .. 10.
    const std::string left = "GATTACAGCC";
    const std::string hit = "TTTTTTTTTTTTTTTTTTT";  // bases 11 .. 29
    const std::string head = "C" + left + hit;
    ASSERT_EQ(head.size(), 30u);
    const std::string hairpin = head + ReverseComplement(left) + "CCCC";
    const std::string unrelated = head + std::string(10, 'A') + "CCCC";  // complemented: all T
    const std::string lower = "c" + std::string("gattacagcc") + hit + ReverseComplement(left) + "CCCC";
    const std::string nBases = "C" + std::string(10, 'N') + hit + std::string(10, 'N') + "CCCC";

    struct Case
    {
        const std::string* stretch;
        bool local;
        int32_t want;
    };
    const std::vector<Case> cases = {
        {&hairpin, true, 50},     // ten matches of 5
        {&hairpin, false, 50},    //
        {&lower, true, 0},        // lower-case left flank: raw bytes, no match
        {&unrelated, false, -1},  // end-to-end and nothing alike: the floor of -1
        {&unrelated, true, 0},    // row 0 is zeros, so never below 0
        {&nBases, true, 0},       // N never matches, not even N
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << *c.stretch << " local " << c.local);
        Cell cell = Hit(10, 30);
        PairwiseAligner::FlankingScore(c.stretch->data(), static_cast<int32_t>(c.stretch->size()), cell,
                                       flankScoring, c.local, 10);
        EXPECT_EQ(cell.flankScore, c.want);
    }
}

namespace {

std::vector<int32_t> Ends(const std::vector<Cell>& cells)
{
    std::vector<int32_t> ends;
    for (const auto& cell : cells) ends.push_back(cell.end);
    return ends;
}

std::vector<Cell> Candidates(const std::vector<std::pair<int32_t, int32_t>>& endAndScore)
{
    std::vector<Cell> cells;
    for (const auto& [end, score] : endAndScore) cells.emplace_back(end, score);
    return cells;
}

}  // namespace

TEST(SpacedSelector, ChoosesTheBestChainOfSpacedEnds)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int32_t, int32_t>> candidates;  // end, score
        uint32_t spacing;
        std::vector<int32_t> want;
    };
    const std::vector<Case> cases = {
        {"40 apart is too near", {{100, 10}, {140, 11}}, 40, {140}},
        {"41 apart both count", {{100, 10}, {141, 11}}, 40, {100, 141}},
        {"equal totals: the lowest index", {{100, 10}, {120, 10}}, 40, {100}},
        {"equal predecessors: the nearest", {{0, 6}, {10, 6}, {100, 1}}, 40, {10, 100}},
        {"a chain may skip a near neighbour", {{0, 5}, {50, 3}, {60, 10}, {120, 4}}, 40, {0, 60, 120}},
        {"one candidate", {{7, 1}}, 40, {7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Ends(SpacedSelector::FindEndPositions(Candidates(c.candidates), c.spacing)), c.want);
    }
}

TEST(SpacedSelector, AgreesWithTheQuadraticScan)
{
    // The selector answers from running prefix maxima; the definition scans
    // back from every cell. Random candidate lists must agree.
    std::mt19937 random(5);
    for (int round = 0; round < 200; ++round) {
        std::vector<Cell> cells;
        int32_t end = 0;
        const int n = 1 + static_cast<int>(random() % 30);
        for (int i = 0; i < n; ++i) {
            end += 1 + static_cast<int32_t>(random() % 30);
            cells.emplace_back(end, 1 + static_cast<int32_t>(random() % 8));
        }
        const uint32_t spacing = random() % 50;

        std::vector<int32_t> sum(n);
        std::vector<int32_t> previous(n, -1);
        for (int m = 0; m < n; ++m) {
            sum[m] = cells[m].score;
            for (int k = m - 1; k >= 0; --k) {
                if (static_cast<uint32_t>(cells[m].end - cells[k].end) > spacing &&
                    sum[k] + cells[m].score > sum[m]) {
                    sum[m] = sum[k] + cells[m].score;
                    previous[m] = k;
                }
            }
        }
        int32_t best = 0;
        for (int i = 1; i < n; ++i)
            if (sum[i] > sum[best]) best = i;
        std::vector<int32_t> want;
        for (int32_t i = best; i >= 0; i = previous[i]) want.insert(want.begin(), cells[i].end);

        EXPECT_EQ(Ends(SpacedSelector::FindEndPositions(cells, spacing)), want) << "round " << round;
    }
}
