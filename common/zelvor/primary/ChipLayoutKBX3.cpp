/*
 * Loads the type matrix from its embedded table, then derives both features and aperture state
 * from one lookup indexed by type id. Because the aperture tests read feature bits instead of ids,
 * editing a table entry can also change what they answer.
 */
#include "common/zelvor/primary/ChipLayoutKBX3.h"

#include "common/zelvor/primary/ChipLayoutTables.h"

namespace Zelvor::Primary {

namespace {

// Shares no bit with apertureTest, so an unknown id is neither an open nor a closed aperture.
constexpr std::uint32_t unknownType = 0x80000000;
// An aperture test cell carries both bits; bit 0x100 then tells it is closed.
constexpr std::uint32_t apertureTest = 0x2001;
constexpr std::uint32_t apertureClosed = 0x100;

// Filling with unknownType first keeps unlisted ids, such as 0, 2 and 20, from reading as 0, the
// value of type 1.
constexpr std::array<std::uint32_t, 33> MakeFeatureLookup()
{
    std::array<std::uint32_t, 33> table{};
    table.fill(unknownType);
    table[1] = 0x0000;
    table[3] = 0x41E1;
    table[4] = 0x0001;
    table[5] = 0x01E0;
    table[12] = 0x11E1;
    table[13] = table[14] = table[15] = table[16] = table[22] = 0x51E1;
    table[17] = table[31] = 0x2020;
    table[18] = table[32] = 0x2040;
    table[23] = 0x0009;
    table[24] = 0x41E9;
    table[25] = 0x0101;
    table[27] = 0x2101;
    table[28] = table[30] = 0x21E0;
    table[29] = 0x21E1;
    return table;
}

}  // namespace

// Constant-initialised, so the table is complete before any code runs.
const std::array<std::uint32_t, 33> ChipLayoutKBX3::featureLookup = MakeFeatureLookup();

ChipLayoutKBX3::ChipLayoutKBX3()
{
    LoadEmbedded(OstrEl_4_0_KBX3_csv_gz, OstrEl_4_0_KBX3_csv_gz_len);
}

std::uint32_t ChipLayoutKBX3::Features(std::uint8_t id)
{
    // The table ends at id 32, so 33 and above are reported as unknown instead of being read past
    // the end.
    return id < featureLookup.size() ? featureLookup[id] : unknownType;
}

bool ChipLayoutKBX3::IsApertureClosed(std::uint16_t x, std::uint16_t y) const
{
    const std::uint32_t f = Features(GetUnitCellIntType_Common(x, y));
    // Both test bits must be set. Type 27 (0x2101) qualifies and has 0x100, so it is closed; type
    // 28 (0x21E0) lacks bit 0x1 and fails.
    return (f & apertureTest) == apertureTest && (f & apertureClosed) != 0;
}

bool ChipLayoutKBX3::IsApertureOpen(std::uint16_t x, std::uint16_t y) const
{
    const std::uint32_t f = Features(GetUnitCellIntType_Common(x, y));
    return (f & apertureTest) == apertureTest && (f & apertureClosed) == 0;
}

std::string ChipLayoutKBX3::Name() const
{
    return "OstrEL_4.0_KBX3";
}

std::uint32_t ChipLayoutKBX3::GetUnitCellFeatures(const UnitCell& cell) const
{
    return Features(static_cast<std::uint8_t>(GetUnitCellIntType(cell)));
}

}  // namespace Zelvor::Primary
