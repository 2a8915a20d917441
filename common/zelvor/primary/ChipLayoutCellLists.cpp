// The parts of ChipLayout that relate the sensor's pixel grid to unit cells.
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "common/api/BackTrace.h"
#include "common/api/ZVExceptionEx.h"
#include "common/zelvor/primary/ChipLayout.h"
#include "common/zelvor/primary/OstrelRectangularROI.h"

namespace Zelvor::Primary {

namespace {

// WalkRegion divides a linear pixel offset by this to get the tile number it passes to
// ContainsTileOffset.
constexpr std::uint64_t tileCols = 32;

// The caller passes its own line and function name, since __LINE__ taken here would report this
// helper instead of the failed check.
[[noreturn]] void Fail(const std::string& message, int line, const char* function)
{
    throw ZVExceptionEx<std::runtime_error>(message, __FILE__, line, function, GetBackTrace(5));
}

// Pixels arrive unsigned but are divided as signed numbers, so that a flipped
// axis (negative pitch) counts backwards. The quotient is formed in 64 bits:
// the lowest 32-bit value divided by -1 has no 32-bit result.
std::int64_t SignedQuotient(std::uint32_t pixels, std::int32_t pitch)
{
    // The signed cast has to come before the widening: 4294967218 then reads as -78, where
    // widening first would keep it a large positive number. Division truncates toward zero, so 5
    // pixels at pitch 2 give 2.
    return std::int64_t{static_cast<std::int32_t>(pixels)} / pitch;
}

// Caps the upper end only, so callers must pass a value that is not negative; a negative one would
// wrap to a large pixel number in the cast.
std::uint32_t ClampToPixels(std::int64_t value)
{
    return static_cast<std::uint32_t>(
        std::min<std::int64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

// The pixel is divided by the pitch and then shifted by the offset. With pitch 1 and offset 32,
// pixel row 0 is unit row 32.
int ChipLayout::ConvertAbsoluteRowPixelToUnitCellX(RowPixels row) const
{
    const std::int64_t x = SignedQuotient(row.Value(), rowPixelsPerZmw_) + unitCellOffsetX_;
    // The test is made on the 64-bit sum, so an out-of-range result is caught before it is
    // narrowed to int.
    if (x < minUnitCellX_ || x > maxUnitCellX_) {
        Fail("x coordinate out of unit cell range: " + std::to_string(row.Value()), __LINE__,
             "ConvertAbsoluteRowPixelToUnitCellX");
    }
    return static_cast<int>(x);
}

// Same steps as for rows, with the column pitch. With pitch 2 and offset 32, pixel columns 4 and 5
// both give 2 + 32 = 34.
int ChipLayout::ConvertAbsoluteColPixelToUnitCellY(ColPixels col) const
{
    const std::int64_t y = SignedQuotient(col.Value(), colPixelsPerZmw_) + unitCellOffsetY_;
    if (y < minUnitCellY_ || y > maxUnitCellY_) {
        Fail("y coordinate out of unit cell range: pixelY:" + std::to_string(col.Value()) +
                 ", unitY:" + std::to_string(y) + ", maxUnitCellY:" + std::to_string(maxUnitCellY_),
             __LINE__, "ConvertAbsoluteColPixelToUnitCellY");
    }
    return static_cast<int>(y);
}

// A count has no origin, so neither the offset nor the unit-cell range applies. A remainder
// smaller than one cell is dropped.
int ChipLayout::ConvertRelativeRowPixelToUnitCellX(RowPixels rows) const
{
    return static_cast<int>(SignedQuotient(rows.Value(), rowPixelsPerZmw_));
}

int ChipLayout::ConvertRelativeColPixelToUnitCellY(ColPixels cols) const
{
    return static_cast<int>(SignedQuotient(cols.Value(), colPixelsPerZmw_));
}

// Steps over the sensor one unit cell at a time, columns within rows, and visits the positions
// whose tile belongs to the region. The cell-list methods all go through here, which gives them
// the same order and the same exception for a position outside the layout's range.
void ChipLayout::WalkRegion(const OstrelROI& roi, const std::function<void(const UnitCell&)>& visit) const
{
    const OstrelSensorROI& sensor = roi.SensorROI();
    const std::uint64_t r0 = sensor.PhysicalRowOffset();
    const std::uint64_t c0 = sensor.PhysicalColOffset();
    const std::uint64_t rowEnd = r0 + sensor.PhysicalRows();
    const std::uint64_t colEnd = c0 + sensor.PhysicalCols();
    const std::uint64_t pr = sensor.RowPixelsPerZmw();
    const std::uint64_t pc = sensor.ColPixelsPerZmw();
    // A sensor without a unit-cell pitch (the null region's) holds no ZMW
    // position; walking it would never advance.
    if (pr == 0 || pc == 0) return;
    // Number of cells the region can hold, used as the stopping count: 64 pixels at a pitch of 1
    // by 2 make 32 positions. A region smaller than one cell yields nothing.
    const std::uint64_t positions = roi.TotalPixels() / (pr * pc);
    if (positions == 0) return;

    std::uint64_t row = r0;
    std::uint64_t col = c0;
    const auto ended = [&] { return row >= rowEnd; };
    const auto inRegion = [&] {
        // Tiles are numbered row by row from the sensor's own origin, hence the subtraction of r0
        // and c0. On a sensor 2048 columns wide, row 1, column 4 gives (2048 + 4) / 32 = tile 64.
        const std::uint64_t tile = ((row - r0) * sensor.PhysicalCols() + (col - c0)) / tileCols;
        // A tile number beyond 32 bits counts as outside; the cast alone would wrap it onto an
        // unrelated tile.
        return tile <= std::numeric_limits<std::uint32_t>::max() &&
               roi.ContainsTileOffset(static_cast<std::uint32_t>(tile), nullptr);
    };
    // Wrapping returns to c0, not to 0, so that each row starts on the same cell boundary as the
    // first.
    const auto step = [&] {
        col += pc;
        if (col >= colEnd) {
            col = c0;
            row += pr;
        }
    };
    const auto nextInRegion = [&] {
        while (!ended() && !inRegion()) step();
    };

    nextInRegion();
    // Both limits are needed: the count ends the walk once the region is used up, and ended()
    // stops it if the sensor's rows run out first.
    for (std::uint64_t emitted = 0; emitted < positions && !ended();) {
        const int x = ConvertAbsoluteRowPixelToUnitCellX(RowPixels(static_cast<std::uint32_t>(row)));
        const int y = ConvertAbsoluteColPixelToUnitCellY(ColPixels(static_cast<std::uint32_t>(col)));
        visit(UnitCell(x, y));
        // Leaving here avoids scanning the rest of the sensor for a further position that will not
        // be visited.
        if (++emitted == positions) break;
        step();
        nextInRegion();
    }
}

std::vector<UnitCell> ChipLayout::GetUnitCellList(const OstrelROI& roi) const
{
    std::vector<UnitCell> cells;
    WalkRegion(roi, [&](const UnitCell& cell) { cells.push_back(cell); });
    return cells;
}

// The predicate runs during the walk, once per cell of the region. If it or a conversion throws,
// the cells gathered so far are lost.
std::vector<UnitCell> ChipLayout::GetUnitCellListByPredicate(std::function<bool(const UnitCell&)> predicate,
                                                             const OstrelROI& roi) const
{
    std::vector<UnitCell> cells;
    WalkRegion(roi, [&](const UnitCell& cell) {
        if (predicate(cell)) cells.push_back(cell);
    });
    return cells;
}

// The type comes from the layout's own override, so an exception it raises for a cell ends the
// whole listing.
std::vector<UnitCell> ChipLayout::GetUnitCellListByIntType(int type, const OstrelROI& roi) const
{
    std::vector<UnitCell> cells;
    WalkRegion(roi, [&](const UnitCell& cell) {
        if (GetUnitCellIntType(cell) == type) cells.push_back(cell);
    });
    return cells;
}

std::vector<std::pair<int, UnitCell>> ChipLayout::GetUnitCellIntTypeList(const OstrelROI& roi) const
{
    std::vector<std::pair<int, UnitCell>> cells;
    WalkRegion(roi, [&](const UnitCell& cell) { cells.emplace_back(GetUnitCellIntType(cell), cell); });
    return cells;
}

std::vector<std::pair<std::uint32_t, UnitCell>> ChipLayout::GetUnitCellFeatureList(const OstrelROI& roi) const
{
    // Every cell is converted before the first feature lookup, so a region
    // reaching outside the layout fails before any lookup is made.
    const std::vector<UnitCell> cells = GetUnitCellList(roi);
    std::vector<std::pair<std::uint32_t, UnitCell>> features;
    features.reserve(cells.size());
    for (const UnitCell& cell : cells) features.emplace_back(GetUnitCellFeatures(cell), cell);
    return features;
}

// Inverts the absolute conversions: subtract the offset, then multiply by the pitch. With offsets
// 32 and pitches 1 and 2, x0 = 40, y0 = 48, numX = 8, numY = 16 gives first row 8, first column
// 32, 8 rows and 32 columns.
OstrelRectangularROI ChipLayout::GetROIFromUnitCellRectangle(UnitX x0, UnitY y0, UnitX numX, UnitY numY) const
{
    // Only the row axis has a flipped case below, so a negative column pitch is refused.
    if (colPixelsPerZmw_ < 0) Fail("not supported", __LINE__, "GetROIFromUnitCellRectangle");
    // 64-bit arithmetic: no unit-cell rectangle can overflow it.
    const std::int64_t rowPitch = rowPixelsPerZmw_;
    const std::int64_t colPitch = colPixelsPerZmw_;
    // On a flipped row axis the rectangle's last unit row has the smallest pixel row.
    const std::int64_t firstRow = rowPitch >= 0 ? (std::int64_t{x0} - unitCellOffsetX_) * rowPitch
                                                : (std::int64_t{x0} - unitCellOffsetX_ + numX - 1) * rowPitch;
    const std::int64_t firstCol = (std::int64_t{y0} - unitCellOffsetY_) * colPitch;
    // Cells that lie before the sensor's first pixel end here, such as x0 = 31 with offset 32 and
    // pitch 1. The check also meets ClampToPixels' condition.
    if (firstRow < 0 || firstCol < 0)
        Fail("Negative pixel coordinates", __LINE__, "GetROIFromUnitCellRectangle");
    // The size stays positive on a flipped axis. With pitch -1, offset 100, x0 = 90 and numX = 5,
    // the first row is (90 - 100 + 4) * -1 = 6 and the count is 5, so pixel rows 6 to 10 cover
    // unit rows 94 down to 90.
    const std::int64_t rows = std::abs(std::int64_t{numX} * rowPitch);
    const std::int64_t cols = std::abs(std::int64_t{numY} * colPitch);
    return OstrelRectangularROI(RowPixels(ClampToPixels(firstRow)), ColPixels(ClampToPixels(firstCol)),
                                RowPixels(ClampToPixels(rows)), ColPixels(ClampToPixels(cols)),
                                GetSensorROI());
}

}  // namespace Zelvor::Primary
