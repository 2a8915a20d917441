// The adapter search must give the same calls, to the last field, however
// its kernels lay out and fill their score matrices. These tests hold the
// production search to the plain full-matrix search of
// ReferenceAdapterSearch.h on many random reads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "postprimary/labelling/AdapterCallResult.h"
#include "postprimary/labelling/AdapterCorrection.h"
#include "postprimary/labelling/AdapterLabeler.h"
#include "postprimary/labelling/DiagonalScoreMatrix.h"
#include "postprimary/labelling/PairwiseAligner.h"
#include "postprimary/labelling/PalindromeSearch.h"
#include "tests/postprimary/labelling/AdapterFixtures.h"
#include "tests/postprimary/labelling/ReferenceAdapterSearch.h"
#include "tests/support/AddressSanitizer.h"

using namespace Zelvor;
using namespace Zelvor::Primary;
using namespace Zelvor::Primary::Postprimary;

namespace {

const std::string adapterA = "ATCTCTCTCAACAACAACAACGGAGGAGGAGGAAAAGAGAGAGAT";
const std::string adapterB = "ATCTCTCTCTTTTCCTCCTCCTCCGTTGTTGTTGTTGAGAGAGAT";

// Only the raw output of the engine, which the standard fixes, so that the
// reads are the same with every compiler and library.
class Random
{
public:
    explicit Random(uint32_t seed) : engine_{seed} {}
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(engine_() % n); }
    bool Chance(uint32_t perMille) { return Below(1000) < perMille; }
    std::string Bases(size_t n)
    {
        std::string s(n, 'A');
        for (auto& c : s) c = "ACGT"[Below(4)];
        return s;
    }
    // About one error in ten bases, most of them insertions.
    std::string Noisy(const std::string& s)
    {
        std::string out;
        for (const char c : s) {
            while (Chance(60)) out += Chance(500) ? c : "ACGT"[Below(4)];
            if (Chance(25)) continue;
            out += Chance(15) ? "ACGT"[Below(4)] : c;
        }
        return out;
    }

private:
    std::mt19937 engine_;
};

// A read of a circular template: passes of an insert, alternately forward
// and reverse-complemented, between adapters. Now and then an adapter is
// dropped, so that the corrections have work, or the read has none at all.
std::string TemplateRead(Random& random, size_t length)
{
    const std::string insert = random.Bases(150 + random.Below(1200));
    const std::string reverse = Zelvor::Test::ReverseComplementOf(insert);
    std::string read = random.Noisy(random.Bases(random.Below(400)));
    const bool none = random.Chance(100);
    for (int pass = 0; read.size() < length; ++pass) {
        read += random.Noisy(pass % 2 ? reverse : insert);
        if (none || random.Chance(80)) continue;
        const std::string& adapter = random.Chance(200) ? adapterB : adapterA;
        read += random.Noisy(random.Chance(100) ? Zelvor::Test::ReverseComplementOf(adapter) : adapter);
    }
    // Some reads carry other bytes than ACGT.
    if (random.Chance(100)) read[random.Below(static_cast<uint32_t>(read.size()))] = 'N';
    return read.substr(0, length);
}

std::string Describe(const std::vector<RegionLabel>& labels)
{
    std::ostringstream out;
    for (const auto& l : labels)
        out << "[" << l.begin << "," << l.end << " s" << l.score << " a" << l.accuracy << " f" << l.flankScore
            << " i" << l.sequenceIndex << "]";
    return out.str();
}

// How the matrices are stored: whole (as every matrix of a short read is),
// and in pieces of a few diagonals, with every buffer given back after each
// search, as a long read's matrix is.
const std::vector<DiagonalScoreMatrix::Limits> storage = {
    DiagonalScoreMatrix::Defaults(),
    {0, 1, 1, 0},
    {0, 7, 3, 0},
    {0, 64, 16, 0},
};

std::string Describe(const DiagonalScoreMatrix::Limits& limits)
{
    return "whole up to " + std::to_string(limits.wholeBytes) + " bytes, stretches of " +
           std::to_string(limits.pieceDiagonals) + " diagonals, kept every " +
           std::to_string(limits.keptEvery);
}

// Sets the storage limits for one scope.
class StorageLimits
{
public:
    explicit StorageLimits(const DiagonalScoreMatrix::Limits& limits)
    {
        DiagonalScoreMatrix::SetLimits(limits);
    }
    ~StorageLimits() { DiagonalScoreMatrix::SetLimits(DiagonalScoreMatrix::Defaults()); }
    StorageLimits(const StorageLimits&) = delete;
    StorageLimits& operator=(const StorageLimits&) = delete;
};

