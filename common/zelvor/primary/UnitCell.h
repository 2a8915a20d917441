#pragma once

#include <cstdint>
#include <string>

namespace Zelvor::Primary {

// Spreadsheet-style cell names (column letters, then the row number from 1),
// the form in which chip drawings name their unit cells.
namespace Excel {

// The row number of a name: the number after its leading capital letters.
int GetRow(const char* name);

// The column number of a name (A = 1, Z = 26, AA = 27, ... ZZZ = 18278).
int GetCol(const char* name);

}  // namespace Excel

// One unit cell of a chip layout. Laid out so that the four bytes, read as a
// little-endian 32-bit number, are the ZMW hole number (x << 16) | y. The
// coordinates are two's complement: one layout has cells at negative x and y.
struct UnitCell
{
    std::int16_t y;  // unit-cell column
    std::int16_t x;  // unit-cell row

    // Each coordinate is kept to its low 16 bits.
    UnitCell(int x, int y) : y(static_cast<std::int16_t>(y)), x(static_cast<std::int16_t>(x)) {}

    // The cell of a spreadsheet name: row r is x = r - 1, column c is y = c - 1.
    explicit UnitCell(const char* name);

    std::string ExcelCell() const;

    bool operator==(const UnitCell& other) const = default;
};

static_assert(sizeof(UnitCell) == 4, "a unit cell packs into a hole number");

}  // namespace Zelvor::Primary
