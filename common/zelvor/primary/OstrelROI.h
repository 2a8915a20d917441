#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include <json/value.h>

#include "common/zelvor/primary/OstrelSensorROI.h"

namespace Zelvor::Primary {

class OstrelRectangularROI;

// A set of sensor pixels chosen for processing, on one sensor. Regions are
// resolved in tiles of one pixel row by 32 pixel columns, numbered row-major
// from the sensor's first pixel; a tile's internal offset is its index among
// the region's own tiles in ascending order.
class OstrelROI
{
public:
    enum ROI_Type_e
    {
        Rectangular = 0,
        Sparse = 1
    };

    explicit OstrelROI(const OstrelSensorROI& sensor) : sensorROI_(sensor) {}
    virtual ~OstrelROI() = default;

    virtual std::uint32_t TotalPixels() const = 0;
    // The region covers its whole sensor.
    virtual bool Everything() const = 0;
    // Whether the tile lies in the region; when it does and `internalOffset`
    // is not null, its internal offset is stored there.
    virtual bool ContainsTileOffset(std::uint32_t tileOffset, std::uint32_t* internalOffset) const = 0;
    virtual void ToStream(std::ostream& os) const = 0;
    virtual std::string ToString() const = 0;
    // Throws when the region does not fit its sensor.
    virtual void CheckROI() const = 0;
    virtual ROI_Type_e Type() const = 0;
    virtual std::unique_ptr<OstrelROI> Clone() const = 0;
    virtual Json::Value GetJson() const = 0;
    virtual bool operator==(const OstrelROI& other) const = 0;
    virtual std::uint32_t AbsoluteRowPixelMin() const = 0;
    virtual std::uint32_t AbsoluteColPixelMin() const = 0;

    const OstrelSensorROI& SensorROI() const { return sensorROI_; }

    // The empty region on an empty sensor, and the whole sensors in use.
    static OstrelRectangularROI Null();
    static OstrelRectangularROI OstrelAlphaFull();
    static OstrelRectangularROI OstrelBetaFull();

protected:
    OstrelROI(const OstrelROI&) = default;
    OstrelROI& operator=(const OstrelROI&) = delete;

    OstrelSensorROI sensorROI_;
};

std::ostream& operator<<(std::ostream& os, const OstrelROI& roi);

}  // namespace Zelvor::Primary
