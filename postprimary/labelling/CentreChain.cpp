#include "postprimary/labelling/CentreChain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace Zelvor::Primary::Postprimary {

namespace {

int32_t HistogramAt(const std::vector<uint32_t>& histogram, uint64_t index)
{
    return index < histogram.size() ? static_cast<int32_t>(histogram[index]) : 0;
}

}  // namespace

ChainScores ScoreChain(const std::vector<Cluster>& clusters, const std::vector<uint32_t>& histogram, int32_t scale,
                       uint64_t length, uint64_t period)
{
    const uint64_t maxStep = std::max(length / 2, 2 * period);
    const int32_t atPeriod = HistogramAt(histogram, period);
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
        const int32_t bin = HistogramAt(histogram, s);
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
                                  : HistogramAt(histogram, e) / scale;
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

std::vector<uint64_t> ChainCentres(const std::vector<Cluster>& clusters, const std::vector<uint32_t>& histogram,
                                   int32_t scale, uint64_t length, uint64_t period)
{
    const auto [score, previous] = ScoreChain(clusters, histogram, scale, length, period);
    const size_t n = clusters.size();
    const auto top = std::max_element(score.begin(), score.end()) - score.begin();
    std::vector<uint64_t> chain;
    for (int64_t i = top; i >= 0; i = previous[i])
        if (static_cast<size_t>(i) < n) chain.push_back(clusters[i].second);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

}  // namespace Zelvor::Primary::Postprimary
