#include "postprimary/labelling/PeriodEstimate.h"

#include <algorithm>
#include <iterator>

#include "postprimary/labelling/RadixSort.h"

namespace Zelvor::Primary::Postprimary {

PeriodEstimate EstimatePeriod(const std::vector<PositionPair>& palindromes,
                              const std::vector<PositionPair>& repeats,
                              const std::vector<RegionLabel>& adapters, const std::string& sequence,
                              uint64_t expected, uint64_t hqBegin)
{
    const uint64_t length = sequence.size();
    PeriodEstimate estimate;
    estimate.period = length / 2;
    uint64_t minPeriod = length / 2;
    uint64_t maxPeriod = 0;

    // Direct repeats lie two passes apart (forward to forward).
    const bool useRepeats = repeats.size() > palindromes.size() / 4 && repeats.size() > expected;
    if (useRepeats) {
        std::vector<int64_t> distances;
        distances.reserve(repeats.size());
        for (const auto& r : repeats) distances.push_back(static_cast<int64_t>(Span(r)));
        std::vector<int64_t> sortRoom;
        RadixSort(distances, sortRoom);
        const int64_t window = distances[distances.size() / 2] / 20;
        int64_t winner = 0;
        size_t winnerCount = 0;
        // The window [d - window, d + window) only moves up as d does.
        size_t lo = 0;
        size_t hi = 0;
        for (const auto d : distances) {
            while (distances[lo] < d - window) ++lo;
            while (hi < distances.size() && distances[hi] < d + window) ++hi;
            const size_t count = hi - lo;
            if (count >= winnerCount) {
                winnerCount = count;
                winner = d;
            }
        }
        estimate.period = static_cast<uint64_t>(winner) / 2;
        minPeriod = std::min(minPeriod, estimate.period);
        maxPeriod = std::max(maxPeriod, estimate.period);
    }

    // An adapter beyond either end of the sequence says nothing about its
    // laps, and its distance to the end it lies past would be negative.
    const auto hqEnd = static_cast<int64_t>(hqBegin + length);
    std::vector<RegionLabel> inside;
    inside.reserve(adapters.size());
    std::copy_if(adapters.begin(), adapters.end(), std::back_inserter(inside), [&](const RegionLabel& a) {
        return a.begin >= static_cast<int64_t>(hqBegin) && a.end <= hqEnd;
    });

    uint64_t g = length;
    if (inside.size() == 1) {
        const auto before = static_cast<uint64_t>(inside[0].begin) - hqBegin;
        const auto after = hqBegin + length - static_cast<uint64_t>(inside[0].end);
        g = std::max(before, after);
        minPeriod = std::min(minPeriod, g);
        maxPeriod = std::max(maxPeriod, g);
    } else if (inside.size() > 1) {
        // The subreads between calls, not the laps: this value also decides
        // whether the direct repeats' period stands (within 2.5 times of it).
        // Measured from begin to begin it lets stand a repeat period of two
        // or more laps, which noisy reads give, and only every second call or
        // fewer is chained.
        std::vector<int32_t> gaps;
        for (size_t i = 1; i < inside.size(); ++i) {
            const int32_t gap = inside[i].begin - inside[i - 1].end;
            if (gap >= 26) gaps.push_back(gap);
        }
        if (gaps.empty()) return estimate;
        int32_t sum = 0;
        for (const auto gap : gaps) sum += gap;
        const auto mean = static_cast<uint64_t>(sum / static_cast<int32_t>(gaps.size()));
        std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2),
                         gaps.end());
        const auto median = static_cast<uint64_t>(gaps[gaps.size() / 2]);
        minPeriod = std::min({mean, minPeriod, median});
        maxPeriod = std::max({mean, maxPeriod, median});
        g = median;
        if (minPeriod < maxPeriod / 5) g = std::max(median, estimate.period);
    }

    const double period = static_cast<double>(estimate.period);
    const double fromAdapters = static_cast<double>(g);
    if (fromAdapters / 2.5 > period || period > 2.5 * fromAdapters || !useRepeats) {
        estimate.period = g;
        estimate.fromAdapters = true;
    }
    estimate.valid = true;
    return estimate;
}

}  // namespace Zelvor::Primary::Postprimary
