#pragma once

#include <cstdint>
#include <vector>

#include "postprimary/labelling/Cell.h"

namespace Zelvor::Primary::Postprimary {

// Chooses, among the candidate alignment ends of one adapter, the set with
// the highest total score whose members lie more than a spacing apart: one
// adapter cannot end twice within its own length.
class SpacedSelector
{
public:
    struct SmallCell
    {
        int32_t score;
        int32_t sum;       // best chain total ending here
        int32_t previous;  // previous cell of that chain, -1 for none
        uint32_t position;
    };

    // `cells` must be non-empty and sorted by ascending end. The result is in
    // ascending end order. Among equal chains the one through the nearest
    // earlier cell wins, and among equal totals the earliest last cell.
    static std::vector<Cell> FindEndPositions(std::vector<Cell> cells, uint32_t spacing);
};

}  // namespace Zelvor::Primary::Postprimary
