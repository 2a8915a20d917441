/*
 * Builds sparse regions from text, from rectangles and from single unit cells, and checks which
 * 32-pixel tiles end up selected. A tile is numbered row * 64 + column / 32 on the 2048-column
 * sensor, and its internal offset is its rank among the selected tiles. Two views are compared
 * throughout: the tiles, read back by Tiles, and the recorded rectangle list, read as compact
 * JSON. They can differ in form, since the list keeps rectangles as they were added until it is
 * condensed. The last test covers the JSON parser that the text form depends on.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "common/api/ipc/JSON.h"
#include "common/zelvor/primary/OstrelRectangularROI.h"
#include "common/zelvor/primary/OstrelSparseROI.h"
#include "tests/common/zelvor/primary/FailureOf.h"
#include "tests/common/zelvor/primary/Regions.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

using Zelvor::ParseJSON;
using Zelvor::Primary::ColPixels;
using Zelvor::Primary::OstrelROI;
using Zelvor::Primary::OstrelSensorROI;
using Zelvor::Primary::OstrelSparseROI;
using Zelvor::Primary::PixelCoord;
using Zelvor::Primary::RowPixels;
using Zelvor::Test::FailureOf;
using Zelvor::Test::firstPlatform;
using Zelvor::Test::MessageOf;

namespace {

// Stands for "no pixel" in the minima of an empty region, and for "not written" in Tiles.
constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

// Takes plain integers in the order of the JSON form, so a call reads like the list it should
// produce.
void Add(OstrelSparseROI& roi, std::uint32_t minRow, std::uint32_t minCol, std::uint32_t numRows,
         std::uint32_t numCols)
{
    roi.AddRectangle(RowPixels(minRow), ColPixels(minCol), RowPixels(numRows), ColPixels(numCols));
}

// The selected tiles with their internal offsets, in tile order.
std::vector<std::pair<std::uint32_t, std::uint32_t>> Tiles(const OstrelROI& roi)
{
    const auto& s = roi.SensorROI();
    // One tile is 32 pixels of a single row, so the first platform has 1144 * 2048 / 32 = 73216
    // tiles.
    const std::uint32_t count = s.PhysicalRows() * s.PhysicalCols() / 32;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> tiles;
    for (std::uint32_t t = 0; t < count; ++t) {
        // Reset for each tile, so a hit that fails to write its internal offset shows up as none
        // instead of repeating the previous value.
        std::uint32_t internal = none;
        if (roi.ContainsTileOffset(t, &internal)) tiles.emplace_back(t, internal);
    }
    return tiles;
}

std::string Compact(const Json::Value& json)
{
    return Zelvor::CompactJSON(json);
}

}  // namespace

TEST(OstrelSparseROI, AnEmptyRegion)
{
    const OstrelSparseROI roi(std::string(""), firstPlatform);
    EXPECT_EQ(roi.TotalPixels(), 0u);
    EXPECT_FALSE(roi.Everything());
    // With nothing selected the JSON is null, not an empty list, and the text form prints it as
    // such.
    EXPECT_TRUE(roi.GetJson().isNull());
    EXPECT_EQ(roi.AbsoluteRowPixelMin(), none);
    EXPECT_EQ(roi.AbsoluteColPixelMin(), none);
    EXPECT_EQ(roi.ToString(), "OstrelSparseROI, totalPixels:0");
    std::ostringstream os;
    os << roi;
    EXPECT_EQ(os.str(),
              "OstrelSparseROI, totalPixels:0 (Sensor ROI:region:(0,0) - (1144,2048) size:(1144,2048) "
              "unitcell:(1 x 2))\nnull");
    EXPECT_TRUE(Tiles(roi).empty());
    EXPECT_NO_THROW(roi.CheckROI());
}

TEST(OstrelSparseROI, SelectsEverythingFromTheWordAll)
{
    const OstrelSparseROI roi(std::string("all"), firstPlatform);
    // 1144 * 2048 pixels, the full area of the sensor.
    EXPECT_EQ(roi.TotalPixels(), 2342912u);
    EXPECT_TRUE(roi.Everything());
    EXPECT_EQ(Compact(roi.GetJson()), "[[0,0,1144,2048]]");
    EXPECT_EQ(Compact(roi.Condense()), "[[0,0,1144,2048]]");
    std::uint32_t internal = 0;
    // 73215 is the last tile, 1143 * 64 + 63. With every tile selected, no gap shifts the rank, so
    // the internal offset equals the tile offset.
    EXPECT_TRUE(roi.ContainsTileOffset(73215, &internal));
    EXPECT_EQ(internal, 73215u);

    OstrelSparseROI selected(firstPlatform);
    selected.SelectAll();
    EXPECT_TRUE(selected == roi);
    // Case matters: "ALL" is neither the word nor JSON.
    EXPECT_EQ(MessageOf([] { OstrelSparseROI(std::string("ALL"), firstPlatform); }),
              "JSONCPP Parse error for \"ALL\"");
}

TEST(OstrelSparseROI, OneRectangleOrAListOfThem)
{
    // A bare rectangle, a list of rectangles and an object holding a rectangle must all select the
    // same tiles.
    for (const char* text : {"[10, 64, 2, 64]", "[[10, 64, 2, 64]]", "{\"a\": [10, 64, 2, 64]}"}) {
        const OstrelSparseROI roi(std::string(text), firstPlatform);
        EXPECT_EQ(roi.TotalPixels(), 128u) << text;
        // Row 10 starts at tile 640 and column 64 is its third tile, giving 642 and 643; row 11
        // adds 64 to each. The internal offsets run on across the gap between the rows.
        EXPECT_EQ(Tiles(roi), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                                  {642, 0}, {643, 1}, {706, 2}, {707, 3}}))
            << text;
        EXPECT_EQ(roi.AbsoluteRowPixelMin(), 10u);
        EXPECT_EQ(roi.AbsoluteColPixelMin(), 64u);
        // Ends are exclusive: rows 10 and 11 and columns 64 to 127 are inside, while row 12 and
        // column 128 are not.
        EXPECT_TRUE(roi.Contains(PixelCoord{RowPixels(11), ColPixels(127)}));
        EXPECT_FALSE(roi.Contains(PixelCoord{RowPixels(11), ColPixels(128)}));
        EXPECT_FALSE(roi.Contains(PixelCoord{RowPixels(12), ColPixels(64)}));
    }
    // Elements that are not rectangles pass jsoncpp's own refusal.
    EXPECT_THROW(OstrelSparseROI(std::string("[1, 2, 3]"), firstPlatform), Json::Exception);
    EXPECT_THROW(OstrelSparseROI(std::string("[[-1, 0, 1, 32]]"), firstPlatform), Json::Exception);
}

TEST(OstrelSparseROI, RecordsRectanglesAsAddedUntilCondensed)
{
    OstrelSparseROI roi(firstPlatform);
    Add(roi, 10, 64, 2, 64);
    Add(roi, 10, 64, 2, 64);
    Add(roi, 20, 0, 0, 32);  // empty: selects and records nothing
    // The pixel count follows the selected tiles, so the repeated rectangle adds nothing to it
    // although the JSON lists it twice.
    EXPECT_EQ(roi.TotalPixels(), 128u);
    EXPECT_EQ(Compact(roi.GetJson()), "[[10,64,2,64],[10,64,2,64]]");
    // Replaces the recorded list with the condensed one, which drops the duplicate.
    roi.PostAddRectangle();
    EXPECT_EQ(Compact(roi.GetJson()), "[[10,64,2,64]]");
}

TEST(OstrelSparseROI, CondensesRunsOfTilesIntoRectangles)
{
    struct Case
    {
        std::string added;
        std::string condensed;
    };
    // A rectangle grows downwards while the next row has the same run of columns. In the fourth
    // case rows 5 and 6 hold columns 0 to 31 but row 7 holds 0 to 63, so the first rectangle
    // closes and a new one opens at row 7.
    const Case cases[] = {
        // The first rectangle ends after row 1, the second after row 2.
        {"[[0, 0, 2, 64], [2, 0, 1, 32]]", "[[0,0,2,64],[2,0,1,32]]"},
        {"[[0, 0, 1, 32], [0, 32, 1, 32]]", "[[0,0,1,64]]"},
        // Open rectangles that end together leave in the order of their end column.
        {"[[0, 128, 3, 32], [0, 0, 3, 64]]", "[[0,0,3,64],[0,128,3,32]]"},
        {"[[5, 0, 2, 32], [7, 0, 1, 64]]", "[[5,0,2,32],[7,0,1,64]]"},
        {"[[1143, 2016, 1, 32]]", "[[1143,2016,1,32]]"},
    };
    for (const Case& c : cases) {
        const OstrelSparseROI roi(c.added, firstPlatform);
        EXPECT_EQ(Compact(roi.Condense()), c.condensed) << c.added;
    }
    const OstrelSparseROI roi(std::string("[[0, 128, 3, 32], [4, 64, 1, 32]]"), firstPlatform);
    // The two minima are independent: row 0 comes from the first rectangle and column 64 from the
    // second, so pixel (0,64) itself is not selected.
    EXPECT_EQ(roi.AbsoluteRowPixelMin(), 0u);
    EXPECT_EQ(roi.AbsoluteColPixelMin(), 64u);
}

TEST(OstrelSparseROI, AddingAZmwSelectsItsAlignedTile)
{
    OstrelSparseROI roi(firstPlatform);
    // Column 70 is rounded down to a tile start, 70 / 32 * 32 = 64, and the whole tile up to
    // column 95 is selected.
    roi.AddZMW(PixelCoord{RowPixels(5), ColPixels(70)});
    EXPECT_EQ(Compact(roi.GetJson()), "[[5,64,1,32]]");
    EXPECT_EQ(Tiles(roi), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{5 * 64 + 2, 0}}));
    EXPECT_TRUE(roi.Contains(PixelCoord{RowPixels(5), ColPixels(95)}));
}

TEST(OstrelSparseROI, RefusedRectangleChangesNothing)
{
    OstrelSparseROI roi(firstPlatform);
    Add(roi, 0, 0, 1, 32);
    // The alignment check has to come before any tile is marked or recorded; otherwise the pixel
    // count or the JSON below would have changed.
    const auto failure = FailureOf([&] { Add(roi, 0, 16, 1, 32); });
    EXPECT_EQ(failure.message,
              "OstrelSensorROI requires minCol to be a multiple of 32 pixels (16 ZMWs), was 16");
    EXPECT_EQ(roi.TotalPixels(), 32u);
    EXPECT_EQ(Compact(roi.GetJson()), "[[0,0,1,32]]");

    // In a list, the rectangles before the refused one stay selected.
    OstrelSparseROI imported(firstPlatform);
    // The second rectangle would end at row 1201, past 1144, and the exception stops the import
    // before the third is added. A caller that catches it holds a partly filled region.
    EXPECT_ANY_THROW(imported.ImportJson(ParseJSON("[[0, 0, 1, 32], [1200, 0, 1, 32], [2, 0, 1, 32]]")));
    EXPECT_EQ(imported.TotalPixels(), 32u);
}

TEST(OstrelSparseROI, ReadsTheDescriptionFromANamedFile)
{
    Zelvor::Test::TempDir dir;
    const std::string path = (dir.Path() / "roi.json").string();
    Zelvor::Test::WriteFile(path, "[0, 0, 1, 32]\n");
    // A string that names a regular file is replaced by the contents of that file, and the
    // trailing newline does no harm.
    const OstrelSparseROI roi(path, firstPlatform);
    EXPECT_EQ(roi.TotalPixels(), 32u);
    EXPECT_EQ(Compact(roi.GetJson()), "[[0,0,1,32]]");

    // An empty file leaves the name itself as the JSON text.
    const std::string empty = (dir.Path() / "empty.json").string();
    Zelvor::Test::WriteFile(empty, "");
    EXPECT_EQ(MessageOf([&] { OstrelSparseROI(empty, firstPlatform); }),
              "JSONCPP Parse error for \"" + empty + "\"");
    // Only regular files are read: a directory or a device is taken as JSON text.
    const std::string folder = dir.Path().string();
    EXPECT_EQ(MessageOf([&] { OstrelSparseROI(folder, firstPlatform); }),
              "JSONCPP Parse error for \"" + folder + "\"");
    // The device never reaches an end of file, so trying to read it whole would hang instead of
    // failing.
    EXPECT_EQ(MessageOf([] { OstrelSparseROI(std::string("/dev/zero"), firstPlatform); }),
              "JSONCPP Parse error for \"/dev/zero\"");
    EXPECT_EQ(MessageOf([] { OstrelSparseROI(std::string("abc"), firstPlatform); }),
              "JSONCPP Parse error for \"abc\"");
}

TEST(OstrelSparseROI, IntersectionKeepsTheCommonTiles)
{
    const OstrelSparseROI a(std::string("[[0, 0, 4, 128]]"), firstPlatform);
    const OstrelSparseROI b(std::string("[[2, 64, 4, 128]]"), firstPlatform);
    // Rows 0 to 3 meet rows 2 to 5, and columns 0 to 127 meet columns 64 to 191, which leaves rows
    // 2 and 3 with columns 64 to 127.
    const OstrelSparseROI both = a.Intersect(b);
    EXPECT_EQ(both.TotalPixels(), 2u * 64u);
    EXPECT_EQ(Compact(both.GetJson()), "[[2,64,2,64]]");
    // Internal offsets are counted anew within the result and do not come from either operand.
    EXPECT_EQ(Tiles(both), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                               {2 * 64 + 2, 0}, {2 * 64 + 3, 1}, {3 * 64 + 2, 2}, {3 * 64 + 3, 3}}));

    const OstrelSparseROI empty = a.Intersect(OstrelSparseROI(firstPlatform));
    EXPECT_EQ(empty.TotalPixels(), 0u);
    EXPECT_TRUE(empty.GetJson().isNull());

    const OstrelSparseROI all(std::string("all"), firstPlatform);
    EXPECT_TRUE(all.Intersect(all).Everything());

    // The other sensor has 100 rows instead of 1144. Intersection demands equal sensors, even
    // though equal widths would give the tile numbers the same meaning.
    const auto failure =
        FailureOf([&] { a.Intersect(OstrelSparseROI(OstrelSensorROI(0, 0, 100, 2048, 1, 2, 32))); });
    EXPECT_EQ(failure.message, "ROIs have different sensor ROIs");
    EXPECT_EQ(failure.function, "Intersect");
}

TEST(OstrelSparseROI, CopiesAndEquality)
{
    OstrelSparseROI roi(std::string("[[10, 64, 2, 64]]"), firstPlatform);
    const auto clone = roi.Clone();
    ASSERT_EQ(clone->Type(), OstrelROI::Sparse);
    // The cast makes this a comparison through the base class, where the concrete type of both
    // sides has to be taken into account.
    EXPECT_TRUE(*clone == static_cast<const OstrelROI&>(roi));
    EXPECT_EQ(Tiles(*clone), Tiles(roi));
    EXPECT_EQ(Compact(clone->GetJson()), "[[10,64,2,64]]");

    // A copy is independent, and its caches follow its own tiles.
    OstrelSparseROI copy(roi);
    Add(copy, 0, 0, 1, 32);
    EXPECT_FALSE(copy == roi);
    EXPECT_EQ(Tiles(copy).front(), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
    // The new tile 0 ranks first, which moves tile 707 from internal offset 3 to 4. A rank cached
    // before the copy was changed would still say 3.
    EXPECT_EQ(Tiles(copy).back(), (std::pair<std::uint32_t, std::uint32_t>{707, 4}));
    EXPECT_EQ(copy.AbsoluteRowPixelMin(), 0u);
    EXPECT_EQ(roi.AbsoluteRowPixelMin(), 10u);

    // The same tiles reached in another way compare equal; a rectangle never does.
    OstrelSparseROI sameTiles(firstPlatform);
    // The recorded list now has two rectangles where the other region has one, so equality cannot
    // rest on the JSON.
    Add(sameTiles, 10, 64, 1, 64);
    Add(sameTiles, 11, 64, 1, 64);
    EXPECT_TRUE(sameTiles == roi);
    const Zelvor::Primary::OstrelRectangularROI rect(RowPixels(10), ColPixels(64), RowPixels(2),
                                                     ColPixels(64), firstPlatform);
    EXPECT_FALSE(static_cast<const OstrelROI&>(roi) == rect);
}

TEST(OstrelSparseROI, CheckROIWantsAnAlignedSensor)
{
    EXPECT_NO_THROW(OstrelSparseROI(firstPlatform).CheckROI());
    // The constructor accepts a sensor starting at column 16; the refusal comes later, from
    // CheckROI, as the function name confirms.
    const auto failure =
        FailureOf([] { OstrelSparseROI(OstrelSensorROI(0, 16, 8, 64, 1, 2, 32)).CheckROI(); });
    EXPECT_EQ(failure.message, "ROI phys pixel col is not divisible by 32: 16");
    EXPECT_EQ(failure.function, "CheckROI");
}

TEST(ParseJSON, EmptyTextIsNullAndBadTextNamesItself)
{
    EXPECT_TRUE(ParseJSON("").isNull());
    // Comments in the text are accepted and dropped.
    EXPECT_EQ(Compact(ParseJSON("[1, /* kept out */ 2]")), "[1,2]");
    EXPECT_EQ(ParseJSON("{\"a\": [1]}")["a"][0].asInt(), 1);
    // A trailing comma is an error, and the message quotes the complete input.
    const auto failure = FailureOf([] { ParseJSON("[1, 2,]"); });
    EXPECT_EQ(failure.message, "JSONCPP Parse error for \"[1, 2,]\"");
    EXPECT_EQ(failure.function, "ParseJSON");
}
