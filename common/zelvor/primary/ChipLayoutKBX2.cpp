/*
 * Fills the base class's type matrix from an embedded table on construction, then answers aperture
 * and feature queries by comparing a cell's type id with fixed numbers. The ids used in the
 * aperture tests recur in the feature bits, so a change to one has to be matched in the other.
 */
#include "common/zelvor/primary/ChipLayoutKBX2.h"

#include <vector>

#include "common/zelvor/primary/ChipLayoutTables.h"

namespace Zelvor::Primary {

ChipLayoutKBX2::ChipLayoutKBX2()
{
    LoadEmbedded(Matrices_Full_csv_gz, Matrices_Full_csv_gz_len);
}

bool ChipLayoutKBX2::IsApertureClosed(std::uint16_t x, std::uint16_t y) const
{
    return GetUnitCellIntType_Common(x, y) == 20;
}

bool ChipLayoutKBX2::IsApertureOpen(std::uint16_t x, std::uint16_t y) const
{
    const std::uint8_t id = GetUnitCellIntType_Common(x, y);
    return id == 19 || id == 21;
}

std::string ChipLayoutKBX2::Name() const
{
    return "OstrEL_4.0_KBX2";
}

// Type 1 has no bits and other types start from 0x200. Type 20 becomes 0x200 + 0x21E1 = 0x23E1,
// where adding equals OR because the two share no bit; types 19 and 21 become 0x2201.
std::uint32_t ChipLayoutKBX2::GetUnitCellFeatures(const UnitCell& cell) const
{
    const int id = GetUnitCellIntType(cell);
    if (id == 1) return 0;
    std::uint32_t features = 0x200;
    if (id == 3 || id == 13 || id == 14 || id == 15 || id == 22 || id == 24) features = 0x1200;
    if (id == 20) features += 0x21E1;
    if (id == 19 || id == 21) features |= 0x2001;
    return features;
}

std::string ChipLayoutKBX2::UnitTypeName(unsigned typeId)
{
    // Index = type id - 1.
    static const std::vector<std::string> UnitTypeNames = {
        "Sequencing",         "Reserved2",           "Border",
        "GridMarkerB",        "GridMarkerA",         "Reserved6",
        "Reserved7",          "Reserved8",           "Reserved9",
        "Reserved10",         "Reserved11",          "ColumnMarker",
        "FrameMarker",        "OuterBorder",         "EdgeFill",
        "EdgeMarker",         "PatchMarkerLeft",     "PatchMarkerRight",
        "ApertureOpenMarker", "ApertureClosed",      "ApertureOpen",
        "GuardFill",          "ScatterColumnMarker", "GuardMarker",
        "LaserScatter",
    };
    // The lower bound matters because typeId - 1 would wrap for 0. Ids 0 and 26 both give
    // "Unknown".
    if (typeId >= 1 && typeId <= UnitTypeNames.size()) return UnitTypeNames[typeId - 1];
    return "Unknown";
}

}  // namespace Zelvor::Primary
