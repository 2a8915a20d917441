#pragma once

#include <string>
#include <vector>

#include "common/zelvor/primary/OstrelROI.h"

namespace Zelvor::Primary {

// A region of any shape: a set of selected sensor tiles (one pixel row by 32
// pixel columns). It grows by adding pixel rectangles, which its sensor
// validates, and describes itself by the rectangles it finds by merging runs
// of tiles (its condensed rectangles).
class OstrelSparseROI : public OstrelROI
{
public:
    // One condensed rectangle, counted from the sensor's first pixel; ends exclusive.
    struct Rect
    {
        std::uint32_t minRow;
        std::uint32_t minCol;
        std::uint32_t maxRow;
        std::uint32_t maxCol;
    };

    // The empty region.
    explicit OstrelSparseROI(const OstrelSensorROI& sensor);
    OstrelSparseROI(const OstrelSparseROI& other);
    // A rectangle [first row, first column, rows, columns] or a list of them.
    OstrelSparseROI(const Json::Value& json, const OstrelSensorROI& sensor);
    // The word "all", the name of a regular file holding the JSON text, or the JSON text.
    OstrelSparseROI(const std::string& text, const OstrelSensorROI& sensor);

    void AddRectangle(RowPixels minRow, ColPixels minCol, RowPixels numRows, ColPixels numCols);
    void SelectAll();
    // Selects the aligned block of columns, one row high, that holds the pixel.
    void AddZMW(const PixelCoord& pixel);
    void ImportJson(const Json::Value& json);
    // Replaces the recorded description by the condensed rectangles.
    void PostAddRectangle();

    bool Contains(const PixelCoord& pixel) const;
    // The tiles selected in both regions; both must have the same tile count.
    OstrelSparseROI Intersect(const OstrelSparseROI& other) const;
    std::vector<Rect> CondensedRects() const;
    Json::Value Condense() const;
    void Recache() const;
    bool operator==(const OstrelSparseROI& other) const;

    std::uint32_t TotalPixels() const override { return totalPixels_; }
    bool Everything() const override { return everything_; }
    bool ContainsTileOffset(std::uint32_t tileOffset, std::uint32_t* internalOffset) const override;
    void ToStream(std::ostream& os) const override;
    std::string ToString() const override;
    void CheckROI() const override;
    ROI_Type_e Type() const override { return Sparse; }
    std::unique_ptr<OstrelROI> Clone() const override;
    Json::Value GetJson() const override { return json_; }
    bool operator==(const OstrelROI& other) const override;
    std::uint32_t AbsoluteRowPixelMin() const override;
    std::uint32_t AbsoluteColPixelMin() const override;

private:
    bool TileSelected(std::uint64_t tile) const { return tile < tiles_.size() && tiles_[tile]; }
    void UpdateEverything();

    std::vector<bool> tiles_;
    mutable std::vector<std::int32_t> tileOffsets_;
    std::uint32_t totalPixels_ = 0;
    bool everything_ = false;
    Json::Value json_;
    mutable bool dirty_ = true;
    mutable std::uint32_t rowPixelMinCache_ = 0;
    mutable std::uint32_t colPixelMinCache_ = 0;
};

}  // namespace Zelvor::Primary
