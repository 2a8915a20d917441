#include "postprimary/labelling/CentreRefinement.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace Zelvor::Primary::Postprimary {

std::vector<uint64_t> RefineCentres(const std::vector<uint64_t>& chain,
                                    const std::vector<PositionPair>& pairs, uint64_t period, uint64_t k,
                                    uint64_t neighbours, uint64_t mergeDistance)
{
    const double third = static_cast<double>(period / 3);
    const double maxSpan = 2.2 * static_cast<double>(period);
    const size_t n = std::min<size_t>(neighbours, pairs.size());

    // The sorts below compare each pair many times: its distance is worked
    // out once per sort instead. Sorting these in place of the pairs takes
    // the same steps, so the pairs come out in the same order, ties included.
    struct Keyed
    {
        double distance;
        double right;  // the pair's ends, converted once
        double left;
        bool isShort;  // not longer than a k-mer
        PositionPair pair;
    };
    // How far a pair lies from a point: the distance of both ends added.
    const auto distance = [](const Keyed& e, double point) {
        return std::abs(e.right - point) + std::abs(e.left - point);
    };
    thread_local std::vector<Keyed> keyed;
    keyed.clear();
    for (const auto& pair : pairs)
        keyed.push_back(
            {0.0, static_cast<double>(pair.first), static_cast<double>(pair.second), Span(pair) <= k, pair});
    const auto nth = keyed.begin() + static_cast<std::ptrdiff_t>(n);

    struct Candidate
    {
        uint64_t support;
        double centre;
    };
    std::vector<Candidate> out;
    std::vector<double> collected;
    for (const auto chained : chain) {
        const auto s = static_cast<double>(chained);
        for (auto& entry : keyed) entry.distance = distance(entry, s);
        std::partial_sort(keyed.begin(), nth, keyed.end(),
                          [](const Keyed& a, const Keyed& b) { return a.distance < b.distance; });

        collected.clear();
        std::vector<double> values;
        for (auto e = keyed.begin(); e != nth; ++e) {
            const auto centre = static_cast<double>(Centre(e->pair));
            if (!out.empty() && out.back().centre + third > centre) continue;
            if (centre < s - third || centre > s + third) continue;
            if (e->distance <= maxSpan) {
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

        // Support of a value: the pairs among its nearest that straddle it.
        // Pairs not longer than a k-mer say little about where a centre is,
        // so they count only when too few longer ones are near.
        double winner = values.front();
        uint64_t winnerCount = 0;
        bool first = true;
        for (const double u : values) {
            for (auto& entry : keyed) entry.distance = distance(entry, u);
            std::partial_sort(keyed.begin(), nth, keyed.end(), [](const Keyed& a, const Keyed& b) {
                if (a.isShort != b.isShort) return b.isShort;
                return a.distance < b.distance;
            });
            uint64_t count = 0;
            for (auto e = keyed.begin(); e != nth; ++e)
                if (static_cast<double>(e->pair.second) < u && u < static_cast<double>(e->pair.first))
                    ++count;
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
