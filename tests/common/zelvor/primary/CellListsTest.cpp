/*
 * Checks the conversion from sensor pixels to unit cells and the lists of unit cells that a chip
 * layout builds for a region. A list call converts the region's pixel positions to cells, then
 * filters them or attaches a type or feature value. Exact numbers come from the layout returned by
 * Kbx3; ProbeLayout takes its geometry from the test and counts feature lookups, which makes
 * flipped axes, empty regions and the order of steps observable.
 */
#include <gtest/gtest.h>

#include "common/zelvor/primary/OstrelRectangularROI.h"
#include "common/zelvor/primary/OstrelSparseROI.h"
#include "tests/common/zelvor/primary/FailureOf.h"
#include "tests/common/zelvor/primary/Layouts.h"
#include "tests/common/zelvor/primary/Regions.h"

using Zelvor::Primary::ChipLayout;
using Zelvor::Primary::ColPixels;
using Zelvor::Primary::OstrelRectangularROI;
using Zelvor::Primary::OstrelROI;
using Zelvor::Primary::OstrelSensorROI;
using Zelvor::Primary::OstrelSparseROI;
using Zelvor::Primary::RowPixels;
using Zelvor::Primary::UnitCell;
using Zelvor::Test::FailureOf;
using Zelvor::Test::firstPlatform;
using Zelvor::Test::Kbx3;
using Zelvor::Test::MessageOf;
using Zelvor::Test::ProbeLayout;
using Zelvor::Test::Rect;

namespace {

// Keeps the order of the cells, since the tests compare positions in a list as well as its
// contents.
std::vector<std::pair<int, int>> XY(const std::vector<UnitCell>& cells)
{
    std::vector<std::pair<int, int>> xy;
    for (const UnitCell& c : cells) xy.emplace_back(c.x, c.y);
    return xy;
}

}  // namespace

TEST(CellLists, AbsolutePixelsToUnitCells)
{
    const ChipLayout& layout = Kbx3();
    EXPECT_EQ(layout.ConvertAbsoluteRowPixelToUnitCellX(RowPixels(0)), 32);
    // Rows have one pixel per unit cell and start at cell 32: 1143 + 32 = 1175.
    EXPECT_EQ(layout.ConvertAbsoluteRowPixelToUnitCellX(RowPixels(1143)), 1175);
    // The bound is inclusive: 1208 converts although the matrix ends at 1207.
    EXPECT_EQ(layout.ConvertAbsoluteRowPixelToUnitCellX(RowPixels(1176)), 1208);
    EXPECT_EQ(layout.ConvertAbsoluteColPixelToUnitCellY(ColPixels(0)), 32);
    // Two pixel columns share a unit cell, and the half is dropped: 2047 / 2 + 32 = 1023 + 32 =
    // 1055.
    EXPECT_EQ(layout.ConvertAbsoluteColPixelToUnitCellY(ColPixels(2047)), 1055);
    EXPECT_EQ(layout.ConvertAbsoluteColPixelToUnitCellY(ColPixels(2048)), 1056);
    EXPECT_EQ(layout.ConvertAbsoluteColPixelToUnitCellY(ColPixels(2113)), 1088);

    const auto row = FailureOf([&] { layout.ConvertAbsoluteRowPixelToUnitCellX(RowPixels(1177)); });
    EXPECT_EQ(row.message, "x coordinate out of unit cell range: 1177");
    EXPECT_EQ(row.function, "ConvertAbsoluteRowPixelToUnitCellX");
    EXPECT_EQ(MessageOf([&] { layout.ConvertAbsoluteColPixelToUnitCellY(ColPixels(2114)); }),
              "y coordinate out of unit cell range: pixelY:2114, unitY:1089, maxUnitCellY:1088");
    // Pixels are divided as signed numbers: the top half of the range lies below the grid.
    EXPECT_EQ(MessageOf([&] { layout.ConvertAbsoluteRowPixelToUnitCellX(RowPixels(4294967295u)); }),
              "no error");
    // Read as signed, this value is -1, and -1 + 32 = 31 is still accepted. The next one is -65,
    // which gives -33 and fails.
    EXPECT_EQ(layout.ConvertAbsoluteRowPixelToUnitCellX(RowPixels(4294967295u)), 31);
    EXPECT_EQ(MessageOf([&] { layout.ConvertAbsoluteRowPixelToUnitCellX(RowPixels(4294967231u)); }),
              "x coordinate out of unit cell range: 4294967231");

    // Relative conversion scales without adding the 32 of the grid's start.
    EXPECT_EQ(layout.ConvertRelativeColPixelToUnitCellY(ColPixels(7)), 3);
    EXPECT_EQ(layout.ConvertRelativeRowPixelToUnitCellX(RowPixels(7)), 7);
}

