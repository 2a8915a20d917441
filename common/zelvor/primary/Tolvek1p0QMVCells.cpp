/*
 * Builds the list of the chip's cells that are not sequencing cells by drawing them. A board
 * covering the sensor and its frame starts as all sequencing cells; the drawing functions write
 * unit cell ids over rectangles, checkerboards and single cells, and a later write replaces an
 * earlier one. One scan of the board then turns the result into parallel coordinate and id lists.
 * While drawing, x runs along the 2756 sensor rows and y along the 2912 columns, with 0 at the
 * first sensor pixel.
 */
#include "common/zelvor/primary/Tolvek1p0QMVCells.h"

#include <initializer_list>

#include "common/zelvor/primary/ChipLayoutTolvek1p0QMV.h"

namespace Zelvor::Primary::Tolvek_1p0_QMV {

namespace {

using Type = ChipLayoutTolvek1p0QMV::UnitCellType;

// The grid: the 2756 x 2912 sensor area and a frame of 78 cells on every side.
constexpr int minX = -78;
constexpr int maxX = 2833;
constexpr int minY = -78;
constexpr int maxY = 2989;
constexpr int sensorRows = 2756;
constexpr int sensorCols = 2912;

// A dense drawing board, held column by column so that reading it in order
// lists the cells sorted by y, then x.
class Board
{
public:
    Board() : cells_(static_cast<std::size_t>(width) * (maxY - minY + 1), Type::Sequencing) {}

    void Set(int x, int y, std::uint8_t id) { cells_[Index(x, y)] = id; }

    // Every cell of the rectangle x0..x1 by y0..y1 (inclusive).
    void Fill(int x0, int x1, int y0, int y1, std::uint8_t id)
    {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) Set(x, y, id);
    }

    // The cells of the rectangle whose x + y has the given parity.
    void FillParity(int x0, int x1, int y0, int y1, int parity, std::uint8_t id)
    {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (((x + y) & 1) == parity) Set(x, y, id);
    }

    // Listed coordinates are one higher than drawn ones, so sensor pixel (0, 0) is listed as (1,
    // 1) and the frame starts at -77. The reserved count only sizes the buffers; the drawing
    // decides the length.
    NonZmwCells List() const
    {
        NonZmwCells list;
        list.xes.reserve(numNonZmws);
        list.yes.reserve(numNonZmws);
        list.zes.reserve(numNonZmws);
        for (int y = minY; y <= maxY; ++y) {
            for (int x = minX; x <= maxX; ++x) {
                const std::uint8_t id = cells_[Index(x, y)];
                if (id == Type::Sequencing) continue;
                list.xes.push_back(static_cast<std::int16_t>(x + 1));
                list.yes.push_back(static_cast<std::int16_t>(y + 1));
                list.zes.push_back(id);
            }
        }
        return list;
    }

private:
    static constexpr int width = maxX - minX + 1;

    static std::size_t Index(int x, int y)
    {
        // Subtracting the minimum first keeps both casts non-negative: (-78, -78) maps to 0 and
        // (0, 0) to 78 * 2912 + 78 = 227214. Nothing checks the range, so callers must stay on the
        // board.
        return static_cast<std::size_t>(y - minY) * width + static_cast<std::size_t>(x - minX);
    }

