/*
 * Describes a uniform chip: type id 1 and no feature bits, whatever coordinates are passed, with
 * no table to load. Zero offsets and pitches of 1 make pixel and unit-cell coordinates equal.
 */
#include "common/zelvor/primary/ChipLayoutTolvek1.h"

namespace Zelvor::Primary {

ChipLayoutTolvek1::ChipLayoutTolvek1() : ChipLayoutTolvek(Params{0, 0, 2756, 2912, 1, 1, 0, 0}) {}

std::uint8_t ChipLayoutTolvek1::UnitCellTypeId(std::uint16_t, std::uint16_t) const
{
    return 1;
}

std::string ChipLayoutTolvek1::Name() const
{
    return "ChipLayoutTolvek1";
}

std::uint32_t ChipLayoutTolvek1::GetUnitCellFeatures(const UnitCell&) const
{
    return 0;
}

// This layout accepts any column alignment.
OstrelSensorROI ChipLayoutTolvek1::GetSensorROI() const
{
    return OstrelSensorROI(0, 0, 2756, 2912, 1, 1, 1);
}

int ChipLayoutTolvek1::GetUnitCellIntType(const UnitCell&) const
{
    return 1;
}

}  // namespace Zelvor::Primary