TEST(CellLists, FlippedRowAxis)
{
    const ProbeLayout flipped({-100, 0, 100, 100, -1, 1, 0, 0});
    EXPECT_EQ(flipped.ConvertAbsoluteRowPixelToUnitCellX(RowPixels(5)), -5);
    EXPECT_EQ(flipped.ConvertRelativeRowPixelToUnitCellX(RowPixels(7)), -7);
    // The lowest 32-bit value divided by -1 has no 32-bit quotient; it is out of range, not a crash.
    EXPECT_EQ(MessageOf([&] { flipped.ConvertAbsoluteRowPixelToUnitCellX(RowPixels(2147483648u)); }),
              "x coordinate out of unit cell range: 2147483648");
    EXPECT_EQ(flipped.ConvertRelativeRowPixelToUnitCellX(RowPixels(2147483648u)), -2147483648LL);

    // The rectangle's last unit row has the smallest pixel row.
    const ProbeLayout offset({0, 0, 100, 100, -1, 1, 10, 0});
    // Unit rows 2 to 6 land on pixel rows 8 down to 4, so the minimum comes from row 6.
    const OstrelRectangularROI roi = offset.GetROIFromUnitCellRectangle(2, 0, 5, 32);
    EXPECT_EQ(roi.AbsoluteRowPixelMin(), 4u);  // (2 - 10 + 5 - 1) * -1
    EXPECT_EQ(roi.NumPixelRows().Value(), 5u);
    const ProbeLayout negativeCols({0, 0, 100, 100, 1, -1, 0, 0});
    EXPECT_EQ(MessageOf([&] { negativeCols.GetROIFromUnitCellRectangle(0, 0, 1, 1); }), "not supported");
}

TEST(CellLists, UnitCellRectangleToRegion)
{
    const ChipLayout& layout = Kbx3();
    // Cell (32, 32) is pixel (0, 0), and 16 cells across take 32 pixel columns.
    const OstrelRectangularROI roi = layout.GetROIFromUnitCellRectangle(32, 32, 10, 16);
    EXPECT_EQ(roi.AbsoluteRowPixelMin(), 0u);
    EXPECT_EQ(roi.AbsoluteColPixelMin(), 0u);
    EXPECT_EQ(roi.NumPixelRows().Value(), 10u);
    EXPECT_EQ(roi.NumPixelCols().Value(), 32u);
    EXPECT_EQ(roi.SensorROI().PhysicalCols(), 2048u);
    EXPECT_EQ(XY(layout.GetUnitCellList(roi)).front(), (std::pair<int, int>{32, 32}));
    EXPECT_EQ(XY(layout.GetUnitCellList(roi)).back(), (std::pair<int, int>{41, 47}));

    // Cell 31 lies one before the grid. The third start would overflow 32 bits when 32 is
    // subtracted, and has to end in the same error.
    for (auto [x0, y0] : {std::pair<int, int>{31, 32}, {32, 31}, {-2147483647, 32}}) {
        // The coordinates are copied by name because C++17 does not let a lambda capture
        // structured bindings directly.
        const auto failure =
            FailureOf([&layout, x0 = x0, y0 = y0] { layout.GetROIFromUnitCellRectangle(x0, y0, 1, 16); });
        EXPECT_EQ(failure.message, "Negative pixel coordinates");
        EXPECT_EQ(failure.function, "GetROIFromUnitCellRectangle");
    }
    // The sensor has 1144 rows, so 1145 is one too many. The negative count below gets the same
    // message.
    EXPECT_EQ(MessageOf([&] { layout.GetROIFromUnitCellRectangle(32, 32, 1145, 16); }),
              "ROI larger than physical (sensor) size");
    EXPECT_EQ(MessageOf([&] { layout.GetROIFromUnitCellRectangle(32, 32, -2147483647 - 1, 16); }),
              "ROI larger than physical (sensor) size");
}