struct Setting
{
    Platform platform;
    bool localFlanks;
    bool adpqc;
    int32_t flankLength;
    float soft;  // <= 0 keeps the platform's
    float hard;
};

}  // namespace

TEST(AdapterSearchEquivalence, ScoreMatricesEqualThePlainRecurrence)
{
    // Every cell, for random pairs of all small shapes and several scorings,
    // including ones with a positive insertion or branch score, with and
    // without vector instructions, stored whole and in pieces. Row after
    // row, the reads go back and forth between pieces.
    const std::vector<ScoringScheme> scorings = {
        {4, -13, -7, -7, -4}, {5, -9, -5, -5, 0}, {2, -1, 1, -3, 3}, {1, -1, -1, -1, -1}};
    // Under the sanitizers, which look for memory faults rather than wrong
    // cells, a third of the pairs reach every storage path as well.
    const int rounds = Zelvor::Test::addressSanitizer ? 100 : 300;
    DiagonalScoreMatrix diagonal;
    for (const auto& limits : storage)
        for (const bool vector : {true, false}) {
            const StorageLimits scope(limits);
            DiagonalScoreMatrix::UseVectorInstructions(vector);
            Random random(3);
            for (int round = 0; round < rounds; ++round) {
                const auto& s = scorings[round % scorings.size()];
                const bool small = round < rounds / 3;
                const std::string first = random.Bases(random.Below(small ? 20 : 80));
                std::string second = random.Bases(random.Below(small ? 40 : 400));
                // A copy of `first` inside `second` gives high scores too.
                if (random.Chance(500) && !first.empty())
                    second.insert(random.Below(static_cast<uint32_t>(second.size()) + 1),
                                  random.Noisy(first));
                SCOPED_TRACE(testing::Message() << Describe(limits) << ", vector " << vector << " round "
                                                << round << ": " << first << " / " << second);
                for (const int32_t row0Step : {0, s.insertion}) {
                    const auto want =
                        Zelvor::Test::Reference::Fill(first, second, s, false, row0Step, s.deletion);
                    if (row0Step == 0) {
                        std::vector<int32_t> rowMajor(want.cells.size(), 12345);
                        int32_t* m = rowMajor.data();
                        PairwiseAligner::SWComputeMatrix(first.data(), want.rows, second.data(), want.columns,
                                                         s, true, m);
                        ASSERT_EQ(rowMajor, want.cells);
                        ASSERT_EQ(diagonal.FillMax(first.data(), want.rows, second.data(), want.columns, s),
                                  *std::max_element(want.cells.begin(), want.cells.end()));
                    }
                    diagonal.Fill(first.data(), want.rows, second.data(), want.columns, s, row0Step);
                    std::vector<int32_t> got;
                    for (int32_t r = 0; r < want.rows; ++r)
                        for (int32_t c = 0; c < want.columns; ++c) got.push_back(diagonal(r, c));
                    ASSERT_EQ(got, want.cells) << "row 0 step " << row0Step;
                    const std::vector<int32_t> lastRow(diagonal.LastRow(), diagonal.LastRow() + want.columns);
                    ASSERT_EQ(lastRow,
                              std::vector<int32_t>(want.cells.end() - want.columns, want.cells.end()));
                }
            }
        }
    DiagonalScoreMatrix::UseVectorInstructions(true);
}

TEST(AdapterSearchEquivalence, LargestCellOfFlankSizedMatricesAndItsEarlyStop)
{
    // Flank windows against flank windows, of up to 200 rows: the largest
    // cell equals the plain recurrence's, with and without vector
    // instructions. Asked only whether it passes a threshold, the answer is
    // the same as the largest cell's, though the fill may stop early.
    const std::vector<ScoringScheme> scorings = {{4, -13, -7, -7, -4}, {5, -9, -5, -5, 0}};
    DiagonalScoreMatrix diagonal;
    for (const bool vector : {true, false}) {
        DiagonalScoreMatrix::UseVectorInstructions(vector);
        Random random(17);
        for (int round = 0; round < 120; ++round) {
            const auto& s = scorings[round % scorings.size()];
            const std::string first = random.Bases(1 + random.Below(200));
            std::string second = random.Bases(1 + random.Below(300));
            if (random.Chance(500))
                second.insert(random.Below(static_cast<uint32_t>(second.size()) + 1), random.Noisy(first));
            SCOPED_TRACE(testing::Message() << "vector " << vector << " round " << round << ": " << first
                                            << " / " << second);
            const auto want = Zelvor::Test::Reference::Fill(first, second, s, false, 0, s.deletion);
            const int32_t largest = *std::max_element(want.cells.begin(), want.cells.end());
            ASSERT_EQ(diagonal.FillMax(first.data(), want.rows, second.data(), want.columns, s), largest);
            for (const int32_t threshold : {largest - 1, largest, 0, 36, largest / 2}) {
                const int32_t got = diagonal.FillMax(first.data(), want.rows, second.data(), want.columns, s,
                                                     threshold);
                ASSERT_EQ(got > threshold, largest > threshold) << "threshold " << threshold;
                ASSERT_LE(got, largest);
            }
        }
    }
    DiagonalScoreMatrix::UseVectorInstructions(true);
}

