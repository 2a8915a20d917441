#include "postprimary/labelling/CentreRefinement.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "common/api/GiveBackOnExit.h"

namespace Zelvor::Primary::Postprimary {

namespace {

// A pair and how near it lies to the point in question, as one integer: the
// distance above the pair's index in the pairs sorted by centre, so that the
// nearer comes first and, of pairs equally near, the earlier one. Read
// positions are below 2^31 (the labels hold them in 32 signed bits), so a
// distance, twice a position at most, fits in the upper half.
using Near = uint64_t;

Near MakeNear(uint64_t distance, size_t index)
{
    return distance << 32 | index;
}
uint64_t DistanceOf(Near near)
{
    return near >> 32;
}
size_t IndexOf(Near near)
{
    return static_cast<size_t>(near & UINT32_MAX);
}

// The n pairs nearest to `point`, nearest first (unless not `inOrder`: the
// same n, in any order), among the `count` pairs
// `pairs[member(0)]`, `pairs[member(1)]`, ... (ascending by centre). The
// ends of a pair centred at c add up to 2c or 2c + 1, so the pair lies at
// least 2(c - point), or 2(point - c) - 1, away: the search widens from the
// point outwards, always on the side that may still hold the nearer pair,
// and stops once neither side can beat the n found.
// The n best so far are not kept in a heap: most pairs looked at are nearer
// than the n-th best when it is kept exactly, and every one of them would
// cost a heap update. The candidates are gathered instead, and cut back to
// the n best once twice as many are held; the n-th best of the last cut
// bounds the search, a little later than the exact one would, with the
// same n at the end.
template <typename Member>
void Nearest(const std::vector<PositionPair>& pairs, size_t count, Member member, int64_t point, size_t n,
             std::vector<Near>& out, bool inOrder = true)
{
    out.clear();
    if (n == 0) return;
    const auto centreOf = [&](size_t i) { return static_cast<int64_t>(Centre(pairs[member(i)])); };
    size_t lo = 0;
    size_t hi = count;
    while (lo < hi) {
        const size_t middle = lo + (hi - lo) / 2;
        if (centreOf(middle) < point)
            lo = middle + 1;
        else
            hi = middle;
    }
    hi = lo;
    constexpr int64_t none = INT64_MAX;
    // Keys at or above the threshold cannot be among the n nearest.
    Near threshold = UINT64_MAX;
    size_t cut = n;
    const auto cutBack = [&] {
        std::nth_element(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n - 1), out.end());
        out.resize(n);
    };
    while (lo > 0 || hi < count) {
        const int64_t leftBound = lo > 0 ? 2 * (point - centreOf(lo - 1)) - 1 : none;
        const int64_t rightBound = hi < count ? 2 * (centreOf(hi) - point) : none;
        const bool left = leftBound <= rightBound;
        // A pair exactly as near as the farthest one kept may still come
        // first on position.
        if (threshold != UINT64_MAX && (left ? leftBound : rightBound) > static_cast<int64_t>(DistanceOf(threshold)))
            break;
        const size_t index = member(left ? --lo : hi++);
        const PositionPair& pair = pairs[index];
        const auto distance = static_cast<uint64_t>(std::abs(int64_t{pair.first} - point) +
                                                    std::abs(int64_t{pair.second} - point));
        const Near near = MakeNear(distance, index);
        if (near < threshold) {
            out.push_back(near);
            if (out.size() == cut) {
                cutBack();
                threshold = out.back();
                cut = 2 * n;
            }
        }
    }
    if (out.size() > n) cutBack();
    // A caller that only counts them needs them in no order.
    if (inOrder) std::sort(out.begin(), out.end());
}

struct Candidate
{
    uint64_t support;
    double centre;
};

}  // namespace

