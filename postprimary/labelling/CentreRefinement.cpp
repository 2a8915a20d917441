#include "postprimary/labelling/CentreRefinement.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "common/api/GiveBackOnExit.h"

namespace Zelvor::Primary::Postprimary {

namespace {

// A pair and how near it lies to the point in question.
struct Near
{
    double distance;
    size_t index;  // in the pairs sorted by centre

    bool operator<(const Near& other) const
    {
        return distance < other.distance || (distance == other.distance && index < other.index);
    }
};

// The n pairs nearest to `point`, nearest first (unless not `inOrder`: the
// same n, in any order), among the `count` pairs
// `pairs[member(0)]`, `pairs[member(1)]`, ... (ascending by centre). The
// ends of a pair centred at c add up to 2c or 2c + 1, so the pair lies at
// least 2(c - point), or 2(point - c) - 1, away: the search widens from the
// point outwards, always on the side that may still hold the nearer pair,
// and stops once neither side can beat the n found.
template <typename Member>
void Nearest(const std::vector<PositionPair>& pairs, size_t count, Member member, double point, size_t n,
             std::vector<Near>& out, bool inOrder = true)
{
    out.clear();
    if (n == 0) return;
    const auto centreOf = [&](size_t i) { return static_cast<double>(Centre(pairs[member(i)])); };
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
    constexpr double none = std::numeric_limits<double>::infinity();
    while (lo > 0 || hi < count) {
        const double leftBound = lo > 0 ? 2 * (point - centreOf(lo - 1)) - 1 : none;
        const double rightBound = hi < count ? 2 * (centreOf(hi) - point) : none;
        const bool left = leftBound <= rightBound;
        // A pair exactly as near as the farthest one kept may still come
        // first on position.
        if (out.size() == n && (left ? leftBound : rightBound) > out.front().distance) break;
        const size_t index = member(left ? --lo : hi++);
        const PositionPair& pair = pairs[index];
        const Near near{std::abs(static_cast<double>(pair.first) - point) +
                            std::abs(static_cast<double>(pair.second) - point),
                        index};
        if (out.size() < n) {
            out.push_back(near);
            std::push_heap(out.begin(), out.end());
        } else if (near < out.front()) {
            std::pop_heap(out.begin(), out.end());
            out.back() = near;
            std::push_heap(out.begin(), out.end());
        }
    }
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
    for (size_t i = 0; i < pairs.size(); ++i)
        (Span(pairs[i]) <= k ? shorter : longer).push_back(static_cast<uint32_t>(i));
    const auto any = [](size_t i) { return i; };
    const auto longerOne = [](size_t i) { return longer[i]; };
    const auto shorterOne = [](size_t i) { return shorter[i]; };

    std::vector<Near> nearest;
    nearest.reserve(n);
    // Support of a point: the pairs among its nearest that straddle it.
    // Pairs not longer than a k-mer say little about where a centre is, so
    // they count only when too few longer ones exist.
    const auto support = [&](double u) {
        uint64_t count = 0;
        const auto straddling = [&] {
            for (const Near& e : nearest)
                if (static_cast<double>(pairs[e.index].second) < u && u < static_cast<double>(pairs[e.index].first))
                    ++count;
        };
        Nearest(pairs, longer.size(), longerOne, u, std::min(n, longer.size()), nearest, false);
        straddling();
        if (longer.size() < n) {
            Nearest(pairs, shorter.size(), shorterOne, u, n - longer.size(), nearest, false);
            straddling();
        }
        return count;
    };

    std::vector<Candidate> out;
    std::vector<double> collected;
    std::vector<double> values;
    std::vector<std::pair<double, uint64_t>> weighed;
    for (const auto chained : chain) {
        const auto s = static_cast<double>(chained);
        Nearest(pairs, pairs.size(), any, s, n, nearest);

        collected.clear();
        values.clear();
        for (const Near& e : nearest) {
            const auto centre = static_cast<double>(Centre(pairs[e.index]));
            if (!out.empty() && out.back().centre + third > centre) continue;
            if (centre < s - third || centre > s + third) continue;
            if (e.distance <= maxSpan) {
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
        // The chained centre is often its own median too: a point weighed
        // once is not weighed again.
        weighed.clear();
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
