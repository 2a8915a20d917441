#pragma once

#include <istream>
#include <memory>

#include "common/zelvor/primary/ChipLayout.h"

namespace Zelvor::Primary {

// The first platform's chips: 1208 unit-cell rows by 1088 columns, each cell's
// type id held in a full matrix filled from a gzip-compressed CSV table.
class ChipLayoutOstrel : public ChipLayout
{
public:
    // Both layouts of the platform agree on these cells: type 1 is an
    // ordinary sequencing cell and type 25 a laser-scatter cell.
    bool IsSequencing(std::uint16_t x, std::uint16_t y) const override;
    bool IsPorSequencing(std::uint16_t x, std::uint16_t y) const override;
    bool IsLaserScatter(std::uint16_t x, std::uint16_t y) const override;
    // Through the virtual table: a layout that redefines the laser-scatter
    // cells redefines the scattering metrology cells with them.
    bool IsScatteringMetrology(std::uint16_t x, std::uint16_t y) const override;
    std::uint8_t UnitCellTypeId(std::uint16_t x, std::uint16_t y) const override;
    int GetUnitCellIntType(const UnitCell& cell) const override;
    std::vector<std::uint16_t> FilterMap() const override;
    OstrelSensorROI GetSensorROI() const override;
    ChipClass GetChipClass() const override;

    // Reads a gzip-compressed CSV table into the matrix: line n is x = n,
    // field m is y = m. Throws unless the table has exactly as many lines as
    // the matrix has rows and its last line as many fields as it has columns.
    void Load(std::istream& in);

protected:
    ChipLayoutOstrel();

    // Allocates the matrix, cleared.
    void InitFullMatrix();
    // Builds the matrix from an embedded table.
    void LoadEmbedded(const unsigned char* table, std::uint32_t length);
    // The type id of a cell; throws outside the matrix.
    std::uint8_t GetUnitCellIntType_Common(std::uint16_t x, std::uint16_t y) const;

private:
    std::unique_ptr<std::uint8_t[]> fullMatrix_;
};

}  // namespace Zelvor::Primary