std::vector<uint64_t> RefineCentres(const std::vector<uint64_t>& chain, const std::vector<PositionPair>& pairs,
                                    uint64_t period, uint64_t k, uint64_t neighbours, uint64_t mergeDistance)
{
    const double third = static_cast<double>(period / 3);
    const double maxSpan = 2.2 * static_cast<double>(period);
    const size_t n = std::min<size_t>(neighbours, pairs.size());

    // Kept by the thread, like the pair lists they index: pairs longer than
    // a k-mer and the others, each in centre order; 32-bit, like the pairs.
    thread_local std::vector<uint32_t> longer;
    thread_local std::vector<uint32_t> shorter;
    const GiveBackOnExit giveBack(keptBufferBytes, longer, shorter);
    longer.clear();
    shorter.clear();
    // A palindrome pair spans at least 2k - 1 bases: only the pairs put in
    // for adapter calls near the ends can be this short, and mostly none
    // is. Without them the longer pairs are all pairs, and need no list.
    const bool allLonger =
        std::none_of(pairs.begin(), pairs.end(), [k](const PositionPair& p) { return Span(p) <= k; });
    if (!allLonger) {
        for (size_t i = 0; i < pairs.size(); ++i)
            (Span(pairs[i]) <= k ? shorter : longer).push_back(static_cast<uint32_t>(i));
    }
    const size_t longerCount = allLonger ? pairs.size() : longer.size();
    const auto any = [](size_t i) { return i; };
    const auto longerOne = [](size_t i) { return longer[i]; };
    const auto shorterOne = [](size_t i) { return shorter[i]; };

    std::vector<Near> nearest;
    nearest.reserve(n);
    // Support of a point: the pairs among its nearest that straddle it.
    // Pairs not longer than a k-mer say little about where a centre is, so
    // they count only when too few longer ones exist.
    // The points are whole numbers: chained centres and truncated medians.
    const auto straddling = [&](double u) {
        uint64_t count = 0;
        for (const Near e : nearest) {
            const PositionPair& pair = pairs[IndexOf(e)];
            if (static_cast<double>(pair.second) < u && u < static_cast<double>(pair.first)) ++count;
        }
        return count;
    };
    const auto support = [&](double u) {
        const auto point = static_cast<int64_t>(u);
        const size_t fromLonger = std::min(n, longerCount);
        if (allLonger)
            Nearest(pairs, pairs.size(), any, point, fromLonger, nearest, false);
        else
            Nearest(pairs, longer.size(), longerOne, point, fromLonger, nearest, false);
        uint64_t count = straddling(u);
        if (longerCount < n) {
            Nearest(pairs, shorter.size(), shorterOne, point, n - longerCount, nearest, false);
            count += straddling(u);
        }
        return count;
    };

    std::vector<Candidate> out;
    std::vector<double> collected;
    std::vector<double> values;
    std::vector<std::pair<double, uint64_t>> weighed;
    for (const auto chained : chain) {
        const auto s = static_cast<double>(chained);
        Nearest(pairs, pairs.size(), any, static_cast<int64_t>(chained), n, nearest);
        // The chained centre is often its own median too: a point weighed
        // once is not weighed again. When all the pairs nearest to it are
        // longer than a k-mer, they are its nearest longer pairs as well,
        // and its support is known already.
        weighed.clear();
        if (longerCount >= n && std::all_of(nearest.begin(), nearest.end(),
                                             [&](const Near e) { return Span(pairs[IndexOf(e)]) > k; }))
            weighed.emplace_back(s, straddling(s));

        collected.clear();
        values.clear();
        for (const Near e : nearest) {
            const auto centre = static_cast<double>(Centre(pairs[IndexOf(e)]));
            if (!out.empty() && out.back().centre + third > centre) continue;
            if (centre < s - third || centre > s + third) continue;
            if (static_cast<double>(DistanceOf(e)) <= maxSpan) {
                collected.push_back(centre);
                if (collected.size() == 10) {
                    auto ten = collected;
                    std::nth_element(ten.begin(), ten.begin() + 5, ten.end());
                    values.push_back(std::trunc(ten[5]));
                }
            }
        }
        values.push_back(s);
        if (!collected.empty()) {
            const auto middle = collected.begin() + static_cast<std::ptrdiff_t>(collected.size() / 2);
            std::nth_element(collected.begin(), middle, collected.end());
            values.push_back(std::trunc(*middle));
        }

        double winner = values.front();
        uint64_t winnerCount = 0;
        bool first = true;
        for (const double u : values) {
            const auto known = std::find_if(weighed.begin(), weighed.end(),
                                            [u](const std::pair<double, uint64_t>& w) { return w.first == u; });
            const uint64_t count = known != weighed.end() ? known->second : support(u);
            if (known == weighed.end()) weighed.emplace_back(u, count);
            if (first || count > winnerCount) {
                winner = u;
                winnerCount = count;
                first = false;
            }
        }

        if (!out.empty() && std::abs(winner - out.back().centre) <= static_cast<double>(mergeDistance)) {
            if (winnerCount > out.back().support) out.back() = {winnerCount, winner};
        } else if (winnerCount >= 2) {
            out.push_back({winnerCount, winner});
        }
    }

    std::vector<uint64_t> centres;
    centres.reserve(out.size());
    for (const auto& candidate : out) centres.push_back(static_cast<uint64_t>(candidate.centre));
    return centres;
}

}  // namespace Zelvor::Primary::Postprimary