TEST(CellLists, WholeFirstPlatformSensor)
{
    const ChipLayout& layout = Kbx3();
    const auto typed = layout.GetUnitCellIntTypeList(OstrelROI::OstrelAlphaFull());
    ASSERT_EQ(typed.size(), 1144u * 1024u);
    EXPECT_EQ(typed[0].second, UnitCell(32, 32));
    EXPECT_EQ(typed[1].second, UnitCell(32, 33));
    EXPECT_EQ(typed[1024].second, UnitCell(33, 32));
    EXPECT_EQ(typed.back().second, UnitCell(1175, 1055));
    std::size_t laserScatter = 0;
    for (std::size_t i = 0; i < typed.size(); ++i) {
        const UnitCell& cell = typed[i].second;
        // Columns run fastest, with 1024 cells to a row. ASSERT ends the test at the first wrong
        // cell; EXPECT could report over a million of them.
        ASSERT_EQ(cell, UnitCell(32 + static_cast<int>(i / 1024), 32 + static_cast<int>(i % 1024))) << i;
        ASSERT_EQ(typed[i].first, layout.UnitCellTypeId(cell.x, cell.y)) << i;
        if (typed[i].first == 25) ++laserScatter;
    }
    EXPECT_EQ(laserScatter, 10800u);  // every scatter cell lies in the imaged area
}

TEST(CellLists, FilteredListsOfARegion)
{
    const ChipLayout& layout = Kbx3();
    // Unit rows 64 and 65, columns 992 to 1007: sequencing cells, then the scatter checkerboard.
    const OstrelRectangularROI roi = layout.GetROIFromUnitCellRectangle(64, 992, 2, 16);
    ASSERT_NO_THROW(roi.CheckROI());
    const auto all = layout.GetUnitCellList(roi);
    ASSERT_EQ(all.size(), 32u);
    const auto scatter = layout.GetUnitCellListByPredicate(
        [&](const UnitCell& c) { return layout.IsLaserScatter(c.x, c.y); }, roi);
    // Within this region, scatter cells start at column 1004 and are those whose x and y add up to
    // an odd number.
    const std::vector<std::pair<int, int>> expected = {{64, 1005}, {64, 1007}, {65, 1004}, {65, 1006}};
    EXPECT_EQ(XY(scatter), expected);
    EXPECT_EQ(XY(layout.GetUnitCellListByIntType(25, roi)), expected);
    EXPECT_TRUE(layout.GetUnitCellListByPredicate([](const UnitCell&) { return false; }, roi).empty());
    EXPECT_TRUE(layout.GetUnitCellListByIntType(99, roi).empty());
    // A null predicate is an empty std::function, and it throws here because the region has cells
    // to ask about.
    EXPECT_THROW(layout.GetUnitCellListByPredicate(nullptr, roi), std::bad_function_call);

    const auto features = layout.GetUnitCellFeatureList(roi);
    ASSERT_EQ(features.size(), 32u);
    EXPECT_EQ(features[0], (std::pair<std::uint32_t, UnitCell>{0x0000, UnitCell(64, 992)}));
    // Index 13 is column 992 + 13 = 1005 of the first row, the first scatter cell.
    EXPECT_EQ(features[13], (std::pair<std::uint32_t, UnitCell>{0x0101, UnitCell(64, 1005)}));
    EXPECT_EQ(features[31], (std::pair<std::uint32_t, UnitCell>{0x0000, UnitCell(65, 1007)}));
}

