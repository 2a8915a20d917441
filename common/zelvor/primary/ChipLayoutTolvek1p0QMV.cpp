/*
 * Keeps the cells that are not ordinary sequencing cells in a sparse array and answers type
 * queries from it. The constructor shifts the listed coordinates to start at 0 and compresses them
 * once; afterwards the per-cell queries read through Value, which restores the sign of 16-bit
 * coordinates.
 */
#include "common/zelvor/primary/ChipLayoutTolvek1p0QMV.h"

#include <algorithm>
#include <array>
#include <vector>

#include <boost/numeric/conversion/cast.hpp>

#include "common/zelvor/primary/Tolvek1p0QMVCells.h"

namespace Zelvor::Primary {

// The maxima are the last frame cells: 2756 + 78 - 1 = 2833 and 2912 + 78 - 1 = 2989.
ChipLayoutTolvek1p0QMV::ChipLayoutTolvek1p0QMV() : ChipLayoutTolvek(Params{-78, -78, 2833, 2989, 1, 1, 0, 0})
{
    const Tolvek_1p0_QMV::NonZmwCells cells = Tolvek_1p0_QMV::ListNonZmws();
    const std::size_t n = cells.zes.size();
    // The table's coordinates are 1-based.
    std::vector<std::int16_t> x(n);
    std::vector<std::int16_t> y(n);
    for (std::size_t i = 0; i < n; ++i) {
        // numeric_cast throws if a coordinate does not fit 16 bits, where a plain cast would wrap
        // it onto another cell.
        x[i] = boost::numeric_cast<std::int16_t>(cells.xes[i] - 1);
        y[i] = boost::numeric_cast<std::int16_t>(cells.yes[i] - 1);
    }
    sparse_.CompressSparseArray(static_cast<int>(n), x.data(), y.data(), cells.zes.data(), Sequencing);
}

// Unit-cell coordinates travel as 16 bits; read as signed they reach the
// frame cells at negative rows and columns.
std::uint8_t ChipLayoutTolvek1p0QMV::Value(std::uint16_t x, std::uint16_t y) const
{
    // For example, row -78 arrives as 65458 and is turned back into -78 here.
    return sparse_.Value(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
}

bool ChipLayoutTolvek1p0QMV::IsNonStdSequencing(UnitCellType type)
{
    // Must stay in ascending order, because binary_search relies on it. Types 14 and 107 are not
    // in the list and so do not count as sequencing.
    static const std::array<std::int32_t, 18> seqTypes = {8,  10,  11,  12,  13,  15,  16,  17,  18,
                                                          19, 100, 101, 102, 103, 104, 105, 106, 117};
    return std::binary_search(seqTypes.begin(), seqTypes.end(), static_cast<std::int32_t>(type));
}

bool ChipLayoutTolvek1p0QMV::IsSequencing(std::uint16_t x, std::uint16_t y) const
{
    const std::uint8_t id = Value(x, y);
    // The groups overlap: a LaserScatter cell (10) is sequencing here and also satisfies
    // IsLaserScatter, but not IsPorSequencing.
    return id == Sequencing || IsNonStdSequencing(static_cast<UnitCellType>(id));
}

bool ChipLayoutTolvek1p0QMV::IsPorSequencing(std::uint16_t x, std::uint16_t y) const
{
    return Value(x, y) == Sequencing;
}

bool ChipLayoutTolvek1p0QMV::IsLaserScatter(std::uint16_t x, std::uint16_t y) const
{
    return Value(x, y) == LaserScatter;
}

bool ChipLayoutTolvek1p0QMV::IsLaserPower0p0x(std::uint16_t x, std::uint16_t y) const
{
    return Value(x, y) == LaserPower0p0x;
}

bool ChipLayoutTolvek1p0QMV::IsLaserPower0p5x(std::uint16_t x, std::uint16_t y) const
{
    return Value(x, y) == LaserPower0p5x;
}

bool ChipLayoutTolvek1p0QMV::IsLaserPower1p5x(std::uint16_t x, std::uint16_t y) const
{
    return Value(x, y) == LaserPower1p5x;
}

bool ChipLayoutTolvek1p0QMV::IsLaserPower2p0x(std::uint16_t x, std::uint16_t y) const
{
    return Value(x, y) == LaserPower2p0x;
}

std::uint8_t ChipLayoutTolvek1p0QMV::UnitCellTypeId(std::uint16_t x, std::uint16_t y) const
{
    return Value(x, y);
}

std::string ChipLayoutTolvek1p0QMV::Name() const
{
    return "Tolvek_1p0_QMV";
}

std::uint32_t ChipLayoutTolvek1p0QMV::GetUnitCellFeatures(const UnitCell& cell) const
{
    const std::uint8_t id = Value(static_cast<std::uint16_t>(cell.x), static_cast<std::uint16_t>(cell.y));
    if (id == Sequencing) return 0;
    // Type 10 gives 1 because it still counts as sequencing, while type 3 gives 2.
    return IsNonStdSequencing(static_cast<UnitCellType>(id)) ? 1 : 2;
}

int ChipLayoutTolvek1p0QMV::GetUnitCellIntType(const UnitCell& cell) const
{
    return Value(static_cast<std::uint16_t>(cell.x), static_cast<std::uint16_t>(cell.y));
}

}  // namespace Zelvor::Primary
