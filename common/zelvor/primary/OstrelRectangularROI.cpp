#include "common/zelvor/primary/OstrelRectangularROI.h"

#include <ostream>
#include <sstream>
#include <stdexcept>

#include "common/api/BackTrace.h"
#include "common/api/ZVExceptionEx.h"
#include "common/api/logging/ZVLogger.h"

namespace Zelvor::Primary {

namespace {

constexpr std::uint32_t tileCols = 32;

[[noreturn]] void Fail(const std::string& message, int line, const char* function)
{
    throw ZVExceptionEx<std::runtime_error>(message, __FILE__, line, function, GetBackTrace(5));
}

}  // namespace

OstrelRectangularROI OstrelROI::Null()
{
    return OstrelRectangularROI(RowPixels(0), ColPixels(0), RowPixels(0), ColPixels(0),
                                OstrelSensorROI(0, 0, 0, 0, 0, 0, 32));
}

OstrelRectangularROI OstrelROI::OstrelAlphaFull()
{
    return OstrelRectangularROI(RowPixels(0), ColPixels(0), RowPixels(1144), ColPixels(2048),
                                OstrelSensorROI(0, 0, 1144, 2048, 1, 2, 32));
}

OstrelRectangularROI OstrelROI::OstrelBetaFull()
{
    return OstrelRectangularROI(RowPixels(0), ColPixels(0), RowPixels(2756), ColPixels(2912),
                                OstrelSensorROI(0, 0, 2756, 2912, 1, 1, 32));
}

std::ostream& operator<<(std::ostream& os, const OstrelROI& roi)
{
    roi.ToStream(os);
    return os;
}

OstrelRectangularROI::OstrelRectangularROI(RowPixels minRow, ColPixels minCol, RowPixels numRows,
                                           ColPixels numCols, const OstrelSensorROI& sensor)
    : OstrelROI(sensor),
      rowPixelMin_(minRow),
      colPixelMin_(minCol),
      rowPixelMax_(minRow.Value() + numRows.Value()),
      colPixelMax_(minCol.Value() + numCols.Value()),
      numPixelRows_(numRows),
      numPixelCols_(numCols)
{
    const RelativeBounds r = Relative();
    everything_ = r.rowMin == 0 && r.colMin == 0 && r.rowMax == sensor.PhysicalRows() &&
                  r.colMax == sensor.PhysicalCols();
    if (numRows.Value() > sensor.PhysicalRows() || numCols.Value() > sensor.PhysicalCols()) {
        ZV_LOG(INFO) << ToString();
        Fail("ROI larger than physical (sensor) size", __LINE__, "OstrelRectangularROI");
    }
}

OstrelRectangularROI::OstrelRectangularROI(const Json::Value& json, const OstrelSensorROI& sensor)
    : OstrelRectangularROI(RowPixels(json[0].asUInt()), ColPixels(json[1].asUInt()),
                           RowPixels(json[2].asUInt()), ColPixels(json[3].asUInt()), sensor)
{
}

OstrelRectangularROI::RelativeBounds OstrelRectangularROI::Relative() const
{
    // Kept wide so that no bound wraps: a rectangle reaching past 32 bits, or
    // starting before its sensor, keeps its true position for the checks.
    RelativeBounds r{};
    r.rowMin = std::int64_t{rowPixelMin_.Value()} - sensorROI_.PhysicalRowOffset();
    r.colMin = std::int64_t{colPixelMin_.Value()} - sensorROI_.PhysicalColOffset();
    r.rowMax = r.rowMin + numPixelRows_.Value();
    r.colMax = r.colMin + numPixelCols_.Value();
    return r;
}

std::uint32_t OstrelRectangularROI::TotalPixels() const
{
    return numPixelRows_.Value() * numPixelCols_.Value();
}

bool OstrelRectangularROI::ContainsTileOffset(std::uint32_t tileOffset, std::uint32_t* internalOffset) const
{
    if (everything_) {
        if (internalOffset) *internalOffset = tileOffset;
        return true;
    }
    const std::uint32_t tilesPerRow = sensorROI_.PhysicalCols() / tileCols;
    // A sensor narrower than one tile holds no tile at all.
    if (tilesPerRow == 0) return false;
    const std::int64_t row = tileOffset / tilesPerRow;
    const std::int64_t column = std::int64_t{tileCols} * (tileOffset % tilesPerRow);
    const RelativeBounds r = Relative();
    const bool inside = r.rowMin <= row && row < r.rowMax && r.colMin <= column && column < r.colMax;
    if (inside && internalOffset) {
        *internalOffset = static_cast<std::uint32_t>((row - r.rowMin) * ((r.colMax - r.colMin) / tileCols) +
                                                     (column - r.colMin) / tileCols);
    }
    return inside;
}

void OstrelRectangularROI::ToStream(std::ostream& os) const
{
    os << "region:(" << rowPixelMin_ << "," << colPixelMin_ << ") - (" << rowPixelMax_ << "," << colPixelMax_
       << ") size:(" << numPixelRows_ << "," << numPixelCols_ << ")"
       << " (Sensor ROI:" << sensorROI_ << ")";
}

std::string OstrelRectangularROI::ToString() const
{
    std::ostringstream os;
    ToStream(os);
    return os.str();
}

void OstrelRectangularROI::CheckROI() const
{
    const RelativeBounds r = Relative();
    std::ostringstream msg;
    if (r.rowMin < 0) {
        msg << "ROI min pixel row is out of range: " << r.rowMin;
    } else if (r.colMin < 0) {
        msg << "ROI min pixel col is out of range: " << r.colMin;
    } else if (r.rowMax > sensorROI_.PhysicalRows()) {
        msg << "ROI max pixel row is out of range: " << r.rowMax
            << ", is limited to <= " << sensorROI_.PhysicalRows();
    } else if (r.colMax > sensorROI_.PhysicalCols()) {
        msg << "ROI max pixel col is out of range: " << r.colMax;
    } else if (sensorROI_.PhysicalColOffset() % tileCols != 0) {
        msg << "ROI phys pixel col is not divisible by 32: " << sensorROI_.PhysicalColOffset();
    } else if (numPixelCols_.Value() % tileCols != 0) {
        msg << "ROI NumPixelCols is not divisible by 32: " << numPixelCols_.Value();
    } else if (r.colMin % tileCols != 0) {
        msg << "ROI min pixel col is not divisible by 32: " << r.colMin;
    } else if (r.colMax % tileCols != 0) {
        msg << "ROI max pixel col is not divisible by 32: " << r.colMax;
    } else {
        return;
    }
    Fail(msg.str(), __LINE__, "CheckROI");
}

std::unique_ptr<OstrelROI> OstrelRectangularROI::Clone() const
{
    return std::make_unique<OstrelRectangularROI>(RowPixels(AbsoluteRowPixelMin()),
                                                  ColPixels(AbsoluteColPixelMin()), numPixelRows_,
                                                  numPixelCols_, sensorROI_);
}

Json::Value OstrelRectangularROI::GetJson() const
{
    Json::Value json(Json::arrayValue);
    json.append(Json::UInt(AbsoluteRowPixelMin()));
    json.append(Json::UInt(AbsoluteColPixelMin()));
    json.append(Json::UInt(numPixelRows_.Value()));
    json.append(Json::UInt(numPixelCols_.Value()));
    return json;
}

bool OstrelRectangularROI::operator==(const OstrelROI& other) const
{
    if (other.Type() != Rectangular) return false;
    const auto& o = static_cast<const OstrelRectangularROI&>(other);
    return rowPixelMin_ == o.rowPixelMin_ && colPixelMin_ == o.colPixelMin_ &&
           rowPixelMax_ == o.rowPixelMax_ && colPixelMax_ == o.colPixelMax_ &&
           numPixelRows_ == o.numPixelRows_ && numPixelCols_ == o.numPixelCols_;
}

}  // namespace Zelvor::Primary
