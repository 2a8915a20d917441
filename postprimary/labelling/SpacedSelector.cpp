#include "postprimary/labelling/SpacedSelector.h"

#include <algorithm>

namespace Zelvor::Primary::Postprimary {

std::vector<Cell> SpacedSelector::FindEndPositions(std::vector<Cell> cells, uint32_t spacing)
{
    if (cells.empty()) return cells;
    std::vector<SmallCell> small;
    small.reserve(cells.size());
    for (const auto& cell : cells)
        small.push_back({cell.score, cell.score, -1, static_cast<uint32_t>(cell.end)});

    // The cells far enough before m form a prefix of the list, since the
    // positions ascend. Keeping the best sum of that prefix (the latest cell
    // on a tie) gives in one pass what scanning back from m and taking only
    // strictly better totals gives: the nearest of the best predecessors.
    int32_t prefixBest = -1;  // index of the best sum among cells [0, reach)
    size_t reach = 0;
    for (size_t m = 0; m < small.size(); ++m) {
        while (reach < m && small[m].position - small[reach].position > spacing) {
            if (prefixBest < 0 || small[reach].sum >= small[prefixBest].sum) prefixBest = static_cast<int32_t>(reach);
            ++reach;
        }
        if (prefixBest >= 0) {
            const int64_t total = static_cast<int64_t>(small[prefixBest].sum) + small[m].score;
            if (total > small[m].sum) {
                small[m].sum = static_cast<int32_t>(total);
                small[m].previous = prefixBest;
            }
        }
    }

    int32_t best = 0;
    for (size_t i = 1; i < small.size(); ++i)
        if (small[i].sum > small[best].sum) best = static_cast<int32_t>(i);

    std::vector<Cell> chosen;
    for (int32_t i = best; i >= 0; i = small[i].previous) chosen.push_back(cells[i]);
    std::reverse(chosen.begin(), chosen.end());
    return chosen;
}

}  // namespace Zelvor::Primary::Postprimary
