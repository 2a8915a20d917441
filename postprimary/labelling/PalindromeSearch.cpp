#include "postprimary/labelling/PalindromeSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>

#include "common/api/GiveBackOnExit.h"
#include "common/api/logging/ZVLogger.h"
#include "postprimary/labelling/CentreChain.h"
#include "postprimary/labelling/CentreRefinement.h"
#include "postprimary/labelling/KmerMatches.h"
#include "postprimary/labelling/PalindromePairs.h"
#include "postprimary/labelling/PeriodEstimate.h"
#include "postprimary/labelling/RadixSort.h"

namespace Zelvor::Primary::Postprimary {

namespace {

std::vector<Cluster> ClusterCentres(const std::vector<PositionPair>& pairs, uint64_t m, uint64_t period,
                                    uint64_t length)
{
    const uint64_t minCount = std::min<uint64_t>(std::max<uint64_t>(m / 4, 6), pairs.size());
    std::vector<Cluster> clusters;
    uint64_t previous = 0;
    size_t lo = 0;
    size_t hi = 0;
    for (const auto& pair : pairs) {
        const uint64_t h = Centre(pair);
        if (h == previous) continue;
        previous = h;
        while (lo < pairs.size() && Centre(pairs[lo]) + 40 < h) ++lo;
        while (hi < pairs.size() && Centre(pairs[hi]) <= h + 40) ++hi;
        const uint64_t count = hi - lo;
        // Near the read's ends a centre has only part of a pass on one side
        // to gather evidence from.
        uint64_t threshold = minCount;
        if (h < period)
            threshold = minCount * h / period;
        else if (length - h < period)
            threshold = minCount * (length - h) / period;
        if (count >= threshold) clusters.emplace_back(count, h);
    }
    return clusters;
}

std::vector<uint64_t> AdapterBegins(const std::vector<RegionLabel>& adapters)
{
    std::vector<uint64_t> begins;
    for (const auto& adapter : adapters) begins.push_back(static_cast<uint64_t>(adapter.begin));
    return begins;
}

}  // namespace

std::pair<uint64_t, uint64_t> HashKmer(const std::string& sequence, uint64_t pos, uint64_t k,
                                       const std::vector<uint64_t>& powers)
{
    uint64_t forward = 0;
    uint64_t reverse = 0;
    for (uint64_t i = 0; i < k && pos + i < sequence.size(); ++i) {
        switch (sequence[pos + i]) {
            case 'A':
                forward = 4 * forward;
                reverse += 3 * powers[i];
                break;
            case 'C':
                forward = 4 * forward + 1;
                reverse += 2 * powers[i];
                break;
            case 'G':
                forward = 4 * forward + 2;
                reverse += powers[i];
                break;
            case 'T':
                forward = 4 * forward + 3;
                break;
            default:
                break;
        }
    }
    return {forward, reverse};
}

std::pair<uint64_t, uint64_t> UpdateKmerHash(const std::string& sequence, uint64_t pos, uint64_t k,
                                             const std::vector<uint64_t>& powers, uint64_t forward,
                                             uint64_t reverse)
{
    const uint64_t p = powers[k - 1];
    switch (sequence[pos - 1]) {
        case 'A':
            forward = 4 * forward;
            reverse = (reverse - 3) / 4;
            break;
        case 'C':
            forward = 4 * (forward - p);
            reverse = (reverse - 2) / 4;
            break;
        case 'G':
            forward = 4 * (forward - 2 * p);
            reverse = (reverse - 1) / 4;
            break;
        case 'T':
            forward = 4 * (forward - 3 * p);
            reverse = reverse / 4;
            break;
        default:
            break;
    }
    switch (sequence[pos + k - 1]) {
        case 'A':
            reverse += 3 * p;
            break;
        case 'C':
            forward += 1;
            reverse += 2 * p;
            break;
        case 'G':
            forward += 2;
            reverse += p;
            break;
        case 'T':
            forward += 3;
            break;
        default:
            break;
    }
    return {forward, reverse};
}

namespace {

// The chained centres, none when the sequence is shorter than a k-mer, or
// nothing at all when the adapter calls give no lap to chain them by.
std::optional<std::vector<uint64_t>> ChainedCentres(const std::string& hqSequence,
                                                    const std::vector<RegionLabel>& adapters, uint64_t hqBegin,
                                                    uint64_t k, uint64_t neighbours)
{
    const uint64_t length = hqSequence.size();
    if (length < k) return std::vector<uint64_t>{};

    // Kept by the thread: at about one pair per base they are too large for
    // the allocator to keep at hand between reads.
    thread_local std::vector<PositionPair> palindromes;
    thread_local std::vector<PositionPair> repeats;
    thread_local std::vector<uint32_t> histogram;
    const GiveBackOnExit giveBack(keptBufferBytes, palindromes, repeats, histogram);
    palindromes.clear();
    repeats.clear();
    FindKmerMatches(hqSequence, k, palindromes, repeats);

    // Exact k-mer matches are the rarer the more errors the read has; the
    // mean distance between matches stands in for the read's base accuracy.
    uint64_t gapSum = 0;
    if (palindromes.size() > 1) gapSum += palindromes.back().first - palindromes.front().first;
    if (repeats.size() > 1) gapSum += repeats.back().first - repeats.front().first;
    const uint64_t matches = palindromes.size() + repeats.size();
    const double a =
        matches > 0 ? 0.82 + 0.06 * std::max(0.0, 1.0 - static_cast<double>(gapSum / matches) / 200.0) : 0.86;
    const double pk = std::pow(a, 2.0 * static_cast<double>(k));
    const double expected = pk * static_cast<double>(length) / 3.0;

    const auto estimate =
        EstimatePeriod(palindromes, repeats, adapters, hqSequence, static_cast<uint64_t>(expected), hqBegin);
    // Without a period nothing can be chained; an adapter that spans the
    // whole HQ region gives a period of 0.
    if (!estimate.valid || estimate.period == 0) return std::nullopt;
    const uint64_t period = estimate.period;

    int32_t scale =
        static_cast<int32_t>(std::trunc((static_cast<double>(length) - static_cast<double>(period)) * pk)) /
        60;
    if (scale <= 0) scale = 1;
    histogram.assign(std::max(length / 2, 2 * period), 0);

    bool fromRepeats = false;
    if (static_cast<double>(repeats.size()) > static_cast<double>(palindromes.size() / 4) &&
        static_cast<double>(repeats.size()) > expected && !repeats.empty()) {
        // Each repeat adds 1 over a range: mark where ranges start and end,
        // then add up once.
        bool any = false;
        for (const auto& r : repeats) {
            const uint64_t d = Span(r);
            const uint64_t lo = d / 2 - d / 40;
            const uint64_t hi = std::min<uint64_t>(d / 2 + d / 40, histogram.size());
            if (lo < hi) {
                ++histogram[lo];
                if (hi < histogram.size()) --histogram[hi];
                any = true;
            }
        }
        // The bins count in 32 bits, wrapping where a range ends; the
        // running sum wraps back, and every sum is a count.
        uint32_t running = 0;
        for (auto& bin : histogram) {
            running += bin;
            bin = running;
        }
        fromRepeats = any && !estimate.fromAdapters;
    }
    if (!fromRepeats) {
        const uint64_t lo = period - period / 20;
        const uint64_t hi = std::min<uint64_t>(period + period / 20, histogram.size());
        for (uint64_t i = lo; i < hi; ++i) histogram[i] += static_cast<uint32_t>(scale) * 100;
    }

    const auto m = static_cast<uint64_t>(std::trunc(static_cast<double>(period) * pk));

    // Adapters found by alignment are evidence too, weighed by how well they
    // aligned and how palindromic their flanks are. A negative flank score
    // (no flank alignment at all) adds nothing.
    for (const auto& adapter : adapters) {
        if (!(static_cast<double>(adapter.accuracy) > 0.6)) continue;
        const uint64_t flankTerm =
            adapter.flankScore > 0 ? static_cast<uint64_t>(adapter.flankScore) * m / 300 : 0;
        const auto count = std::clamp<uint64_t>(
            static_cast<uint64_t>(std::trunc(static_cast<float>(m) * adapter.accuracy)) + flankTerm, 26, 100);
        const int64_t c =
            (static_cast<int64_t>(adapter.begin) + adapter.end) / 2 - static_cast<int64_t>(hqBegin);
        if (c < 0 || c > static_cast<int64_t>(length)) continue;
        const auto centre = static_cast<uint64_t>(c);
        const uint64_t w = std::min({centre, period / 8, length - centre});
        palindromes.insert(palindromes.end(), count,
                           PositionPair{static_cast<uint32_t>(centre + w), static_cast<uint32_t>(centre - w)});
    }
    if (palindromes.empty()) return std::vector<uint64_t>{};

    // Pairs wider than a few passes join unrelated laps; they stay only when
    // there are no others.
    const auto wide = [period](const PositionPair& p) { return Span(p) >= 3 * period; };
    if (!std::all_of(palindromes.begin(), palindromes.end(), wide))
        palindromes.erase(std::remove_if(palindromes.begin(), palindromes.end(), wide), palindromes.end());
    // By centre, and pairs of one centre by span. A centre and a span fix
    // both ends of a pair (the ends' sum and difference are both even or
    // both odd), so pairs alike in both are equal: any sort gives the one
    // order. Sorted as one integer each, centre above span, which compares
    // in one instruction where the pairs would be summed at each comparison.
    thread_local std::vector<uint64_t> keys;
    thread_local std::vector<uint64_t> sortRoom;
    keys.clear();
    keys.reserve(palindromes.size());
    for (const PositionPair& p : palindromes) keys.push_back(Centre(p) << 32 | Span(p));
    RadixSort(keys, sortRoom);
    for (size_t i = 0; i < keys.size(); ++i) {
        const uint64_t span = keys[i] & UINT32_MAX;
        const uint64_t sum = 2 * (keys[i] >> 32) + (span & 1);
        palindromes[i] =
            PositionPair{static_cast<uint32_t>((sum + span) / 2), static_cast<uint32_t>((sum - span) / 2)};
    }
    GiveBackIfLarger(keys, keptBufferBytes);
    GiveBackIfLarger(sortRoom, keptBufferBytes);

    const auto clusters = ClusterCentres(palindromes, m, period, length);
    const auto chain = ChainCentres(clusters, histogram, scale, length, period);
    auto centres = RefineCentres(chain, palindromes, period, k, neighbours, period / 8);
    for (auto& centre : centres) centre += hqBegin;
    return centres;
}

}  // namespace

std::vector<uint64_t> PalindromeTrieCenter(const std::string& hqSequence,
                                           const std::vector<RegionLabel>& adapters, uint64_t hqBegin,
                                           uint64_t k, uint64_t neighbours)
{
    auto centres = ChainedCentres(hqSequence, adapters, hqBegin, k, neighbours);
    return centres ? std::move(*centres) : AdapterBegins(adapters);
}

std::vector<RegionLabel> PalindromeSearch(const std::string& read, const std::vector<RegionLabel>& adapters,
                                          const RegionLabel& hqRegion)
{
    const std::string hqSequence = read.substr(
        static_cast<size_t>(hqRegion.begin), static_cast<size_t>(std::max(hqRegion.end - hqRegion.begin, 0)));
    const auto chained = ChainedCentres(hqSequence, adapters, static_cast<uint64_t>(hqRegion.begin), 15, 50);
    // Calls that lie no more than 25 bases apart (adapter and primer dimers)
    // give no lap to chain centres by, and the palindromes have nothing to
    // add to them. Their begins, which would stand in for centres, lie half
    // an adapter from the calls' centres, mostly beyond the tolerance: each
    // call would turn into an empty label at its begin, its bases left to
    // the subread after it.
    if (!chained) return adapters;
    const auto& centres = *chained;

    std::vector<RegionLabel> result;
    result.reserve(adapters.size());
    size_t j = 0;
    bool firstUsed = false;
    // Without centres there is nothing to match and no tolerance to compute.
    const uint64_t tolerance =
        centres.empty()
            ? 0
            : static_cast<uint64_t>(std::max(hqRegion.end - hqRegion.begin, 0)) / centres.size() / 10;

    for (size_t ci = 0; ci < centres.size(); ++ci) {
        const auto f = static_cast<int32_t>(centres[ci]);
        if (!result.empty() && f < result.back().end) continue;

        bool matched = false;
        bool skip = false;
        for (size_t i = j; i < adapters.size(); ++i) {
            const auto& adapter = adapters[i];
            const int32_t o = (adapter.begin + adapter.end) / 2;
            const int64_t dist = std::abs(static_cast<int64_t>(f) - o);
            if (ci + 1 < centres.size() &&
                std::abs(static_cast<int64_t>(static_cast<int32_t>(centres[ci + 1])) - o) < dist) {
                // This adapter belongs to the next centre.
                if (adapter.begin < f && f < adapter.end) skip = true;
                break;
            }
            if (static_cast<uint64_t>(dist) < tolerance) {
                result.push_back(adapter);
                j = i + 1;
                if (i == 0) firstUsed = true;
                matched = true;
                break;
            }
        }
        if (skip || matched) continue;

        if (hqRegion.begin < f && f < hqRegion.end && (result.empty() || f > result.back().end)) {
            RegionLabel label(f, f, 0.0, 0, RegionLabelType::ADAPTER);
            label.flankScore = 0;
            label.accuracy = 0.0f;
            result.push_back(label);
        }
    }

    if (!adapters.empty() && j < adapters.size() && hqRegion.end - adapters.back().end < 200 &&
        (result.empty() || adapters.back().begin > result.back().end))
        result.push_back(adapters.back());
    if (!adapters.empty() && !firstUsed && adapters.front().begin - hqRegion.begin < 700)
        result.insert(result.begin(), adapters.front());
    // The leading adapter may belong after zero-length labels made from
    // earlier centres, and read cutting needs the list in read order: out of
    // order, it writes the bases between them twice.
    std::stable_sort(result.begin(), result.end(), RegionBeginComparer);

    for (size_t i = 1; i < result.size(); ++i) {
        for (size_t e = 0; e < i; ++e) {
            if (result[i].begin < result[e].end && result[e].begin < result[i].end) {
                ZV_LOG(ERROR) << "Overlapping adapters identified!";
                return adapters;
            }
        }
    }
    // A zero-length label overlaps nothing, yet one at the begin of a call
    // (the leading adapter put back where a centre made an empty label at
    // its begin) marks the junction the call already marks, and read
    // cutting, which goes on from the end of each label, would go back to it
    // and write the call's bases twice. The call stays.
    int32_t reached = std::numeric_limits<int32_t>::min();
    std::erase_if(result, [&reached](const RegionLabel& label) {
        if (label.begin < reached) return true;
        reached = std::max(reached, label.end);
        return false;
    });
    return result;
}

}  // namespace Zelvor::Primary::Postprimary
