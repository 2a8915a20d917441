#pragma once

#include <string>

#include "common/zelvor/primary/ChipLayoutOstrel.h"

namespace Zelvor::Primary {

// First-platform layout "OstrEL_4.0_KBX2", whose aperture test patches hold
// open apertures around a closed block.
class ChipLayoutKBX2 : public ChipLayoutOstrel
{
public:
    ChipLayoutKBX2();

    bool IsApertureClosed(std::uint16_t x, std::uint16_t y) const override;
    bool IsApertureOpen(std::uint16_t x, std::uint16_t y) const override;
    std::string Name() const override;
    std::uint32_t GetUnitCellFeatures(const UnitCell& cell) const override;

    // A readable name of a type id, for drawings and reports.
    static std::string UnitTypeName(unsigned typeId);
};

}  // namespace Zelvor::Primary
