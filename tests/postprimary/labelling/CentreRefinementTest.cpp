#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "postprimary/labelling/CentreRefinement.h"

using namespace Zelvor::Primary::Postprimary;

namespace {

// The refinement put as plainly as possible: every selection sorts all
// pairs, by distance, then by place in the list (a stable sort), with the
// pairs not longer than a k-mer last when support is counted.
std::vector<uint64_t> PlainRefineCentres(const std::vector<uint64_t>& chain, const std::vector<PositionPair>& pairs,
                                         uint64_t period, uint64_t k, uint64_t neighbours, uint64_t mergeDistance)
{
    const double third = static_cast<double>(period / 3);
    const double maxSpan = 2.2 * static_cast<double>(period);
    const size_t n = std::min<size_t>(neighbours, pairs.size());
    const auto distance = [&](size_t i, double u) {
        return std::abs(static_cast<double>(pairs[i].first) - u) + std::abs(static_cast<double>(pairs[i].second) - u);
    };
    const auto nearest = [&](double u, bool shortLast) {
        std::vector<size_t> order(pairs.size());
        std::iota(order.begin(), order.end(), size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            const bool shortA = shortLast && Span(pairs[a]) <= k;
            const bool shortB = shortLast && Span(pairs[b]) <= k;
            if (shortA != shortB) return shortB;
            return distance(a, u) < distance(b, u);
        });
        order.resize(n);
        return order;
    };

    struct Candidate
    {
        uint64_t support;
        double centre;
    };
    std::vector<Candidate> out;
    for (const auto chained : chain) {
        const auto s = static_cast<double>(chained);
        std::vector<double> collected;
        std::vector<double> values;
        for (const size_t i : nearest(s, false)) {
            const auto centre = static_cast<double>(Centre(pairs[i]));
            if (!out.empty() && out.back().centre + third > centre) continue;
            if (centre < s - third || centre > s + third || distance(i, s) > maxSpan) continue;
            collected.push_back(centre);
            if (collected.size() == 10) {
                auto ten = collected;
                std::sort(ten.begin(), ten.end());
                values.push_back(std::trunc(ten[5]));
            }
        }
        values.push_back(s);
        if (!collected.empty()) {
            std::sort(collected.begin(), collected.end());
            values.push_back(std::trunc(collected[collected.size() / 2]));
        }
        double winner = 0;
        uint64_t best = 0;
        for (size_t v = 0; v < values.size(); ++v) {
            uint64_t count = 0;
            for (const size_t i : nearest(values[v], true))
                if (static_cast<double>(pairs[i].second) < values[v] && values[v] < static_cast<double>(pairs[i].first))
                    ++count;
            if (v == 0 || count > best) {
                winner = values[v];
                best = count;
            }
        }
        if (!out.empty() && std::abs(winner - out.back().centre) <= static_cast<double>(mergeDistance)) {
            if (best > out.back().support) out.back() = {best, winner};
        } else if (best >= 2) {
            out.push_back({best, winner});
        }
    }
    std::vector<uint64_t> centres;
    for (const auto& c : out) centres.push_back(static_cast<uint64_t>(c.centre));
    return centres;
}

std::vector<PositionPair> ByCentre(std::vector<PositionPair> pairs)
{
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const PositionPair& a, const PositionPair& b) { return Centre(a) < Centre(b); });
    return pairs;
}

}  // namespace