    std::vector<std::uint8_t> cells_;
};

void DrawFrame(Board& b)
{
    b.Fill(minX, minX, minY, maxY, Type::FrameEdge);
    b.Fill(maxX, maxX, minY, maxY, Type::FrameEdge);
    // The column bands take the corners, between the two edge lines; the row bands below cover
    // only the sensor's columns, so no frame cell is written twice.
    b.Fill(minX + 1, maxX - 1, minY, -1, Type::FrameColumn);
    b.Fill(minX + 1, maxX - 1, sensorCols, maxY, Type::FrameColumn);
    b.Fill(minX + 1, -1, 0, sensorCols - 1, Type::FrameRow);
    b.Fill(sensorRows, maxX - 1, 0, sensorCols - 1, Type::FrameRow);
}

void DrawLaserColumns(Board& b)
{
    const int last = sensorRows - 1;
    // Each group fills 42 adjacent columns over all sensor rows: 790 to 831, then 2080 to 2121.
    for (int base : {0, 1290}) {
        b.Fill(0, last, 790 + base, 807 + base, Type::LaserPower2p0x);
        b.Fill(0, last, 808 + base, 828 + base, Type::LaserPower0p5x);
        b.Fill(0, last, 829 + base, 829 + base, Type::LaserPower1p5x);
        b.Fill(0, last, 830 + base, 831 + base, Type::LaserPower0p0x);
    }
    // The last block starts at column 172 + 182 * 14 = 2720; these blocks miss both laser groups.
    for (int k = 0; k < 15; ++k)
        for (int x0 : {0, 1375, 2751}) b.Fill(x0, x0 + 4, 172 + 182 * k, 191 + 182 * k, Type::LaserScatter);
}

void DrawTestBlocks(Board& b)
{
    for (int x0 : {456, 915, 1374, 1833, 2292})
        for (int y0 : {968, 1939}) b.Fill(x0, x0 + 4, y0, y0 + 4, Type::Fiducial);

    // Two 90 x 100 checkerboards, each followed by a 10-row band.
    b.FillParity(599, 688, 599, 698, 1, Type::TestBlockOdd);
    b.FillParity(599, 688, 599, 698, 0, Type::TestBlockEvenA);
    b.Fill(689, 698, 599, 698, Type::TestBlockEdgeA);
    b.FillParity(1999, 2088, 2199, 2298, 1, Type::TestBlockOdd);
    b.FillParity(1999, 2088, 2199, 2298, 0, Type::TestBlockEvenB);
    b.Fill(2089, 2098, 2199, 2298, Type::TestBlockEdgeB);

    // A ringed checkerboard: the ring and the even inner cells one type, the odd inner cells another.
    b.Fill(2569, 2591, 41, 52, Type::CheckerRest);
    // Must follow the fill above, which it partly overwrites: (2570, 43) has an odd sum and
    // changes, (2570, 42) keeps the ring's type.
    b.FillParity(2570, 2590, 42, 51, 1, Type::CheckerInner);
}

void DrawPatches(Board& b)
{
    const int columns[] = {96, 160, 224, 288};
    for (int i = 0; i < 4; ++i) {
        const int y0 = columns[i];
        // Ids are computed as the first id plus i, so each family needs four consecutive values.
        // The squares must be drawn after their patches, or the patches would cover them.
        b.Fill(2628, 2659, y0, y0 + 31, static_cast<std::uint8_t>(Type::PatchA0 + i));
        b.Fill(2642, 2646, y0 + 13, y0 + 17, static_cast<std::uint8_t>(Type::SquareA0 + i));
        b.Fill(2564, 2595, y0, y0 + 31, static_cast<std::uint8_t>(Type::PatchB0 + i));
    }
    b.Fill(2578, 2582, 109, 113, Type::SquareB0);
    b.Fill(2577, 2583, 172, 178, Type::SquareB1);
    b.Fill(2577, 2583, 236, 242, Type::SquareB2);
    // Draws 25 of the 49 grid points, all inside the fourth B patch.
    for (int i = 0; i <= 6; ++i)
        for (int j = 0; j <= 6; ++j)
            if ((i + j) % 2 == 0) b.Set(2567 + 4 * i, 292 + 4 * j, Type::DotsB3);
}

// The chip's drawing: a box, a cross, a diagonal and an E.
void DrawFigures(Board& b)
{
    const auto id = Type::Drawing;
    b.Fill(2501, 2520, 2501, 2501, id);
    b.Fill(2501, 2520, 2510, 2510, id);
    b.Fill(2501, 2501, 2502, 2509, id);
    b.Fill(2520, 2520, 2502, 2509, id);

    b.Fill(2501, 2515, 2518, 2518, id);
    b.Fill(2508, 2508, 2513, 2517, id);
    b.Fill(2508, 2508, 2519, 2523, id);

    // Ends at (2543, 2520), one column before the E's long stroke.
    for (int k = 0; k < 20; ++k) b.Set(2524 + k, 2501 + k, id);

    b.Fill(2524, 2547, 2521, 2521, id);
    for (int x0 : {2524, 2535, 2546}) b.Fill(x0, x0 + 1, 2522, 2524, id);
    b.Fill(2524, 2527, 2525, 2526, id);
    b.Fill(2544, 2546, 2525, 2525, id);
    b.Fill(2543, 2546, 2526, 2526, id);
}

}  // namespace

// The five groups occupy separate cells, so only the order of writes within a group matters.
NonZmwCells ListNonZmws()
{
    Board board;
    DrawFrame(board);
    DrawLaserColumns(board);
    DrawTestBlocks(board);
    DrawPatches(board);
    DrawFigures(board);
    return board.List();
}

}  // namespace Zelvor::Primary::Tolvek_1p0_QMV
