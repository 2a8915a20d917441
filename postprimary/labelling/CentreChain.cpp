#include "postprimary/labelling/CentreChain.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <utility>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "common/api/GiveBackOnExit.h"

namespace Zelvor::Primary::Postprimary {

namespace {

int32_t HistogramAt(const std::vector<uint32_t>& histogram, uint64_t index)
{
    return index < histogram.size() ? static_cast<int32_t>(histogram[index]) : 0;
}

// A cluster's score and index as one integer: the score above the complement
// of the index, so that the larger of two is the higher score and, of equal
// scores, the earlier cluster, the one a step prefers.
using Ranked = int64_t;

Ranked Rank(int32_t score, size_t index)
{
    return static_cast<int64_t>(score) * (int64_t{1} << 32) + (UINT32_MAX - static_cast<uint32_t>(index));
}
int32_t ScoreOf(Ranked ranked)
{
    return static_cast<int32_t>(ranked >> 32);
}
size_t IndexOf(Ranked ranked)
{
    return UINT32_MAX - static_cast<uint32_t>(ranked & UINT32_MAX);
}

// The best of any run of scored clusters in constant time: for every power
// of two 2^k, the best of the 2^k clusters from each one on. A cluster's
// score completes the runs that end at it.
class RangeBest
{
public:
    // `room` is only written to.
    RangeBest(size_t n, std::vector<Ranked>& room) : n_{n}, best_{room}
    {
        best_.resize(n * static_cast<size_t>(std::bit_width(n)));
    }

    // Cluster i is scored, and those before it were.
    void Add(size_t i, Ranked ranked)
    {
        best_[i] = ranked;
        for (size_t k = 1, half = 1; 2 * half <= i + 1; ++k, half *= 2) {
            const size_t first = i + 1 - 2 * half;
            best_[k * n_ + first] = std::max(best_[(k - 1) * n_ + first], best_[(k - 1) * n_ + first + half]);
        }
    }

    // The best of clusters first to last, both included.
    Ranked Best(size_t first, size_t last) const
    {
        const auto k = static_cast<size_t>(std::bit_width(last - first + 1)) - 1;
        const Ranked* row = best_.data() + k * n_;
        return std::max(row[first], row[last + 1 - (size_t{1} << k)]);
    }

private:
    size_t n_;
    std::vector<Ranked>& best_;
};

// A run of steps that score alike: from `low` bases up to the next run.
struct StepRun
{
    uint64_t low;
    int32_t score;
};

}  // namespace

ChainScores ScoreChain(const std::vector<Cluster>& clusters, const std::vector<uint32_t>& histogram,
                       int32_t scale, uint64_t length, uint64_t period)
{
    const uint64_t maxStep = std::max(length / 2, 2 * period);
    const int32_t atPeriod = HistogramAt(histogram, period);
    const double minStep = static_cast<double>(period) / 2.2;
    const size_t n = clusters.size();
    // A whole number of bases is below minStep exactly when it is below this.
    const auto minStepBases = static_cast<uint64_t>(std::ceil(minStep));

    // Reads are BAM records, their lengths and so the steps and the number
    // of clusters held in 32 bits.
    thread_local std::vector<StepRun> runs;
    thread_local std::vector<uint32_t> runOf;
    thread_local std::vector<uint32_t> upTo;
    thread_local std::vector<Ranked> rangeRoom;
    const GiveBackOnExit giveBack(keptBufferBytes, runs, runOf, upTo, rangeRoom);

    // A step scores its histogram bin divided by the scale. The bins come in
    // runs of one count, and the scores in longer runs still: nothing over
    // most steps, one value over the period's band. Each run of scores is
    // looked at once per centre; every step knows its run. No run reaches
    // below the shortest step taken.
    runs.clear();
    runOf.resize(maxStep + 1);
    uint64_t runStart = 0;
    const auto binChange = [&](uint64_t s, int32_t value) {
        const int32_t stepScore = value / scale;
        if (stepScore == runs.back().score) return;
        std::fill(runOf.begin() + static_cast<ptrdiff_t>(runStart), runOf.begin() + static_cast<ptrdiff_t>(s),
                  static_cast<uint32_t>(runs.size() - 1));
        runs.push_back({std::max(s, minStepBases), stepScore});
        runStart = s;
    };
    runs.push_back({minStepBases, HistogramAt(histogram, 0) / scale});
    const uint64_t bins = std::min<uint64_t>(histogram.size(), maxStep + 1);
    const uint32_t* bin = histogram.data();
    uint64_t b = 1;
#ifdef __SSE2__
    // Sixteen bins at a time through a run, one at a time where it ends.
    for (; b + 16 <= bins; b += 16) {
        const __m128i run = _mm_set1_epi32(static_cast<int32_t>(bin[b - 1]));
        const auto* block = reinterpret_cast<const __m128i*>(bin + b);
        const __m128i same = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(block), run),
                                                         _mm_cmpeq_epi32(_mm_loadu_si128(block + 1), run)),
                                           _mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(block + 2), run),
                                                         _mm_cmpeq_epi32(_mm_loadu_si128(block + 3), run)));
        if (_mm_movemask_epi8(same) == 0xFFFF) continue;
        for (uint64_t k = b; k < b + 16; ++k)
            if (bin[k] != bin[k - 1]) binChange(k, static_cast<int32_t>(bin[k]));
    }
