/*
 * Separates two neighbouring labels at one shared cut and orders labels by first base.
 */
#include "common/zelvor/primary/RegionLabel.h"

#include <algorithm>
#include <stdexcept>

namespace Zelvor::Primary {

void RegionLabel::CutRegionLabels(RegionLabel* first, RegionLabel* second)
{
    const int32_t b1 = first->begin;
    const int32_t e1 = first->end;
    const int32_t b2 = second->begin;
    const int32_t e2 = second->end;

    // Also taken when the second label lies inside the first: [10, 50) and [20, 30) become [10,
    // 30) and [30, 50).
    if (b1 > b2 || e1 > e2) {
        const int32_t lo = std::min({b1, e1, b2, e2});
        const int32_t hi = std::max({b1, e1, b2, e2});
        // In 64 bits: the span of two far-apart labels may not fit in 32.
        const auto mid = static_cast<int32_t>(lo + (static_cast<int64_t>(hi) - lo) / 2);
        first->begin = lo;
        first->end = mid;
        second->begin = mid;
        second->end = hi;
    } else if (e1 > b2) {
        // An odd overlap gives its extra base to the first label: ends at 25 and begins at 20 cut
        // at 23.
        const auto cut = static_cast<int32_t>(e1 - (static_cast<int64_t>(e1) - b2) / 2);
        first->end = cut;
        second->begin = cut;
        if (cut < first->begin || cut > second->end) throw std::runtime_error("Region cutting problem ");
    }

    // Labels that already touched get here uncut and are marked too.
    if (first->end == second->begin) {
        first->endStandalone = false;
        second->beginStandalone = false;
    }
}

bool RegionBeginComparer(const RegionLabel& a, const RegionLabel& b)
{
    return a.begin < b.begin;
}

}  // namespace Zelvor::Primary
