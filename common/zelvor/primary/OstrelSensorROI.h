#pragma once

#include <cstdint>
#include <iosfwd>

#include "common/zelvor/primary/PixelTypes.h"

namespace Zelvor::Primary {

class ChipLayout;

// The physical pixel array of a chip's image sensor: where it starts, its
// size, the pixels one unit cell covers, and the column multiple to which a
// proposed region of interest must be aligned. Ends are exclusive.
class OstrelSensorROI
{
public:
    OstrelSensorROI(std::uint32_t physicalRowOffset, std::uint32_t physicalColOffset,
                    std::uint32_t physicalRows, std::uint32_t physicalCols, std::uint32_t rowPixelsPerZmw,
                    std::uint32_t colPixelsPerZmw, std::uint32_t colAlignment);

    // Takes the unit-cell pitches from the layout's own sensor; the alignment
    // is always 32. `layout` must not be null.
    OstrelSensorROI(std::uint32_t physicalRowOffset, std::uint32_t physicalColOffset,
                    std::uint32_t physicalRows, std::uint32_t physicalCols, const ChipLayout* layout);

    std::uint32_t PhysicalRowOffset() const { return physicalRowOffset_; }
    std::uint32_t PhysicalColOffset() const { return physicalColOffset_; }
    std::uint32_t PhysicalRows() const { return physicalRows_; }
    std::uint32_t PhysicalCols() const { return physicalCols_; }
    std::uint32_t RowPixelsPerZmw() const { return rowPixelsPerZmw_; }
    std::uint32_t ColPixelsPerZmw() const { return colPixelsPerZmw_; }
    std::uint32_t ColAlignment() const { return colAlignment_; }

    // Throws when the rectangle may not be selected on this sensor: it must
    // be column-aligned and lie within the sensor.
    void CheckProposedROI(RowPixels minRow, ColPixels minCol, RowPixels numRows, ColPixels numCols) const;

    void ToStream(std::ostream& os) const;

private:
    std::uint32_t physicalRowOffset_;
    std::uint32_t physicalColOffset_;
    std::uint32_t physicalRows_;
    std::uint32_t physicalCols_;
    std::uint32_t rowPixelsPerZmw_;
    std::uint32_t colPixelsPerZmw_;
    std::uint32_t colAlignment_;
};

std::ostream& operator<<(std::ostream& os, const OstrelSensorROI& sensor);

}  // namespace Zelvor::Primary