TEST(AdapterSearchEquivalence, LongStretchesAreHeldInPieces)
{
    // An adapter against a 300 kb stretch: stored whole, its matrix takes
    // 40 MB or more. In pieces the cells read the same, while the matrix
    // holds the window and, per base, the two diagonals kept every 64 (up to
    // 7 bytes), the read and the last row (8 bytes), which go back after the
    // search.
    Random random(59);
    const std::string read = TemplateRead(random, 300000);
    const auto rows = static_cast<int32_t>(adapterA.size()) + 1;
    const auto columns = static_cast<int32_t>(read.size()) + 1;
    const ScoringScheme scoring{4, -13, -7, -7, -4};
    const auto limits = DiagonalScoreMatrix::Defaults();
    for (const bool vector : {true, false}) {
        SCOPED_TRACE(testing::Message() << "vector " << vector);
        DiagonalScoreMatrix::UseVectorInstructions(vector);
        DiagonalScoreMatrix whole;
        {
            const StorageLimits scope(
                {size_t{1} << 30, limits.pieceDiagonals, limits.keptEvery, size_t{1} << 30});
            whole.Fill(adapterA.data(), rows, read.data(), columns, scoring, 0);
        }
        EXPECT_GT(whole.HeldBytes(), size_t{35} << 20);

        DiagonalScoreMatrix pieces;
        pieces.Fill(adapterA.data(), rows, read.data(), columns, scoring, 0);
        EXPECT_LT(pieces.HeldBytes(), limits.wholeBytes + 16 * static_cast<size_t>(columns));
        ASSERT_TRUE(std::equal(pieces.LastRow(), pieces.LastRow() + columns, whole.LastRow()));
        // Back to front, as a traceback reads, in stretches far apart.
        for (const int32_t end : {columns, columns / 2, 3000}) {
            for (int32_t c = end - 1; c >= end - 3000; --c)
                for (int32_t r = rows - 1; r >= 0; --r)
                    ASSERT_EQ(pieces(r, c), whole(r, c)) << "row " << r << " column " << c;
        }
        pieces.GiveBackLargeBuffers();
        EXPECT_LE(pieces.HeldBytes(), limits.wholeBytes + limits.keptBytes);
    }
    DiagonalScoreMatrix::UseVectorInstructions(true);
}

TEST(AdapterSearchEquivalence, SingleAdapterSearchAgreesOnRandomReads)
{
    const std::vector<Setting> settings = {
        {Platform::OSTRELII, true, false, 70, 0, 0},     {Platform::OSTRELII, false, true, 70, 0, 0},
        {Platform::VD, true, true, 250, 0, 0},           {Platform::PLATFORM4, false, false, 15, 0, 0},
        {Platform::OSTREL, true, false, 70, 0.9f, 0.3f}, {Platform::VD, false, true, 9, 0.8f, 0.5f},
    };
    auto adapters = std::make_shared<std::vector<FastaEntry>>();
    adapters->push_back({"a", adapterA, 0});
    adapters->push_back({"b", adapterB, 1});

    for (const auto& limits : storage) {
        const StorageLimits scope(limits);
        SCOPED_TRACE(Describe(limits));
        Random random(17);
        int labelsSeen = 0;
        for (int round = 0; round < 60; ++round) {
            const std::string read = TemplateRead(random, 300 + random.Below(4000));
            const auto& setting = settings[round % settings.size()];
            AdapterLabeler labeler(adapters, setting.localFlanks, setting.adpqc);
            labeler.Init(setting.platform);
            labeler.flankLength_ = setting.flankLength;
            if (setting.soft > 0) labeler.minSoftAccuracy_ = setting.soft;
            if (setting.hard > 0) labeler.minHardAccuracy_ = setting.hard;

            RegionLabel region;
            region.begin = static_cast<int32_t>(random.Below(static_cast<uint32_t>(read.size()) / 4));
            region.end =
                static_cast<int32_t>(read.size() - random.Below(static_cast<uint32_t>(read.size()) / 4));
            if (round % 10 == 9)
                region.end = region.begin + static_cast<int32_t>(random.Below(40));  // short stretches
            for (const uint64_t index : {0, 1}) {
                for (const int32_t spacing : {40, 80}) {
                    const auto want =
                        Zelvor::Test::Reference::LabelSingleAdapter(labeler, read, index, region, spacing);
                    const auto got = labeler.LabelSingleAdapter(read, index, region, spacing);
                    labelsSeen += static_cast<int>(want.size());
                    ASSERT_EQ(Describe(got), Describe(want))
                        << "round " << round << " adapter " << index << " spacing " << spacing;
                }
            }
        }
        // The reads must exercise the search, not only its empty answer.
        EXPECT_GT(labelsSeen, 150);
    }
}

