/*
 * Checks the rectangular region of interest: its size and text, which tiles it contains, what its
 * constructor and CheckROI refuse, and its JSON, cloning and equality. The constructor judges only
 * the size against the sensor, so a badly placed rectangle can be built and is refused only by
 * CheckROI. Tiles are numbered row by row from the sensor's first pixel and are 32 pixels wide.
 */
#include <gtest/gtest.h>

#include "common/api/logging/LogLevel.h"
#include "common/zelvor/primary/OstrelRectangularROI.h"
#include "common/zelvor/primary/OstrelSparseROI.h"
#include "tests/common/api/logging/CapturingSink.h"
#include "tests/common/zelvor/primary/FailureOf.h"
#include "tests/common/zelvor/primary/Regions.h"

using Zelvor::Primary::ColPixels;
using Zelvor::Primary::OstrelRectangularROI;
using Zelvor::Primary::OstrelROI;
using Zelvor::Primary::OstrelSensorROI;
using Zelvor::Primary::OstrelSparseROI;
using Zelvor::Primary::RowPixels;
using Zelvor::Test::FailureOf;
using Zelvor::Test::firstPlatform;
using Zelvor::Test::MessageOf;
using Zelvor::Test::Rect;

TEST(OstrelRectangularROI, FullSensorsAndTheNullRegion)
{
    const OstrelRectangularROI null = OstrelROI::Null();
    EXPECT_EQ(null.TotalPixels(), 0u);
    // The null region has no pixels, yet it counts as everything: it accepts a tile and hands its
    // offset back unchanged.
    EXPECT_TRUE(null.Everything());
    std::uint32_t internal = 0;
    EXPECT_TRUE(null.ContainsTileOffset(12345, &internal));
    EXPECT_EQ(internal, 12345u);

    const OstrelRectangularROI alpha = OstrelROI::OstrelAlphaFull();
    EXPECT_TRUE(alpha.Everything());
    // 1144 * 2048 pixels; the beta sensor below has 2756 * 2912.
    EXPECT_EQ(alpha.TotalPixels(), 2342912u);
    EXPECT_EQ(alpha.ToString(),
              "region:(0pix,0pix) - (1144pix,2048pix) size:(1144pix,2048pix) (Sensor ROI:region:(0,0) - "
              "(1144,2048) size:(1144,2048) unitcell:(1 x 2))");
    EXPECT_EQ(OstrelROI::OstrelBetaFull().TotalPixels(), 8025472u);
    EXPECT_EQ(OstrelROI::OstrelBetaFull().SensorROI().ColPixelsPerZmw(), 1u);
    EXPECT_NO_THROW(alpha.CheckROI());
    // 2016 is one tile of 32 short of the full 2048 columns.
    EXPECT_FALSE(Rect(0, 0, 1144, 2016).Everything());
}

TEST(OstrelRectangularROI, TilesInsideARectangleAndTheirInternalOffsets)
{
    // 64 tiles per sensor row: rows 10 and 11, columns 64 to 127.
    const OstrelRectangularROI roi = Rect(10, 64, 2, 64);
    EXPECT_EQ(roi.TotalPixels(), 128u);
    // Row 10 starts at tile 10 * 64 = 640, and column 64 is 2 tiles further: 642. The internal
    // offset counts only the rectangle's own tiles, 2 per row, so tile 706 in row 11 gets 2.
    const std::pair<std::uint32_t, std::uint32_t> inside[] = {{642, 0}, {643, 1}, {706, 2}, {707, 3}};
    for (auto [tile, expected] : inside) {
        // Preset to a value that no case expects, so an output left unwritten is noticed.
        std::uint32_t internal = 99;
        EXPECT_TRUE(roi.ContainsTileOffset(tile, &internal)) << tile;
        EXPECT_EQ(internal, expected) << tile;
    }
    // 641 and 644 are the neighbours of the tiles in row 10, 705 and 708 those in row 11, and 770
    // lies one row below. Null is allowed when the internal offset is not wanted.
    for (std::uint32_t tile : {0u, 641u, 644u, 705u, 708u, 770u})
        EXPECT_FALSE(roi.ContainsTileOffset(tile, nullptr));

    // On a sensor that starts at row 8 and column 64, tiles count from its first pixel.
    const OstrelSensorROI offset(8, 64, 100, 256, 1, 2, 32);
    // 256 columns make 8 tiles per row. Row 10 is 2 rows below the sensor's first, and column 96
    // is one tile right of column 64, which gives 2 * 8 + 1.
    EXPECT_TRUE(Rect(10, 96, 1, 32, offset).ContainsTileOffset(2 * 8 + 1, nullptr));
    EXPECT_FALSE(Rect(10, 96, 1, 32, offset).ContainsTileOffset(2 * 8, nullptr));
    // A sensor narrower than a tile holds none.
    EXPECT_FALSE(Rect(0, 0, 1, 16, OstrelSensorROI(0, 0, 4, 16, 1, 1, 32)).ContainsTileOffset(0, nullptr));
}