#endif
    for (; b < bins; ++b)
        if (bin[b] != bin[b - 1]) binChange(b, static_cast<int32_t>(bin[b]));
    // Steps beyond the histogram score nothing.
    if (bins > 0 && bins <= maxStep && bin[bins - 1] != 0) binChange(bins, 0);
    std::fill(runOf.begin() + static_cast<ptrdiff_t>(runStart), runOf.end(),
              static_cast<uint32_t>(runs.size() - 1));

    // How many clusters are centred at or before each position up to the
    // last centre: the clusters a run of steps back from a centre reaches.
    upTo.resize(n == 0 ? 0 : clusters.back().second + 1);
    for (size_t k = 0; k < n; ++k)
        std::fill(upTo.begin() + static_cast<ptrdiff_t>(k == 0 ? 0 : clusters[k - 1].second),
                  upTo.begin() + static_cast<ptrdiff_t>(clusters[k].second), static_cast<uint32_t>(k));
    if (n > 0) upTo.back() = static_cast<uint32_t>(n);

    const auto startScore = [&](uint64_t e) {
        return e < period ? static_cast<int32_t>(static_cast<int64_t>(e) * atPeriod /
                                                 (static_cast<int64_t>(period) * scale))
                          : HistogramAt(histogram, e) / scale;
    };

    std::vector<int32_t> score(n + 1);
    std::vector<int64_t> previous(n + 1, -1);
    RangeBest ranked(n, rangeRoom);
    // The clusters ascend by centre: those more than maxStep behind one
    // centre are out of reach of every later one as well.
    size_t reach = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t e = clusters[i].second;
        int32_t best = startScore(e);
        int64_t from = -1;
        while (reach < i && e - clusters[reach].second > maxStep) ++reach;
        // The clusters whose steps to this one score alike weigh in as the
        // best of them, a run of steps in one look however many clusters it
        // holds. A step's score added to a cluster's ranks it as the step.
        // Each look waits for the one before it (where it ends is where the
        // next begins), so two halves of the clusters are looked through at
        // once, each half's looks between the other's.
        Ranked top = std::numeric_limits<Ranked>::min();
        const auto look = [&](size_t& j, size_t last) {
            const uint64_t s = e - clusters[j].second;
            if (s < minStepBases) {
                j = last;
                return;
            }
            const StepRun run = runs[runOf[s]];
            const size_t end = std::min<size_t>(upTo[e - run.low], last);
            top =
                std::max(top, ranked.Best(j, end - 1) + static_cast<int64_t>(run.score) * (int64_t{1} << 32));
            j = end;
        };
        const size_t half = reach + (i - reach) / 2;
        size_t low = reach;
        size_t high = half;
        while (low < half && high < i) {
            look(low, half);
            look(high, i);
        }
        while (low < half) look(low, half);
        while (high < i) look(high, i);
        if (ScoreOf(top) > best) {
            best = ScoreOf(top);
            from = static_cast<int64_t>(IndexOf(top));
        }
        score[i] = best + static_cast<int32_t>(clusters[i].first);
        previous[i] = from;
        ranked.Add(i, Rank(score[i], i));
    }

    // The read's end: best one period after the last centre.
    int32_t best = startScore(length);
    int64_t from = -1;
    while (reach < n && length - clusters[reach].second > maxStep) ++reach;
    for (size_t j = reach; j < n; ++j) {
        const uint64_t s = length - clusters[j].second;
        const double off =
            std::abs(static_cast<double>(s) - static_cast<double>(period)) / static_cast<double>(period);
        const double t = (1.0 - std::min(off, 1.0)) * atPeriod;
        auto v = static_cast<int32_t>(std::trunc(t));
        if (s > period) v /= 10;
        const int32_t candidate = score[j] + v / scale;
        if (candidate > best) {
            best = candidate;
            from = static_cast<int64_t>(j);
        }
    }
    score[n] = best;
    previous[n] = from;

    return {std::move(score), std::move(previous)};
}

std::vector<uint64_t> ChainCentres(const std::vector<Cluster>& clusters,
                                   const std::vector<uint32_t>& histogram, int32_t scale, uint64_t length,
                                   uint64_t period)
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
