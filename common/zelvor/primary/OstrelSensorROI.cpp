#include "common/zelvor/primary/OstrelSensorROI.h"

#include <ostream>
#include <sstream>
#include <stdexcept>

#include "common/api/BackTrace.h"
#include "common/api/ZVExceptionEx.h"
#include "common/zelvor/primary/ChipLayout.h"

namespace Zelvor::Primary {

std::ostream& operator<<(std::ostream& os, RowPixels pixels)
{
    return os << pixels.Value() << "pix";
}

std::ostream& operator<<(std::ostream& os, ColPixels pixels)
{
    return os << pixels.Value() << "pix";
}

OstrelSensorROI::OstrelSensorROI(std::uint32_t physicalRowOffset, std::uint32_t physicalColOffset,
                                 std::uint32_t physicalRows, std::uint32_t physicalCols,
                                 std::uint32_t rowPixelsPerZmw, std::uint32_t colPixelsPerZmw,
                                 std::uint32_t colAlignment)
    : physicalRowOffset_(physicalRowOffset),
      physicalColOffset_(physicalColOffset),
      physicalRows_(physicalRows),
      physicalCols_(physicalCols),
      rowPixelsPerZmw_(rowPixelsPerZmw),
      colPixelsPerZmw_(colPixelsPerZmw),
      colAlignment_(colAlignment)
{
}

OstrelSensorROI::OstrelSensorROI(std::uint32_t physicalRowOffset, std::uint32_t physicalColOffset,
                                 std::uint32_t physicalRows, std::uint32_t physicalCols,
                                 const ChipLayout* layout)
    : OstrelSensorROI(physicalRowOffset, physicalColOffset, physicalRows, physicalCols,
                      layout->GetSensorROI().RowPixelsPerZmw(), layout->GetSensorROI().ColPixelsPerZmw(), 32)
{
}

void OstrelSensorROI::CheckProposedROI(RowPixels minRow, ColPixels minCol, RowPixels numRows,
                                       ColPixels numCols) const
{
    const auto fail = [](const std::string& message) {
        throw ZVExceptionEx<std::runtime_error>(message, __FILE__, __LINE__, "CheckProposedROI",
                                                GetBackTrace(5));
    };
    // Ends are true sums: a rectangle reaching past 32 bits lies outside.
    const std::uint64_t rowEnd = std::uint64_t{physicalRowOffset_} + physicalRows_;
    const std::uint64_t colEnd = std::uint64_t{physicalColOffset_} + physicalCols_;
    const std::uint64_t maxRow = std::uint64_t{minRow.Value()} + numRows.Value();
    const std::uint64_t maxCol = std::uint64_t{minCol.Value()} + numCols.Value();
    std::ostringstream msg;
    if (minCol.Value() % colAlignment_ != 0) {
        msg << "OstrelSensorROI requires minCol to be a multiple of " << colAlignment_
            << " pixels (16 ZMWs), was " << minCol.Value();
    } else if (numCols.Value() % colAlignment_ != 0) {
        msg << "OstrelSensorROI requires numCols to be a multiple of " << colAlignment_
            << " pixels (16 ZMWs), was " << numCols.Value();
    } else if (minRow.Value() < physicalRowOffset_) {
        msg << "OstrelSensorROI minRow is lower than Sensor ROI: minRow=" << minRow.Value()
            << " physRowOffset=" << physicalRowOffset_;
    } else if (maxRow > rowEnd) {
        msg << "OstrelSensorROI maxRow is greater than Sensor ROI physicalRowMax:"
            << " minRow=" << minRow.Value() << " maxRow=" << maxRow << " physRowMax=" << rowEnd;
    } else if (minCol.Value() < physicalColOffset_) {
        msg << "OstrelSensorROI minCol is lower than Sensor ROI: minCol=" << minCol.Value();
    } else if (maxCol > colEnd) {
        msg << "OstrelSensorROI maxCol (" << maxCol << ") is greater than Sensor ROI (" << colEnd << ")";
    } else {
        return;
    }
    fail(msg.str());
}

void OstrelSensorROI::ToStream(std::ostream& os) const
{
    os << "region:(" << physicalRowOffset_ << "," << physicalColOffset_ << ") - ("
       << std::uint64_t{physicalRowOffset_} + physicalRows_ << ","
       << std::uint64_t{physicalColOffset_} + physicalCols_ << ") size:(" << physicalRows_ << ","
       << physicalCols_ << ")"
       << " unitcell:(" << rowPixelsPerZmw_ << " x " << colPixelsPerZmw_ << ")";
}

std::ostream& operator<<(std::ostream& os, const OstrelSensorROI& sensor)
{
    sensor.ToStream(os);
    return os;
}

}  // namespace Zelvor::Primary
