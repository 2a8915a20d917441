#include "postprimary/labelling/AdapterCorrection.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <boost/numeric/conversion/cast.hpp>

#include "postprimary/labelling/AdapterLabeler.h"
#include "postprimary/labelling/DiagonalScoreMatrix.h"

namespace Zelvor::Primary::Postprimary {

namespace {

// Lengths of the inner subreads 1 .. n-1.
std::vector<int64_t> InnerGaps(const std::vector<RegionLabel>& adapters)
{
    std::vector<int64_t> gaps;
    for (size_t k = 1; k < adapters.size(); ++k)
        gaps.push_back(static_cast<int64_t>(adapters[k].begin) - adapters[k - 1].end);
    return gaps;
}

// The element of rank size/2: the upper median for an even count.
int64_t UpperMedian(std::vector<int64_t> values)
{
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

}  // namespace

std::vector<uint64_t> FlagSubreadLengthOutliers(const std::vector<RegionLabel>& adapters, const RegionLabel& hqRegion,
                                                float factor)
{
    std::vector<uint64_t> flagged;
    if (adapters.size() < 2) return flagged;
    const auto gaps = InnerGaps(adapters);
    const int64_t median = UpperMedian(gaps);
    if (median < 10) return flagged;

    const double ratio = factor;
    const double m = static_cast<double>(median);
    const double mean = static_cast<double>(std::accumulate(gaps.begin(), gaps.end(), int64_t{0})) /
                        static_cast<double>(gaps.size());
    double squares = 0.0;
    for (const auto gap : gaps) squares += (mean - static_cast<double>(gap)) * (mean - static_cast<double>(gap));
    // Not divided by the count: on reads with many passes the spread must be
    // small indeed before a gap only a little above the median is let pass.
    const double dev = std::sqrt(squares);

    for (size_t i = 0; i < gaps.size(); ++i) {
        const auto gap = static_cast<double>(gaps[i]);
        if (gap / m > ratio || (dev > 0.4 * mean && gap > m)) flagged.push_back(i + 1);
    }

    const auto leading = static_cast<double>(static_cast<int64_t>(adapters.front().begin) - hqRegion.begin);
    if (leading / m > 1.1) flagged.insert(flagged.begin(), 0);
    const auto trailing = static_cast<double>(static_cast<int64_t>(hqRegion.end) - adapters.back().end);
    if (trailing / m > 1.1) flagged.push_back(adapters.size());
    return flagged;
}

std::vector<RegionLabel> SensitiveAdapterSearch(const std::string& read, const std::vector<RegionLabel>& adapters,
                                                const RegionLabel& hqRegion, const std::vector<uint64_t>& outliers,
                                                const AdapterLabeler& sensitiveLabeler)
{
    if (outliers.empty()) return adapters;
    const size_t n = adapters.size();
    std::vector<RegionLabel> result;
    result.reserve(n + outliers.size());
    auto nextOutlier = outliers.begin();
    for (size_t k = 0; k <= n; ++k) {
        if (nextOutlier != outliers.end() && *nextOutlier == k) {
            ++nextOutlier;
            RegionLabel subread;
            subread.begin = k == 0 ? hqRegion.begin : adapters[k - 1].end;
            subread.end = k == n ? hqRegion.end : adapters[k].begin;
            const auto found = sensitiveLabeler.Label(read, subread, false);
            if (!found.empty()) {
                const RegionLabel* best = &found.front();
                for (const auto& label : found) {
                    const bool higher = label.accuracy > best->accuracy;
                    if ((higher && label.flankScore > best->flankScore) || label.accuracy > best->accuracy + 0.1 ||
                        (!higher && label.flankScore > best->flankScore + 10))
                        best = &label;
                }
                result.push_back(*best);
            }
        }
        if (k < n) result.push_back(adapters[k]);
    }
    return result;
}

std::vector<uint64_t> FlagAbsentAdapters(const std::string& read, const std::vector<RegionLabel>& adapters,
                                         const ScoringScheme& scoring, int32_t flank, int32_t minScore)
{
    if (adapters.size() < 2) return {};
    const auto readLength = boost::numeric_cast<int32_t>(read.size());

    const auto window = [&](const RegionLabel& label) {
        // The start is clipped at the read's start without shortening the
        // window; the end at the read's end.
        const int64_t start = std::max<int64_t>(static_cast<int64_t>(label.begin) - flank, 0);
        const int64_t length = static_cast<int64_t>(label.end) - label.begin + 2 * static_cast<int64_t>(flank);
        const int64_t stop = std::min<int64_t>(start + std::max<int64_t>(length, 0), readLength);
        return std::string_view(read).substr(static_cast<size_t>(std::min<int64_t>(start, readLength)),
                                             static_cast<size_t>(std::max<int64_t>(stop - start, 0)));
    };

    // One strong match is enough: the answer is the same for every
    // adapter, so the windows after it need no alignment.
    thread_local DiagonalScoreMatrix matrix;
    bool any = false;
    std::string_view previous = window(adapters.front());
    for (size_t u = 1; u < adapters.size() && !any; ++u) {
        const int64_t gap = static_cast<int64_t>(adapters[u].begin) - adapters[u - 1].end;
        if (gap < 2 * static_cast<int64_t>(flank)) continue;
        const std::string_view current = window(adapters[u]);
        const auto rows = static_cast<int32_t>(previous.size()) + 1;
        const auto columns = static_cast<int32_t>(current.size()) + 1;
        const int32_t best =
            std::max(-1, matrix.FillMax(previous.data(), rows, current.data(), columns, scoring, minScore));
        if (best > minScore) any = true;
        previous = current;
    }

    std::vector<uint64_t> flagged;
    if (any)
        for (uint64_t k = 0; k <= adapters.size(); ++k) flagged.push_back(k);
    return flagged;
}

std::vector<RegionLabel> RemoveFalsePositives(const std::vector<RegionLabel>& adapters, const RegionLabel& hqRegion)
{
    if (adapters.size() < 3) return adapters;
    const auto gaps = InnerGaps(adapters);
    // The candidates are spaced by their begins, one lap (subread plus
    // adapter) apart, so the period is a lap too: the typical subread alone
    // would put correctly spaced adapters of a short insert, where the
    // adapter is as long as the subread, past the tent's far end.
    std::vector<int64_t> laps;
    for (size_t k = 1; k < adapters.size(); ++k)
        if (gaps[k - 1] > 25) laps.push_back(static_cast<int64_t>(adapters[k].begin) - adapters[k - 1].begin);
    if (laps.size() < 2) return adapters;
    const double shortShare =
        static_cast<double>(gaps.size() - laps.size()) / static_cast<double>(gaps.size());
    if (shortShare > 0.6) return adapters;

    const auto period = static_cast<uint64_t>(UpperMedian(laps));
    std::vector<uint64_t> positions;
    positions.reserve(adapters.size());
    for (const auto& adapter : adapters)
        positions.push_back(static_cast<uint64_t>(static_cast<int64_t>(adapter.begin) - hqRegion.begin));

    std::vector<RegionLabel> kept;
    for (const auto index : PickCandidates(std::move(positions), period)) kept.push_back(adapters[index]);
    return kept;
}

std::vector<uint64_t> PickCandidates(std::vector<uint64_t> positions, uint64_t period)
{
    const auto m = static_cast<int64_t>(period);
    std::vector<int32_t> score(positions.size());
    std::vector<int64_t> previous(positions.size(), -1);
    for (size_t i = 0; i < positions.size(); ++i) {
        const auto x = static_cast<int64_t>(positions[i]);
        // The first adapter is expected about one period after the HQ start.
        score[i] = static_cast<int32_t>(x > m ? 2 * m - x : m);
        for (size_t j = 0; j < i; ++j) {
            const int64_t d = x - static_cast<int64_t>(positions[j]);
            // A tent: best at one period, 0 at two thirds and at one and a half.
            const auto step = static_cast<int32_t>(d > m ? 3 * m - 2 * d : 3 * d - 2 * m);
            const int32_t candidate = score[j] + step;
            if (candidate > score[i]) {
                score[i] = candidate;
                previous[i] = static_cast<int64_t>(j);
            }
        }
    }

    int64_t end = -1;
    for (size_t i = 0; i < score.size(); ++i)
        if (score[i] > 0 && (end < 0 || score[i] > score[end])) end = static_cast<int64_t>(i);

    std::vector<uint64_t> picked;
    for (int64_t i = end; i >= 0; i = previous[i]) picked.push_back(static_cast<uint64_t>(i));
    std::reverse(picked.begin(), picked.end());
    return picked;
}

}  // namespace Zelvor::Primary::Postprimary
