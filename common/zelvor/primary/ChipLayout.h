#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/zelvor/primary/ChipClass.h"
#include "common/zelvor/primary/OstrelSensorROI.h"
#include "common/zelvor/primary/PixelTypes.h"
#include "common/zelvor/primary/UnitCell.h"

namespace Zelvor::Primary {

class OstrelROI;
class OstrelRectangularROI;

// Unit-cell row and column counted on the chip, as used to describe rectangles.
using UnitX = int;
using UnitY = int;

// A sequencing chip as a grid of unit cells, addressed by unit-cell row x and
// column y (hole number (x << 16) | y), each with a small type id. Concrete
// layouts, one per named chip design, are built by name with Factory and never
// change afterwards, so one layout may be shared by any number of threads.
class ChipLayout
{
public:
    struct Params
    {
        // Bounds accepted by the absolute pixel conversions, inclusive.
        std::int32_t minUnitCellX;
        std::int32_t minUnitCellY;
        std::int32_t maxUnitCellX;
        std::int32_t maxUnitCellY;
        // Sensor pixels per unit cell; negative for a flipped axis, never 0.
        std::int32_t rowPixelsPerZmw;
        std::int32_t colPixelsPerZmw;
        // Unit cell of sensor pixel row 0 and column 0.
        std::int32_t unitCellOffsetX;
        std::int32_t unitCellOffsetY;
    };

    // Throws when a pitch is zero.
    explicit ChipLayout(const Params& params);
    ChipLayout(const ChipLayout&) = delete;
    ChipLayout& operator=(const ChipLayout&) = delete;

    virtual bool IsSequencing(std::uint16_t x, std::uint16_t y) const;
    virtual bool IsPorSequencing(std::uint16_t x, std::uint16_t y) const;
    virtual bool IsLaserScatter(std::uint16_t x, std::uint16_t y) const;
    virtual bool IsLaserPower0p0x(std::uint16_t x, std::uint16_t y) const;
    virtual bool IsLaserPower0p5x(std::uint16_t x, std::uint16_t y) const;
    virtual bool IsLaserPower1p5x(std::uint16_t x, std::uint16_t y) const;
    virtual bool IsLaserPower2p0x(std::uint16_t x, std::uint16_t y) const;
    virtual bool IsApertureClosed(std::uint16_t x, std::uint16_t y) const;
    virtual bool IsApertureOpen(std::uint16_t x, std::uint16_t y) const;
    virtual bool IsScatteringMetrology(std::uint16_t x, std::uint16_t y) const;
    virtual std::uint8_t UnitCellTypeId(std::uint16_t x, std::uint16_t y) const = 0;
    virtual ~ChipLayout() = default;
    virtual std::string Name() const = 0;
    virtual std::uint32_t GetUnitCellFeatures(const UnitCell& cell) const = 0;
    // (feature bits, cell) for every cell of the region.
    virtual std::vector<std::pair<std::uint32_t, UnitCell>> GetUnitCellFeatureList(
        const OstrelROI& roi) const;
    // The filter index of each pixel column of a unit cell.
    virtual std::vector<std::uint16_t> FilterMap() const = 0;
    virtual OstrelSensorROI GetSensorROI() const = 0;
    virtual ChipClass GetChipClass() const = 0;
    virtual int GetUnitCellIntType(const UnitCell& cell) const = 0;

    // Builds the layout of that name; throws for an unknown name.
    static std::unique_ptr<ChipLayout> Factory(const std::string& layoutName);
    // The chip class of a layout name, without building the layout.
    static ChipClass GetChipClass(const std::string& layoutName);
    static const std::vector<std::string>& GetLayoutNames();
    static OstrelSensorROI GetSensorROI(ChipClass chipClass);

    // Sensor pixel to unit cell: absolute forms are bounded by the layout's
    // unit-cell range (inclusive) and throw outside it; relative forms convert
    // a pixel count into a unit-cell count.
    int ConvertAbsoluteRowPixelToUnitCellX(RowPixels row) const;
    int ConvertAbsoluteColPixelToUnitCellY(ColPixels col) const;
    int ConvertRelativeRowPixelToUnitCellX(RowPixels rows) const;
    int ConvertRelativeColPixelToUnitCellY(ColPixels cols) const;

    // The unit cells of the ZMW positions a region covers, in row-major order.
    std::vector<UnitCell> GetUnitCellList(const OstrelROI& roi) const;
    std::vector<UnitCell> GetUnitCellListByPredicate(std::function<bool(const UnitCell&)> predicate,
                                                     const OstrelROI& roi) const;
    std::vector<UnitCell> GetUnitCellListByIntType(int type, const OstrelROI& roi) const;
    std::vector<std::pair<int, UnitCell>> GetUnitCellIntTypeList(const OstrelROI& roi) const;

    // The rectangular region of this layout's sensor that covers a rectangle of unit cells.
    OstrelRectangularROI GetROIFromUnitCellRectangle(UnitX x0, UnitY y0, UnitX numX, UnitY numY) const;

protected:
    std::int32_t minUnitCellX_;
    std::int32_t minUnitCellY_;
    std::int32_t maxUnitCellX_;
    std::int32_t maxUnitCellY_;
    std::int32_t rowPixelsPerZmw_;
    std::int32_t colPixelsPerZmw_;
    std::int32_t unitCellOffsetX_;
    std::int32_t unitCellOffsetY_;

private:
    // Calls `visit` with each unit cell of the region's ZMW positions in walk order.
    void WalkRegion(const OstrelROI& roi, const std::function<void(const UnitCell&)>& visit) const;
};

}  // namespace Zelvor::Primary
