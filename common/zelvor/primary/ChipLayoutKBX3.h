#pragma once

#include <array>
#include <string>

#include "common/zelvor/primary/ChipLayoutOstrel.h"

namespace Zelvor::Primary {

// First-platform layout "OstrEL_4.0_KBX3", whose aperture test patches are
// closed; its features come from a table indexed by type id.
class ChipLayoutKBX3 : public ChipLayoutOstrel
{
public:
    ChipLayoutKBX3();

    bool IsApertureClosed(std::uint16_t x, std::uint16_t y) const override;
    bool IsApertureOpen(std::uint16_t x, std::uint16_t y) const override;
    std::string Name() const override;
    std::uint32_t GetUnitCellFeatures(const UnitCell& cell) const override;

    // Feature bits by type id; bit 31 marks an id the layout does not know.
    static const std::array<std::uint32_t, 33> featureLookup;

private:
    static std::uint32_t Features(std::uint8_t id);
};

}  // namespace Zelvor::Primary
