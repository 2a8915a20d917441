#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "postprimary/labelling/CentreChain.h"

using namespace Zelvor::Primary::Postprimary;

namespace {

int32_t Bin(const std::vector<uint32_t>& histogram, uint64_t index)
{
    return index < histogram.size() ? static_cast<int32_t>(histogram[index]) : 0;
}

// The chaining as first written: every cluster weighs the step back to every
// earlier one in reach, one at a time.
ChainScores PlainScoreChain(const std::vector<Cluster>& clusters, const std::vector<uint32_t>& histogram,
                            int32_t scale, uint64_t length, uint64_t period)
{
    const uint64_t maxStep = std::max(length / 2, 2 * period);
    const int32_t atPeriod = Bin(histogram, period);
    const double minStep = static_cast<double>(period) / 2.2;
    const size_t n = clusters.size();

    // Every centre weighs the steps back to every earlier one within reach:
    // a read of many passes makes millions of steps, each scored from the
    // histogram. Each bin is divided by the scale once, not once per step.
    // The bins come in runs of one count (the ranges of the repeats, or
    // nothing but the period's): a division per run does.
    std::vector<int32_t> stepScore(histogram.size());
    int32_t runBin = 0;
    int32_t runScore = 0;
    for (size_t s = 0; s < histogram.size(); ++s) {
        const int32_t bin = Bin(histogram, s);
        if (bin != runBin) {
            runBin = bin;
            runScore = bin / scale;
        }
        stepScore[s] = runScore;
    }
    // A whole number of bases is below minStep exactly when it is below this.
    const auto minStepBases = static_cast<uint64_t>(std::ceil(minStep));

    std::vector<int32_t> score(n + 1);
    std::vector<int64_t> previous(n + 1, -1);
    // The clusters ascend by centre: those more than maxStep behind one
    // centre are out of reach of every later one as well.
    size_t reach = 0;
    for (size_t i = 0; i <= n; ++i) {
        const bool last = i == n;
        const uint64_t e = last ? length : clusters[i].second;
        const auto d = last ? 0 : static_cast<int32_t>(clusters[i].first);

        int32_t best = e < period ? static_cast<int32_t>(static_cast<int64_t>(e) * atPeriod /
                                                         (static_cast<int64_t>(period) * scale))
                                  : Bin(histogram, e) / scale;
        int64_t from = -1;
        while (reach < i && e - clusters[reach].second > maxStep) ++reach;
        for (size_t j = reach; j < i; ++j) {
            const uint64_t s = e - clusters[j].second;
            int32_t candidate = 0;
            if (!last) {
                if (s < minStepBases) break;
                candidate = score[j] + (s < stepScore.size() ? stepScore[s] : 0);
            } else {
                // The read's end: best one period after the last centre.
                const double off = std::abs(static_cast<double>(s) - static_cast<double>(period)) /
                                   static_cast<double>(period);
                const double t = (1.0 - std::min(off, 1.0)) * atPeriod;
                auto v = static_cast<int32_t>(std::trunc(t));
                if (s > period) v /= 10;
                candidate = score[j] + v / scale;
            }
            if (candidate > best) {
                best = candidate;
                from = static_cast<int64_t>(j);
            }
        }
        score[i] = best + d;
        previous[i] = from;
    }

    return {std::move(score), std::move(previous)};
}

std::vector<uint64_t> PlainChain(const std::vector<Cluster>& clusters, const ChainScores& scores)
{
    const auto top = std::max_element(scores.score.begin(), scores.score.end()) - scores.score.begin();
    std::vector<uint64_t> chain;
    for (int64_t i = top; i >= 0; i = scores.previous[i])
        if (static_cast<size_t>(i) < clusters.size()) chain.push_back(clusters[i].second);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

struct Input
{
    std::vector<Cluster> clusters;
    std::vector<uint32_t> histogram;
    int32_t scale = 1;
    uint64_t length = 0;
    uint64_t period = 1;
};

void ExpectAsPlain(const Input& in, const std::string& what)
{
    const auto expected = PlainScoreChain(in.clusters, in.histogram, in.scale, in.length, in.period);
    const auto got = ScoreChain(in.clusters, in.histogram, in.scale, in.length, in.period);
    ASSERT_EQ(got.score, expected.score) << what;
    ASSERT_EQ(got.previous, expected.previous) << what;
    ASSERT_EQ(ChainCentres(in.clusters, in.histogram, in.scale, in.length, in.period),
              PlainChain(in.clusters, expected))
        << what;
}

// Runs of one value over the steps: long zero stretches, bands of one value
// at the period and its multiples as the added period band gives, ramps as
// overlapping repeat ranges give, and bins that change at nearly every step.
std::vector<uint32_t> RandomHistogram(std::mt19937_64& rng, uint64_t size, uint64_t period, int32_t scale)
{
    std::vector<uint32_t> histogram(size, 0);
    const auto pick = [&](uint64_t n) {
        return n == 0 ? 0 : std::uniform_int_distribution<uint64_t>(0, n - 1)(rng);
    };
    const auto s = static_cast<uint32_t>(scale);
    // A few values only, so that equal candidates are common; a bin above
    // 2^31 counts as negative.
    const auto value = [&]() -> uint32_t {
        switch (pick(6)) {
            case 0:
                return s * static_cast<uint32_t>(pick(4));
            case 1:
                return s * static_cast<uint32_t>(pick(4)) + static_cast<uint32_t>(pick(s));
            case 2:
                return UINT32_MAX - static_cast<uint32_t>(pick(3 * s));
            case 3:
                return static_cast<uint32_t>(pick(s));
            default:
                return s * 100;
        }
    };
    switch (pick(5)) {
        case 0:  // nothing
            break;
        case 1: {  // the period's band, and maybe bands at its multiples
            const uint64_t bands = 1 + pick(4);
            const uint32_t v = value();
            for (uint64_t b = 1; b <= bands; ++b) {
                const uint64_t c = b * period;
                for (uint64_t x = c - c / 20; x < std::min(c + c / 20 + 1, size); ++x) histogram[x] = v;
            }
            break;
        }
        case 2: {  // repeat ranges adding up
            const uint64_t repeats = pick(60);
            for (uint64_t r = 0; r < repeats; ++r) {
                const uint64_t d = 2 * period * (1 + pick(3)) + pick(period / 4 + 1);
                for (uint64_t x = d / 2 - d / 40; x < std::min(d / 2 + d / 40, size); ++x)
                    histogram[x] += static_cast<uint32_t>(1 + pick(2 * s));
            }
            break;
        }
        case 3:  // short runs everywhere
            for (uint64_t x = 0; x < size;) {
                const uint32_t v = pick(3) == 0 ? 0 : value();
                const uint64_t run = 1 + pick(4);
                for (uint64_t y = x; y < std::min(x + run, size); ++y) histogram[y] = v;
                x += run;
            }
            break;
        default:  // stretches of random values and lengths
            for (uint64_t x = 0; x < size;) {
                const uint32_t v = pick(2) == 0 ? 0 : value();
                const uint64_t run = 1 + pick(period + 1);
                for (uint64_t y = x; y < std::min(x + run, size); ++y) histogram[y] = v;
                x += run;
            }
            break;
    }
    return histogram;
}

// Strictly ascending centres in [0, length]: clumps around the adapters, one
// a period apart, or spread out, sometimes closer together than the
// shortest step taken.
std::vector<Cluster> RandomClusters(std::mt19937_64& rng, uint64_t length, uint64_t period)
{
    const auto pick = [&](uint64_t n) {
        return n == 0 ? 0 : std::uniform_int_distribution<uint64_t>(0, n - 1)(rng);
    };
    std::vector<uint64_t> centres;
    const uint64_t shape = pick(3);
    if (shape == 0) {
        const uint64_t n = pick(std::min<uint64_t>(length, 400) + 1);
        for (uint64_t i = 0; i < n; ++i) centres.push_back(pick(length + 1));
    } else {
        const uint64_t width = 1 + pick(shape == 1 ? 80 : period + 1);
        const uint64_t jitter = pick(period / 10 + 2);
        for (uint64_t c = pick(period + 1); c <= length; c += period + pick(jitter + 1)) {
            const uint64_t members = 1 + pick(12);
            for (uint64_t m = 0; m < members; ++m) {
                const uint64_t x = c + pick(width) - width / 2;
                if (x <= length) centres.push_back(x);
            }
        }
    }
    std::sort(centres.begin(), centres.end());
    centres.erase(std::unique(centres.begin(), centres.end()), centres.end());
    std::vector<Cluster> clusters;
    const bool fewCounts = pick(2) == 0;
    for (const auto c : centres) clusters.emplace_back(fewCounts ? 6 + pick(2) : pick(120), c);
    return clusters;
}

}  // namespace

TEST(CentreChain, EdgeCases)
{
    const std::vector<uint32_t> band = [] {
        std::vector<uint32_t> h(200, 0);
        for (size_t i = 95; i < 105; ++i) h[i] = 500;
        return h;
    }();
    const std::vector<Input> cases = {
        {{}, band, 1, 400, 100},
        {{{10, 50}}, band, 1, 400, 100},
        // Steps of exactly period / 2.2 rounded up, and one base short of it.
        {{{10, 0}, {10, 45}, {10, 91}, {10, 136}}, band, 1, 400, 100},
        // Equal scores all along: the earliest cluster is taken.
        {{{5, 0}, {5, 1}, {5, 2}, {5, 100}, {5, 101}, {5, 200}}, band, 1, 300, 100},
        // Centres beyond the histogram and steps at the reach exactly.
        {{{1, 0}, {1, 100}, {1, 200}, {1, 300}, {1, 400}}, band, 7, 400, 100},
        // Every centre within the shortest step of the one before.
        {{{3, 10}, {4, 11}, {5, 12}, {6, 13}}, band, 1, 50, 100},
        // A period of one base and a histogram of one bin.
        {{{1, 0}, {1, 1}, {1, 2}, {2, 3}}, {4}, 2, 3, 1},
        {{{9, 5}, {2, 120}}, {}, 3, 300, 100},
    };
    for (size_t c = 0; c < cases.size(); ++c) ExpectAsPlain(cases[c], "case " + std::to_string(c));
}

TEST(CentreChain, RandomInputsScoreAsThePlainLoop)
{
    std::mt19937_64 rng(20261217);
    const auto pick = [&](uint64_t lo, uint64_t hi) {
        return std::uniform_int_distribution<uint64_t>(lo, hi)(rng);
    };
    for (int trial = 0; trial < 4000; ++trial) {
        Input in;
        const bool large = trial % 50 == 0;
        in.period = large ? pick(300, 3000) : pick(1, trial % 3 == 0 ? 12 : 300);
        in.length = large ? pick(in.period, 60000) : pick(0, 8 * in.period + 50);
        in.scale = static_cast<int32_t>(pick(0, 3) == 0 ? 1 : pick(1, 400));
        const uint64_t maxStep = std::max(in.length / 2, 2 * in.period);
        // As the search sizes it, or shorter or longer than the steps taken.
        const uint64_t size = pick(0, 4) == 0 ? pick(0, maxStep + 20) : maxStep;
        in.histogram = RandomHistogram(rng, size, in.period, in.scale);
        in.clusters = RandomClusters(rng, in.length, in.period);
        ExpectAsPlain(in, "trial " + std::to_string(trial));
        if (HasFatalFailure()) return;
    }
}
