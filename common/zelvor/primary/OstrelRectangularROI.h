#pragma once

#include "common/zelvor/primary/OstrelROI.h"

namespace Zelvor::Primary {

// A rectangle of sensor pixels, in absolute pixel numbers with exclusive ends.
class OstrelRectangularROI : public OstrelROI
{
public:
    // Throws when the rectangle is larger than its sensor; its position is
    // judged by CheckROI.
    OstrelRectangularROI(RowPixels minRow, ColPixels minCol, RowPixels numRows, ColPixels numCols,
                         const OstrelSensorROI& sensor);
    // From the JSON form [first row, first column, rows, columns].
    OstrelRectangularROI(const Json::Value& json, const OstrelSensorROI& sensor);
    OstrelRectangularROI(const OstrelRectangularROI&) = default;

    std::uint32_t TotalPixels() const override;
    bool Everything() const override { return everything_; }
    bool ContainsTileOffset(std::uint32_t tileOffset, std::uint32_t* internalOffset) const override;
    void ToStream(std::ostream& os) const override;
    std::string ToString() const override;
    void CheckROI() const override;
    ROI_Type_e Type() const override { return Rectangular; }
    std::unique_ptr<OstrelROI> Clone() const override;
    Json::Value GetJson() const override;
    bool operator==(const OstrelROI& other) const override;
    // Spares callers comparing two rectangles the base-class conversion.
    bool operator==(const OstrelRectangularROI& other) const
    {
        return *this == static_cast<const OstrelROI&>(other);
    }
    std::uint32_t AbsoluteRowPixelMin() const override { return rowPixelMin_.Value(); }
    std::uint32_t AbsoluteColPixelMin() const override { return colPixelMin_.Value(); }

    RowPixels NumPixelRows() const { return numPixelRows_; }
    ColPixels NumPixelCols() const { return numPixelCols_; }

private:
    // The region's bounds relative to the sensor's first pixel.
    struct RelativeBounds
    {
        std::int64_t rowMin, rowMax, colMin, colMax;
    };
    RelativeBounds Relative() const;

    RowPixels rowPixelMin_;
    ColPixels colPixelMin_;
    RowPixels rowPixelMax_;
    ColPixels colPixelMax_;
    RowPixels numPixelRows_;
    ColPixels numPixelCols_;
    bool everything_;
};

}  // namespace Zelvor::Primary
