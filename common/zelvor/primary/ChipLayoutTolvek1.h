#pragma once

#include "common/zelvor/primary/ChipLayoutTolvek.h"

namespace Zelvor::Primary {

// Second-generation layout "ChipLayoutTolvek1": every unit cell is an
// ordinary sequencing cell.
class ChipLayoutTolvek1 : public ChipLayoutTolvek
{
public:
    ChipLayoutTolvek1();

    std::uint8_t UnitCellTypeId(std::uint16_t x, std::uint16_t y) const override;
    std::string Name() const override;
    std::uint32_t GetUnitCellFeatures(const UnitCell& cell) const override;
    OstrelSensorROI GetSensorROI() const override;
    int GetUnitCellIntType(const UnitCell& cell) const override;
};

}  // namespace Zelvor::Primary