TEST(AdapterSearchEquivalence, FlankScoresAgree)
{
    const ScoringScheme flankScoring{5, -9, -5, -5, 0};
    Random random(29);
    for (int round = 0; round < 400; ++round) {
        // Hairpins: a flank, a hit, then the flank reverse-complemented.
        const std::string flank = random.Bases(5 + random.Below(300));
        std::string stretch = random.Bases(random.Below(50)) + flank + random.Bases(20 + random.Below(30));
        const auto hitBegin = static_cast<int32_t>(stretch.size() - 20);
        const auto hitEnd = static_cast<int32_t>(stretch.size());
        stretch += random.Chance(700) ? random.Noisy(Zelvor::Test::ReverseComplementOf(flank))
                                      : random.Bases(flank.size());
        stretch += random.Bases(random.Below(50));
        Cell cell(hitEnd, 1);
        cell.begin = hitBegin;
        const bool local = round % 2 == 0;
        const uint32_t maxFlank = std::vector<uint32_t>{70, 250, 10, 9, 1000}[round % 5];
        const auto length = static_cast<int32_t>(stretch.size());
        const int32_t want = Zelvor::Test::Reference::FlankingScore(stretch.data(), length, cell,
                                                                    flankScoring, local, maxFlank);
        PairwiseAligner::FlankingScore(stretch.data(), length, cell, flankScoring, local, maxFlank);
        ASSERT_EQ(cell.flankScore, want) << "round " << round << " local " << local << " flank " << maxFlank;
    }
}

TEST(AdapterSearchEquivalence, AbsentAdapterCheckAgrees)
{
    const ScoringScheme scoring{4, -13, -7, -7, -4};
    Random random(41);
    int flagged = 0;
    for (int round = 0; round < 150; ++round) {
        const std::string read = TemplateRead(random, 500 + random.Below(3000));
        std::vector<RegionLabel> labels;
        int32_t at = static_cast<int32_t>(random.Below(200));
        while (at + 45 < static_cast<int32_t>(read.size())) {
            labels.emplace_back(at, at + 20 + static_cast<int32_t>(random.Below(40)), 0, 0,
                                RegionLabelType::ADAPTER);
            at = labels.back().end + static_cast<int32_t>(random.Below(600));
        }
        const int32_t minScore = std::vector<int32_t>{36, 80, 150}[round % 3];
        const int32_t flank = std::vector<int32_t>{50, 20, 120}[round % 3];
        const bool want = Zelvor::Test::Reference::AnyAbsentAdapter(read, labels, scoring, flank, minScore);
        const auto got = FlagAbsentAdapters(read, labels, scoring, flank, minScore);
        flagged += want ? 1 : 0;
        ASSERT_EQ(!got.empty(), want) << "round " << round;
        if (want) {
            EXPECT_EQ(got.size(), labels.size() + 1);
        }
    }
    EXPECT_GT(flagged, 10);
    EXPECT_LT(flagged, 140);
}

namespace {

// FNV-1a over every field of every call.
struct Digest
{
    uint64_t value = 1469598103934665603ULL;
    void Add(const void* data, size_t n)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) value = (value ^ p[i]) * 1099511628211ULL;
    }
    void Add(const RegionLabel& l)
    {
        Add(&l.begin, sizeof l.begin);
        Add(&l.end, sizeof l.end);
        Add(&l.score, sizeof l.score);
        Add(&l.accuracy, sizeof l.accuracy);
        Add(&l.flankScore, sizeof l.flankScore);
        Add(&l.sequenceIndex, sizeof l.sequenceIndex);
    }
};

}  // namespace

