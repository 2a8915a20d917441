#pragma once

#include <cstdint>
#include <vector>

// The cells of the "Tolvek_1p0_QMV" layout that are not ordinary sequencing
// cells, generated from the chip's drawing rather than stored cell by cell.
namespace Zelvor::Primary::Tolvek_1p0_QMV {

constexpr std::uint64_t numNonZmws = 1173424;

// Parallel lists sorted by y, then x; coordinates are stored 1-based (the
// unit-cell coordinate + 1). No cell is listed twice and none has type id 1.
struct NonZmwCells
{
    std::vector<std::int16_t> xes;
    std::vector<std::int16_t> yes;
    std::vector<std::uint8_t> zes;
};

NonZmwCells ListNonZmws();

}  // namespace Zelvor::Primary::Tolvek_1p0_QMV
