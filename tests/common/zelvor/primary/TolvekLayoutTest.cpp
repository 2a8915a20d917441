/*
 * Compares the unit-cell map of one chip layout with known counts, positions and properties, and
 * checks a simpler layout in which the tested cells are all of type 1. The map starts as a list of
 * the cells that differ from type 1; the layout stores it as spans and answers lookups from them.
 * Coordinates are signed and begin at -78, but the lookups take unsigned 16-bit halves, so
 * negative values pass through U16. A single scan of the whole grid supplies the extents, while
 * smaller tables probe chosen cells and each type's predicates.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "common/zelvor/primary/ChipLayoutTolvek1.h"
#include "common/zelvor/primary/Sparse2DArray.h"
#include "common/zelvor/primary/Tolvek1p0QMVCells.h"
#include "tests/common/zelvor/primary/Layouts.h"

using Zelvor::Primary::ChipLayoutTolvek1;
using Zelvor::Primary::ChipLayoutTolvek1p0QMV;
using Zelvor::Primary::UnitCell;
using Zelvor::Test::Qmv;
namespace Cells = Zelvor::Primary::Tolvek_1p0_QMV;

namespace {

// Hole-number halves of a signed unit-cell coordinate.
std::uint16_t U16(int coordinate)
{
    // Conversion is modulo 65536: -1 becomes 65535 and -78 becomes 65458.
    return static_cast<std::uint16_t>(coordinate);
}

// How many cells a type has and the box that encloses them; the box need not be filled.
struct Extent
{
    long cells = 0;
    // Minima start above the grid and maxima below it, so the first cell sets all four.
    int minX = 1 << 20, maxX = -(1 << 20), minY = 1 << 20, maxY = -(1 << 20);
    bool operator==(const Extent&) const = default;
};

// Lets a failed comparison print both extents readably.
std::ostream& operator<<(std::ostream& os, const Extent& e)
{
    return os << e.cells << " cells in x " << e.minX << ".." << e.maxX << ", y " << e.minY << ".." << e.maxY;
}

// Every cell of the grid, looked up once through the layout.
const std::map<int, Extent>& ScanGrid()
{
    // The scan makes 2912 * 3068 = 8934016 lookups, so the result is kept in a static and built on
    // the first call.
    static const std::map<int, Extent> scan = [] {
        std::map<int, Extent> result;
        for (int y = -78; y <= 2989; ++y) {
            for (int x = -78; x <= 2833; ++x) {
                const int id = Qmv().UnitCellTypeId(U16(x), U16(y));
                // The first cell of an id inserts a fresh Extent, so the ids need not be known in
                // advance.
                Extent& e = result[id];
                ++e.cells;
                e.minX = std::min(e.minX, x);
                e.maxX = std::max(e.maxX, x);
                e.minY = std::min(e.minY, y);
                e.maxY = std::max(e.maxY, y);
            }
        }
        return result;
    }();
    return scan;
}

}  // namespace

TEST(TolvekQmvCells, ListIsSortedByYThenXWithoutDefaultCells)
{
    const Cells::NonZmwCells cells = Cells::ListNonZmws();
    ASSERT_EQ(cells.xes.size(), Cells::numNonZmws);
    ASSERT_EQ(cells.yes.size(), Cells::numNonZmws);
    ASSERT_EQ(cells.zes.size(), Cells::numNonZmws);
    for (std::size_t i = 0; i < cells.zes.size(); ++i) {
        // Type 1 is the default of the stored array, so listing it would waste spans and break the
        // cell totals checked against this list.
        ASSERT_NE(cells.zes[i], 1) << i;
        // The list counts from one higher than the layout: -77 to 2834 here stands for -78 to 2833
        // in the grid.
        ASSERT_TRUE(cells.xes[i] >= -77 && cells.xes[i] <= 2834) << i;
        ASSERT_TRUE(cells.yes[i] >= -77 && cells.yes[i] <= 2990) << i;
        if (i > 0) {
            // Pairs compare y first and then x. Strict order also rules out duplicate cells, and
            // it keeps the cells of one y together, which the compression relies on.
            const auto prev = std::make_pair(cells.yes[i - 1], cells.xes[i - 1]);
            ASSERT_LT(prev, std::make_pair(cells.yes[i], cells.xes[i])) << i;
        }
    }

    // Stored as the layout stores them, the cells form these spans.
    std::vector<std::int16_t> x(cells.xes.size()), y(cells.yes.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Moves the list's coordinates to those of the layout; without it each span would lie one
        // cell off in both directions.
        x[i] = static_cast<std::int16_t>(cells.xes[i] - 1);
        y[i] = static_cast<std::int16_t>(cells.yes[i] - 1);
    }
    Zelvor::Primary::Sparse2DArray<std::uint8_t> sparse;
    sparse.CompressSparseArray(static_cast<int>(x.size()), x.data(), y.data(), cells.zes.data(), 1);
    std::size_t spans = 0, widest = 0;
    for (const auto& [key, list] : sparse.Spans()) {
        spans += list.size();
        widest = std::max(widest, list.size());
    }
    // As many rows as the grid has, -78 to 2989, so each row holds at least one cell that is not
    // type 1.
    EXPECT_EQ(sparse.Spans().size(), 3068u);
    EXPECT_EQ(spans, 32019u);
    // The largest number of spans in a single row, not the width of a span.
    EXPECT_EQ(widest, 95u);
}

TEST(TolvekQmvLayout, CellsOfEachTypeAndWhereTheyLie)
{
    struct Case
    {
        int id;
        Extent extent;
    };
    // Types 3, 5 and 6 form the frame. Type 6 fills the two outermost columns, 2 * 3068 = 6136;
    // type 5 fills 77 columns on each side of 2912 rows, 154 * 2912 = 448448. Other boxes are only
    // partly filled: type 8 has 4500 cells in a box of 90 * 100, while type 16 fills its 10 * 100.
    const Case cases[] = {
        {3, {453960, -77, 2832, -78, 2989}},  {4, {250, 456, 2296, 968, 1943}},
        {5, {448448, -77, 2832, 0, 2911}},    {6, {6136, -78, 2833, -78, 2989}},
        {7, {9000, 599, 2088, 599, 2298}},    {8, {4500, 599, 688, 599, 698}},
        {9, {158, 2501, 2547, 2501, 2526}},   {10, {4500, 0, 2755, 172, 2739}},
        {11, {115752, 0, 2755, 808, 2118}},   {12, {99216, 0, 2755, 790, 2097}},
        {13, {105, 2570, 2590, 42, 51}},      {14, {171, 2569, 2591, 41, 52}},
        {15, {4500, 1999, 2088, 2199, 2298}}, {16, {1000, 689, 698, 599, 698}},
        {17, {1000, 2089, 2098, 2199, 2298}}, {18, {11024, 0, 2755, 830, 2121}},
        {19, {5512, 0, 2755, 829, 2119}},     {100, {999, 2628, 2659, 96, 127}},
        {101, {999, 2628, 2659, 160, 191}},   {102, {999, 2628, 2659, 224, 255}},
        {103, {999, 2628, 2659, 288, 319}},   {104, {999, 2564, 2595, 96, 127}},
        {105, {975, 2564, 2595, 160, 191}},   {106, {975, 2564, 2595, 224, 255}},
        {107, {999, 2564, 2595, 288, 319}},   {110, {25, 2642, 2646, 109, 113}},
        {111, {25, 2642, 2646, 173, 177}},    {112, {25, 2642, 2646, 237, 241}},
        {113, {25, 2642, 2646, 301, 305}},    {114, {25, 2578, 2582, 109, 113}},
        {115, {49, 2577, 2583, 172, 178}},    {116, {49, 2577, 2583, 236, 242}},
        {117, {25, 2567, 2591, 292, 316}},
    };
    const auto& extents = ScanGrid();
    long listed = 0;
    for (const Case& c : cases) {
        // An assertion, because at() below would throw for an id that the scan did not find.
        ASSERT_TRUE(extents.count(c.id)) << "id " << c.id;
        EXPECT_EQ(extents.at(c.id), c.extent) << "id " << c.id;
        listed += c.extent.cells;
    }
    // The table accounts for each listed cell, so none was lost or overwritten on the way into the
    // layout.
    EXPECT_EQ(listed, static_cast<long>(Cells::numNonZmws));
    EXPECT_EQ(extents.at(1).cells, 2912L * 3068L - listed);
    // One more than the table, for type 1; an unexpected id in the grid would raise the count.
    EXPECT_EQ(extents.size(), std::size(cases) + 1);
}

TEST(TolvekQmvLayout, PredicatesAndFeaturesPerTypeId)
{
    struct Case
    {
        int x, y, id;
        bool sequencing, por, scatter, p00, p05, p15, p20;
        std::uint32_t features;
    };
    // One cell stands for each type. In these rows the features are 0 for type 1, 1 for the other
    // sequencing types and 2 for cells that do not sequence; just type 1 counts as POR sequencing.
    const Case cases[] = {
        {0, 0, 1, true, true, false, false, false, false, false, 0},
        {0, -1, 3, false, false, false, false, false, false, false, 2},
        {599, 599, 8, true, false, false, false, false, false, false, 1},
        {2501, 2501, 9, false, false, false, false, false, false, false, 2},
        {0, 172, 10, true, false, true, false, false, false, false, 1},
        {100, 808, 11, true, false, false, false, true, false, false, 1},
        {100, 790, 12, true, false, false, false, false, false, true, 1},
        {2570, 43, 13, true, false, false, false, false, false, false, 1},
        {2569, 41, 14, false, false, false, false, false, false, false, 2},
        {100, 830, 18, true, false, false, true, false, false, false, 1},
        {100, 829, 19, true, false, false, false, false, true, false, 1},
        {2564, 224, 106, true, false, false, false, false, false, false, 1},
        {2564, 288, 107, false, false, false, false, false, false, false, 2},
        {2642, 109, 110, false, false, false, false, false, false, false, 2},
        {2567, 292, 117, true, false, false, false, false, false, false, 1},
    };
    const ChipLayoutTolvek1p0QMV& layout = Qmv();
    for (const Case& c : cases) {
        const int x = c.x, y = c.y;
        ASSERT_EQ(layout.UnitCellTypeId(U16(x), U16(y)), c.id);
        EXPECT_EQ(layout.IsSequencing(U16(x), U16(y)), c.sequencing) << c.id;
        EXPECT_EQ(layout.IsPorSequencing(U16(x), U16(y)), c.por) << c.id;
        EXPECT_EQ(layout.IsLaserScatter(U16(x), U16(y)), c.scatter) << c.id;
        EXPECT_EQ(layout.IsLaserPower0p0x(U16(x), U16(y)), c.p00) << c.id;
        EXPECT_EQ(layout.IsLaserPower0p5x(U16(x), U16(y)), c.p05) << c.id;
        EXPECT_EQ(layout.IsLaserPower1p5x(U16(x), U16(y)), c.p15) << c.id;
        EXPECT_EQ(layout.IsLaserPower2p0x(U16(x), U16(y)), c.p20) << c.id;
        // None of the types in the table answers to these three predicates, so they have no column
        // there.
        EXPECT_FALSE(layout.IsApertureClosed(U16(x), U16(y)));
        EXPECT_FALSE(layout.IsApertureOpen(U16(x), U16(y)));
        EXPECT_FALSE(layout.IsScatteringMetrology(U16(x), U16(y)));
        // UnitCell is given the signed coordinates, whereas the predicates get the unsigned
        // halves; both have to reach the same cell.
        EXPECT_EQ(layout.GetUnitCellFeatures(UnitCell(x, y)), c.features) << c.id;
        EXPECT_EQ(layout.GetUnitCellIntType(UnitCell(x, y)), c.id);
    }
    // Called on bare type ids without a layout, so ids that no cell carries can be tried as well.
    for (int id : {8, 10, 11, 12, 13, 15, 16, 17, 18, 19, 100, 101, 102, 103, 104, 105, 106, 117})
        EXPECT_TRUE(ChipLayoutTolvek1p0QMV::IsNonStdSequencing(
            static_cast<ChipLayoutTolvek1p0QMV::UnitCellType>(id)));
    // Type 1 is the standard sequencing cell and belongs here, next to types that do not sequence
    // and ids absent from the grid, such as 0, 20 and 255.
    for (int id : {0, 1, 3, 7, 9, 14, 20, 99, 107, 110, 116, 118, 255})
        EXPECT_FALSE(ChipLayoutTolvek1p0QMV::IsNonStdSequencing(
            static_cast<ChipLayoutTolvek1p0QMV::UnitCellType>(id)));
}

TEST(TolvekQmvLayout, CellsOfTheDrawing)
{
    struct Case
    {
        std::uint16_t x, y;
        int id;
    };
    // Many entries sit on a border: (2755,2911) is the last cell inside the frame, x = 2756 enters
    // type 5 and y = 2912 enters type 3. 65458 is -78, the outermost corner, and 65459 is -77, one
    // column further in.
    const Case cases[] = {
        {0, 0, 1},         {0, 172, 10},     {100, 790, 12},    {100, 808, 11},   {100, 829, 19},
        {100, 830, 18},    {599, 599, 8},    {599, 600, 7},     {689, 599, 16},   {1999, 2199, 15},
        {2089, 2199, 17},  {2833, 0, 6},     {65458, 65458, 6}, {65535, 0, 5},    {0, 65535, 3},
        {2756, 0, 5},      {0, 2912, 3},     {65459, 2912, 3},  {2755, 2911, 1},  {3000, 3000, 1},
        {65535, 65535, 3}, {2567, 292, 117}, {2567, 293, 107},  {2569, 41, 14},   {2570, 43, 13},
        {2501, 2501, 9},   {2644, 111, 110}, {1378, 190, 10},   {2751, 2739, 10}, {2292, 1943, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Qmv().UnitCellTypeId(c.x, c.y), c.id) << c.x << "," << c.y;
        // Here UnitCell receives unsigned values, so 65535 has to mean the same column as -1.
        EXPECT_EQ(Qmv().GetUnitCellIntType(UnitCell(c.x, c.y)), c.id) << c.x << "," << c.y;
    }
    // Outside the grid every cell is an ordinary sequencing cell.
    EXPECT_TRUE(Qmv().IsSequencing(3000, 3000));
    EXPECT_TRUE(Qmv().IsPorSequencing(32767, 40000));
    EXPECT_EQ(Qmv().Name(), "Tolvek_1p0_QMV");
}

TEST(Tolvek1Layout, EveryCellIsASequencingCell)
{
    const ChipLayoutTolvek1 layout;
    EXPECT_EQ(layout.Name(), "ChipLayoutTolvek1");
    // Only the first element names the pair type; the remaining braces take it from there. The
    // last pair is the cell (-1,-1) in unsigned form.
    for (auto [x, y] : {std::pair<int, int>{0, 0}, {2755, 2911}, {65535, 65535}}) {
        EXPECT_EQ(layout.UnitCellTypeId(x, y), 1);
        EXPECT_EQ(layout.GetUnitCellIntType(UnitCell(x, y)), 1);
        EXPECT_EQ(layout.GetUnitCellFeatures(UnitCell(x, y)), 0u);
        EXPECT_TRUE(layout.IsSequencing(x, y));
        EXPECT_FALSE(layout.IsLaserScatter(x, y));
        EXPECT_FALSE(layout.IsLaserPower2p0x(x, y));
    }
    EXPECT_EQ(layout.GetSensorROI().ColAlignment(), 1u);
    // 2756 rows match the x range 0 to 2755 probed above.
    EXPECT_EQ(layout.GetSensorROI().PhysicalRows(), 2756u);
}