TEST(CentreRefinement, TiedPairsCountInTheirOrder)
{
    // Period 300 (a third is 100), k 15, merge distance 37, the chained
    // centre at 100. Each pair is written (right, left).
    struct Case
    {
        const char* what;
        std::vector<PositionPair> pairs;
        uint64_t neighbours;
        std::vector<uint64_t> centres;
    };
    const std::vector<Case> cases = {
        // All three lie 30 from 100 and from 105, the median of the two
        // nearest. The two earlier ones straddle 100: 100 stays.
        {"the earlier of equally near pairs count", {{110, 80}, {120, 90}, {130, 100}}, 2, {100}},
        // All three lie 30 from 100 and from 95. Only the second straddles
        // 100; the first two straddle 95, which then wins.
        {"the later of equally near pairs do not", {{100, 70}, {110, 80}, {120, 90}}, 2, {95}},
        // The two nearest pairs are not longer than a k-mer: they count only
        // after the longer pairs, which straddle nothing here.
        {"short pairs come after all longer ones", {{105, 95}, {106, 94}, {200, 150}, {300, 250}}, 2, {}},
        // One longer pair (straddling): the nearest short pair fills up.
        {"the nearest short pair fills up", {{105, 95}, {140, 128}, {150, 60}}, 2, {100}},
        {"no pairs", {}, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto pairs = ByCentre(c.pairs);
        EXPECT_EQ(RefineCentres({100}, pairs, 300, 15, c.neighbours, 37), c.centres);
        EXPECT_EQ(PlainRefineCentres({100}, pairs, 300, 15, c.neighbours, 37), c.centres);
    }
}

namespace {

void ExpectSameAsSortingAllPairs(uint64_t offset, bool narrow)
{
    // Small coordinates and many copies make ties common; spans reach three
    // periods, as the search leaves them. The whole fixture lies `offset`
    // bases along the read. Narrow pairs mostly lie on one side of a point,
    // and then exactly as near to it as their centres say at least: the
    // search must not stop at a pair as near as the farthest one it keeps.
    std::mt19937 random(97);
    const auto uniform = [&random](uint64_t lo, uint64_t hi) {
        return std::uniform_int_distribution<uint64_t>{lo, hi}(random);
    };
    int centres = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const uint64_t length = uniform(100, 2000);
        const uint64_t period = uniform(60, std::max<uint64_t>(61, length / 2));
        std::vector<uint64_t> truth;
        for (uint64_t at = uniform(0, period); at < length; at += period + uniform(0, period / 5)) truth.push_back(at);
        std::vector<PositionPair> pairs;
        for (uint64_t p = uniform(0, length); p > 0; --p) {
            const uint64_t around = truth.empty() || uniform(0, 3) == 0 ? uniform(0, length)
                                                                         : truth[uniform(0, truth.size() - 1)];
            const uint64_t half = narrow || uniform(0, 3) == 0 ? uniform(0, 8) : uniform(0, 3 * period / 2);
            const uint64_t left = around > half ? around - half : 0;
            const PositionPair pair(static_cast<uint32_t>(offset + around + half + uniform(0, 1)),
                                    static_cast<uint32_t>(offset + left));
            for (uint64_t copies = uniform(0, 9) == 0 ? uniform(2, 30) : 1; copies > 0; --copies) pairs.push_back(pair);
        }
        pairs = ByCentre(std::move(pairs));
        std::vector<uint64_t> chain;
        for (const auto t : truth)
            if (uniform(0, 4) != 0) chain.push_back(offset + t + uniform(0, 20) - std::min<uint64_t>(t, 10));
        std::sort(chain.begin(), chain.end());
        const uint64_t neighbours = std::vector<uint64_t>{1, 3, 10, 50, 50, 200}[uniform(0, 5)];
        const uint64_t k = narrow ? uniform(0, 2) : uniform(0, 1) == 0 ? 15 : uniform(1, 40);
        SCOPED_TRACE("trial " + std::to_string(trial));
        const auto refined = RefineCentres(chain, pairs, period, k, neighbours, period / 8);
        ASSERT_EQ(refined, PlainRefineCentres(chain, pairs, period, k, neighbours, period / 8));
        centres += static_cast<int>(refined.size());
    }
    EXPECT_GT(centres, 300);
}

}  // namespace

TEST(CentreRefinement, SameAsSortingAllPairs)
{
    ExpectSameAsSortingAllPairs(0, false);
    ExpectSameAsSortingAllPairs(0, true);
    // Read positions go up to 2^31: distances and indices must not spill
    // into each other there.
    ExpectSameAsSortingAllPairs((uint64_t{1} << 31) - 4000, false);
}