TEST(CellLists, SparseRegionsWalkTheirTilesInOrder)
{
    const ChipLayout& layout = Kbx3();
    // Two tiles of row 3 (16 unit cells each) and one of row 1.
    const OstrelSparseROI roi(std::string("[[3, 64, 1, 64], [1, 2016, 1, 32]]"), firstPlatform);
    // The tile of row 1 comes first although it is given last. Its column 2016 becomes 2016 / 2 +
    // 32 = 1040, and its 32 pixels make 16 cells.
    const auto cells = XY(layout.GetUnitCellList(roi));
    ASSERT_EQ(cells.size(), 48u);
    EXPECT_EQ(cells[0], (std::pair<int, int>{33, 1040}));
    EXPECT_EQ(cells[15], (std::pair<int, int>{33, 1055}));
    EXPECT_EQ(cells[16], (std::pair<int, int>{35, 64}));
    EXPECT_EQ(cells[47], (std::pair<int, int>{35, 95}));
}

TEST(CellLists, RegionsWithoutZmwPositionsAskNothing)
{
    const ProbeLayout layout({0, 0, 100, 100, 1, 1, 0, 0});
    bool called = false;
    // The single = is an assignment: the predicate records that it was called and accepts the
    // cell.
    const auto predicate = [&](const UnitCell&) { return called = true; };
    const OstrelRectangularROI null = OstrelROI::Null();
    const OstrelSparseROI empty(OstrelSensorROI(0, 0, 64, 64, 1, 1, 32));
    const OstrelRectangularROI noRows = Rect(10, 0, 0, 32, OstrelSensorROI(0, 0, 64, 64, 1, 1, 32));
    for (const OstrelROI* roi : std::initializer_list<const OstrelROI*>{&null, &empty, &noRows}) {
        EXPECT_TRUE(layout.GetUnitCellList(*roi).empty()) << roi->ToString();
        EXPECT_TRUE(layout.GetUnitCellListByPredicate(predicate, *roi).empty());
        // No cell means no call, so a null predicate does not throw here.
        EXPECT_TRUE(layout.GetUnitCellListByPredicate(nullptr, *roi).empty());
        EXPECT_TRUE(layout.GetUnitCellListByIntType(3, *roi).empty());
        EXPECT_TRUE(layout.GetUnitCellIntTypeList(*roi).empty());
        EXPECT_TRUE(layout.GetUnitCellFeatureList(*roi).empty());
    }
    EXPECT_FALSE(called);
    EXPECT_EQ(layout.lookups.load(), 0);
}

TEST(CellLists, ConversionFailureComesBeforeAnyFeatureLookup)
{
    // Unit cells 0..99: the sensor's last pixel rows lie past the layout's bound.
    const ProbeLayout layout({0, 0, 99, 99, 1, 1, 0, 0}, OstrelSensorROI(0, 0, 128, 64, 1, 1, 32));
    const OstrelRectangularROI roi = Rect(0, 0, 128, 64, layout.GetSensorROI());
    EXPECT_EQ(MessageOf([&] { layout.GetUnitCellFeatureList(roi); }),
              "x coordinate out of unit cell range: 100");
    // Rows 0 to 99 convert without error, yet nothing was looked up for them: conversion of the
    // region finishes before the first lookup.
    EXPECT_EQ(layout.lookups.load(), 0);
    EXPECT_EQ(layout.GetUnitCellFeatureList(Rect(0, 0, 100, 64, layout.GetSensorROI())).size(), 6400u);
    // One lookup for each of the 100 * 64 cells. The count is a running total, so it also shows
    // that the failed call added nothing.
    EXPECT_EQ(layout.lookups.load(), 6400);
}
