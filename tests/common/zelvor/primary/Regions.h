#pragma once

#include <cstdint>

#include "common/zelvor/primary/OstrelRectangularROI.h"

namespace Zelvor::Test {

// The first platform's sensor: 1144 x 2048 pixels, two pixel columns per unit cell.
inline const Primary::OstrelSensorROI firstPlatform(0, 0, 1144, 2048, 1, 2, 32);

inline Primary::OstrelRectangularROI Rect(std::uint32_t minRow, std::uint32_t minCol, std::uint32_t numRows,
                                          std::uint32_t numCols,
                                          const Primary::OstrelSensorROI& sensor = firstPlatform)
{
    return Primary::OstrelRectangularROI(Primary::RowPixels(minRow), Primary::ColPixels(minCol),
                                         Primary::RowPixels(numRows), Primary::ColPixels(numCols), sensor);
}

}  // namespace Zelvor::Test
