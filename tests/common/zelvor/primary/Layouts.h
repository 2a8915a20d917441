#pragma once

#include <atomic>

#include "common/zelvor/primary/ChipLayout.h"
#include "common/zelvor/primary/ChipLayoutKBX2.h"
#include "common/zelvor/primary/ChipLayoutKBX3.h"
#include "common/zelvor/primary/ChipLayoutTolvek1p0QMV.h"

namespace Zelvor::Test {

// The table-backed layouts, built once per test program: building them is
// the slow part, and a built layout never changes.
inline const Primary::ChipLayoutKBX2& Kbx2()
{
    static const Primary::ChipLayoutKBX2 layout;
    return layout;
}

inline const Primary::ChipLayoutKBX3& Kbx3()
{
    static const Primary::ChipLayoutKBX3 layout;
    return layout;
}

inline const Primary::ChipLayoutTolvek1p0QMV& Qmv()
{
    static const Primary::ChipLayoutTolvek1p0QMV layout;
    return layout;
}

// A layout of our own geometry whose cell type is x + 2y (low 8 bits), and
// that counts its type and feature lookups.
class ProbeLayout : public Primary::ChipLayout
{
public:
    explicit ProbeLayout(const Params& params,
                         const Primary::OstrelSensorROI& sensor = Primary::OstrelSensorROI(0, 0, 64, 64, 1, 1,
                                                                                           32))
        : ChipLayout(params), sensor_(sensor)
    {
    }

    std::uint8_t UnitCellTypeId(std::uint16_t x, std::uint16_t y) const override
    {
        return static_cast<std::uint8_t>(x + 2 * y);
    }
    std::string Name() const override { return "probe"; }
    std::uint32_t GetUnitCellFeatures(const Primary::UnitCell& cell) const override
    {
        ++lookups;
        return 0x10000u + static_cast<std::uint16_t>(cell.x);
    }
    std::vector<std::uint16_t> FilterMap() const override { return {0}; }
    Primary::OstrelSensorROI GetSensorROI() const override { return sensor_; }
    Primary::ChipClass GetChipClass() const override { return Primary::ChipClass::DONT_CARE; }
    int GetUnitCellIntType(const Primary::UnitCell& cell) const override
    {
        ++lookups;
        return UnitCellTypeId(static_cast<std::uint16_t>(cell.x), static_cast<std::uint16_t>(cell.y));
    }

    mutable std::atomic<int> lookups{0};

private:
    Primary::OstrelSensorROI sensor_;
};

}  // namespace Zelvor::Test
