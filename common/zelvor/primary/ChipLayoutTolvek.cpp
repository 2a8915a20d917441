/*
 * Supplies the filter map, sensor region and chip class shared by second-generation layouts,
 * taking the region from the per-class lookup.
 */
#include "common/zelvor/primary/ChipLayoutTolvek.h"

namespace Zelvor::Primary {

std::vector<std::uint16_t> ChipLayoutTolvek::FilterMap() const
{
    return {0};
}

OstrelSensorROI ChipLayoutTolvek::GetSensorROI() const
{
    return ChipLayout::GetSensorROI(ChipClass::Tolvek);
}

ChipClass ChipLayoutTolvek::GetChipClass() const
{
    return ChipClass::Tolvek;
}

}  // namespace Zelvor::Primary
