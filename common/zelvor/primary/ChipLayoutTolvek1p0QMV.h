#pragma once

#include "common/zelvor/primary/ChipLayoutTolvek.h"
#include "common/zelvor/primary/Sparse2DArray.h"

namespace Zelvor::Primary {

// Second-generation layout "Tolvek_1p0_QMV": the sensor area framed by 78
// cells on every side (so unit-cell coordinates can be negative; hole numbers
// carry them as 16-bit two's complement), with test structures among the
// ordinary sequencing cells. Only the cells of other types are stored.
class ChipLayoutTolvek1p0QMV : public ChipLayoutTolvek
{
public:
    enum UnitCellType : std::uint8_t
    {
        Sequencing = 1,
        FrameColumn = 3,
        Fiducial = 4,
        FrameRow = 5,
        FrameEdge = 6,
        TestBlockOdd = 7,
        TestBlockEvenA = 8,
        Drawing = 9,
        LaserScatter = 10,
        LaserPower0p5x = 11,
        LaserPower2p0x = 12,
        CheckerInner = 13,
        CheckerRest = 14,
        TestBlockEvenB = 15,
        TestBlockEdgeA = 16,
        TestBlockEdgeB = 17,
        LaserPower0p0x = 18,
        LaserPower1p5x = 19,
        PatchA0 = 100,
        PatchA1 = 101,
        PatchA2 = 102,
        PatchA3 = 103,
        PatchB0 = 104,
        PatchB1 = 105,
        PatchB2 = 106,
        PatchB3 = 107,
        SquareA0 = 110,
        SquareA1 = 111,
        SquareA2 = 112,
        SquareA3 = 113,
        SquareB0 = 114,
        SquareB1 = 115,
        SquareB2 = 116,
        DotsB3 = 117,
    };

    ChipLayoutTolvek1p0QMV();

    bool IsSequencing(std::uint16_t x, std::uint16_t y) const override;
    bool IsPorSequencing(std::uint16_t x, std::uint16_t y) const override;
    bool IsLaserScatter(std::uint16_t x, std::uint16_t y) const override;
    bool IsLaserPower0p0x(std::uint16_t x, std::uint16_t y) const override;
    bool IsLaserPower0p5x(std::uint16_t x, std::uint16_t y) const override;
    bool IsLaserPower1p5x(std::uint16_t x, std::uint16_t y) const override;
    bool IsLaserPower2p0x(std::uint16_t x, std::uint16_t y) const override;
    std::uint8_t UnitCellTypeId(std::uint16_t x, std::uint16_t y) const override;
    std::string Name() const override;
    std::uint32_t GetUnitCellFeatures(const UnitCell& cell) const override;
    int GetUnitCellIntType(const UnitCell& cell) const override;

    // The types other than Sequencing whose cells still count as sequencing.
    static bool IsNonStdSequencing(UnitCellType type);

private:
    std::uint8_t Value(std::uint16_t x, std::uint16_t y) const;

    Sparse2DArray<std::uint8_t> sparse_;
};

}  // namespace Zelvor::Primary