TEST(AdapterSearchEquivalence, WholeCallsAreUnchanged)
{
    // The calls of the whole chain (first search, outliers, sensitive
    // search, absent-adapter check, palindrome search, false positives) on
    // a fixed set of reads, pinned by a digest taken from the plain
    // full-matrix search. A change here changes what users get.
    struct Case
    {
        bool twoAdapters;
        bool localFlanks;
        bool correct;
        uint64_t digest;
    };
    const std::vector<Case> cases = {
        {false, true, true, 4813032601331083167ULL},
        {true, false, true, 17566468455919259384ULL},
        {false, false, false, 12460665013460177465ULL},
    };
    for (const auto& c : cases) {
        for (const auto& [limits, vector] : {std::pair{storage[0], true}, std::pair{storage[0], false},
                                             std::pair{storage[2], true}, std::pair{storage[3], false}}) {
            const StorageLimits scope(limits);
            DiagonalScoreMatrix::UseVectorInstructions(vector);
            Zelvor::Test::LabelerFixture fixture(
                c.twoAdapters ? ">a\n" + adapterA + "\n>b\n" + adapterB + "\n" : ">a\n" + adapterA + "\n");
            fixture.user->localAlnFlanking = c.localFlanks;
            fixture.user->correctAdapters = c.correct;
            const auto& labeler = fixture.Labeler();
            Random random(c.twoAdapters ? 101 : 103);
            Digest digest;
            int64_t calls = 0;
            for (int read = 0; read < 40; ++read) {
                const std::string bases = TemplateRead(random, 1500 + random.Below(5000));
                const auto hqBegin = static_cast<int32_t>(random.Below(300));
                const auto hqEnd = static_cast<int32_t>(bases.size() - random.Below(300));
                const RegionLabel hq(hqBegin, hqEnd, 30, 0, RegionLabelType::HQREGION);
                const auto result = labeler.CallAdapters(Zelvor::Test::BasesOnly(bases), hq, false);
                digest.Add(result.hqRegion);
                for (const auto& adapter : result.adapters) digest.Add(adapter);
                calls += static_cast<int64_t>(result.adapters.size());
            }
            EXPECT_GT(calls, 100);
            EXPECT_EQ(digest.value, c.digest)
                << "two adapters " << c.twoAdapters << " local " << c.localFlanks << " vector " << vector
                << ", " << Describe(limits);
        }
    }
    DiagonalScoreMatrix::UseVectorInstructions(true);
}

TEST(AdapterSearchEquivalence, PalindromeCentresAreUnchanged)
{
    // The palindrome search on its own, with adapter calls that are right,
    // missing or misplaced, pinned by a digest taken before its work memory
    // and sorts were reorganised, with each label list then put in read
    // order (a leading adapter used to stay in front of earlier centres)
    // and pairs equally near a centre taken in their order by centre.
    Random random(211);
    Digest digest;
    int64_t labels = 0;
    for (int round = 0; round < 60; ++round) {
        const std::string read = TemplateRead(random, 800 + random.Below(6000));
        const auto length = static_cast<int32_t>(read.size());
        // Drawn one by one: the order in which a compiler evaluates call
        // arguments is its own. The end first, as when the digest was taken.
        const auto endTrim = static_cast<int32_t>(random.Below(200));
        const auto beginTrim = static_cast<int32_t>(random.Below(200));
        const RegionLabel hq(beginTrim, length - endTrim, 30, 0, RegionLabelType::HQREGION);
        std::vector<RegionLabel> adapters;
        for (int32_t at = hq.begin + static_cast<int32_t>(random.Below(1500)); at + 45 < hq.end;
             at += 100 + static_cast<int32_t>(random.Below(1500))) {
            RegionLabel label(at, at + 45, 100, 0, RegionLabelType::ADAPTER);
            label.accuracy = 0.5f + static_cast<float>(random.Below(50)) / 100.0f;
            label.flankScore = static_cast<int32_t>(random.Below(300)) - 1;
            adapters.push_back(label);
        }
        for (const auto& label : PalindromeSearch(read, adapters, hq)) digest.Add(label);
        const auto centres = PalindromeTrieCenter(
            read.substr(static_cast<size_t>(hq.begin), static_cast<size_t>(hq.end - hq.begin)), adapters,
            static_cast<uint64_t>(hq.begin), 15, 50);
        digest.Add(centres.data(), centres.size() * sizeof(uint64_t));
        labels += static_cast<int64_t>(centres.size());
    }
    EXPECT_GT(labels, 100);
    EXPECT_EQ(digest.value, 2727966697451351209ULL);
}