TEST(OstrelRectangularROI, ConstructorRefusesARectangleLargerThanItsSensor)
{
    // Must exist before the failing call, as the constructor logs the region and then throws.
    Zelvor::Test::CapturingSink sink;
    const auto failure = FailureOf([] { Rect(0, 0, 1145, 32); });
    EXPECT_EQ(failure.message, "ROI larger than physical (sensor) size");
    EXPECT_EQ(failure.function, "OstrelRectangularROI");
    const auto records = sink->Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, Zelvor::Logging::LogLevel::INFO);
    // rfind with position 0 finds the text only at the very start, so this tests the prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(records[0].message.rfind("region:(0pix,0pix) - (1145pix,32pix) size:(1145pix,32pix)", 0), 0u);

    EXPECT_EQ(MessageOf([] { Rect(0, 0, 1, 2049); }), "ROI larger than physical (sensor) size");
}

TEST(OstrelRectangularROI, CheckROIJudgesThePositionOnItsSensor)
{
    const OstrelSensorROI rowOffset(8, 0, 1144, 2048, 1, 2, 32);
    const OstrelSensorROI colOffset(0, 16, 1144, 2048, 1, 2, 32);
    struct Case
    {
        OstrelRectangularROI roi;
        std::string message;
    };
    // The range checks come before those for divisibility: column 0 on the shifted sensor is
    // reported as -16, not as misaligned. Moving that region to column 16 puts it in range and
    // reveals the alignment failure. Upper bounds are exclusive, so row 1143 with height 1 and
    // column 2016 with width 32 still fit.
    const Case cases[] = {
        {Rect(0, 0, 1, 32, rowOffset), "ROI min pixel row is out of range: -8"},
        {Rect(0, 0, 1, 32, colOffset), "ROI min pixel col is out of range: -16"},
        {Rect(1000, 0, 1144, 32), "ROI max pixel row is out of range: 2144, is limited to <= 1144"},
        {Rect(0, 2016, 1, 64), "ROI max pixel col is out of range: 2080"},
        {Rect(16, 16, 1, 32, colOffset), "ROI phys pixel col is not divisible by 32: 16"},
        {Rect(0, 0, 1, 48), "ROI NumPixelCols is not divisible by 32: 48"},
        {Rect(0, 16, 1, 32), "ROI min pixel col is not divisible by 32: 16"},
        {Rect(0, 0, 1144, 2048), "no error"},
        {Rect(1143, 2016, 1, 32), "no error"},
        // Bounds past 32 bits keep their true value rather than wrapping.
        {Rect(4294967295u, 0, 2, 32), "ROI max pixel row is out of range: 4294967297, is limited to <= 1144"},
    };
    for (const Case& c : cases) {
        const auto failure = FailureOf([&] { c.roi.CheckROI(); });
        EXPECT_EQ(failure.message, c.message) << c.roi.ToString();
        EXPECT_EQ(failure.function, c.message == "no error" ? "" : "CheckROI");
    }
}

TEST(OstrelRectangularROI, JsonCloneAndEquality)
{
    const OstrelRectangularROI alpha = OstrelROI::OstrelAlphaFull();
    Json::Value expected(Json::arrayValue);
    // The numbers are unsigned because JsonCpp compares the kind of a value too, and a signed 0
    // does not equal an unsigned one.
    for (unsigned v : {0u, 0u, 1144u, 2048u}) expected.append(v);
    EXPECT_EQ(alpha.GetJson(), expected);
    // The JSON holds only the four numbers of the rectangle; the sensor has to be supplied again.
    const OstrelRectangularROI back(alpha.GetJson(), alpha.SensorROI());
    EXPECT_TRUE(back == alpha);
    EXPECT_TRUE(back.Everything());

    Json::Value partial(Json::arrayValue);
    partial.append(10);
    partial.append(64);
    EXPECT_EQ(OstrelRectangularROI(partial, firstPlatform).TotalPixels(), 0u);  // missing elements read as 0
    Json::Value negative(Json::arrayValue);
    for (int v : {-1, 0, 1, 32}) negative.append(v);
    // A negative number cannot be converted to unsigned, so JsonCpp throws instead of wrapping it.
    EXPECT_THROW(OstrelRectangularROI(negative, firstPlatform), Json::Exception);

    const auto clone = Rect(10, 64, 2, 64).Clone();
    ASSERT_EQ(clone->Type(), OstrelROI::Rectangular);
    EXPECT_TRUE(*clone == Rect(10, 64, 2, 64));
    EXPECT_EQ(clone->AbsoluteRowPixelMin(), 10u);
    EXPECT_EQ(clone->AbsoluteColPixelMin(), 64u);

    // Equality is geometry only: the sensor is not compared.
    const OstrelSensorROI other(0, 0, 2000, 4096, 1, 1, 32);
    EXPECT_TRUE(Rect(10, 64, 2, 64) == Rect(10, 64, 2, 64, other));
    EXPECT_FALSE(Rect(10, 64, 2, 64) == Rect(10, 64, 1, 64));
    OstrelSparseROI sparse(firstPlatform);
    sparse.AddRectangle(RowPixels(10), ColPixels(64), RowPixels(2), ColPixels(64));
    const OstrelROI& rect = alpha;
    const OstrelROI& asSparse = sparse;
    // The sparse region covers the same rectangle, so it is the kind of region that makes the two
    // unequal.
    EXPECT_FALSE(Rect(10, 64, 2, 64) == asSparse);
    EXPECT_FALSE(asSparse == rect);
}
