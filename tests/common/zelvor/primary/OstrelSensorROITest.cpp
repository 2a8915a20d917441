/*
 * Feeds rectangles to a sensor region and compares the exact text of each refusal, then checks the
 * values set by the constructor that takes a layout, and the printed form. Two sensors serve the
 * bounds cases: one starting at pixel (0,0), and one starting further in, so that the lower bounds
 * can fail too. FailureOf turns an outcome into a message and a function name, which lets good and
 * bad rectangles share one table.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "common/zelvor/primary/ChipLayoutTolvek1.h"
#include "common/zelvor/primary/OstrelSensorROI.h"
#include "tests/common/zelvor/primary/FailureOf.h"
#include "tests/common/zelvor/primary/Regions.h"

using Zelvor::Primary::ColPixels;
using Zelvor::Primary::OstrelSensorROI;
using Zelvor::Primary::RowPixels;
using Zelvor::Test::FailureOf;
using Zelvor::Test::firstPlatform;

TEST(OstrelSensorROI, ChecksAlignmentThenBoundsOfAProposedRectangle)
{
    struct Case
    {
        OstrelSensorROI sensor;
        std::uint32_t minRow, minCol, numRows, numCols;
        std::string message;
    };
    // Covers rows 8 to 107 and columns 64 to 319, so both lower bounds lie above zero and unsigned
    // coordinates can fall below them.
    const OstrelSensorROI offset(8, 64, 100, 256, 1, 2, 32);
    // An empty rectangle passes even at the far corner (1144,2048), because its end equals the
    // bound and does not exceed it. In the last two cases a 32-bit sum would wrap to 1 and to 32,
    // both inside the sensor, and the rectangle would wrongly pass.
    const Case cases[] = {
        {firstPlatform, 0, 0, 1144, 2048, "no error"},
        {firstPlatform, 0, 0, 0, 0, "no error"},
        {firstPlatform, 1144, 2048, 0, 0, "no error"},
        {firstPlatform, 0, 16, 1, 32,
         "OstrelSensorROI requires minCol to be a multiple of 32 pixels (16 ZMWs), was 16"},
        {firstPlatform, 0, 0, 1, 48,
         "OstrelSensorROI requires numCols to be a multiple of 32 pixels (16 ZMWs), was 48"},
        {firstPlatform, 0, 0, 1145, 32,
         "OstrelSensorROI maxRow is greater than Sensor ROI physicalRowMax: minRow=0 maxRow=1145 "
         "physRowMax=1144"},
        {firstPlatform, 0, 2048, 1, 32, "OstrelSensorROI maxCol (2080) is greater than Sensor ROI (2048)"},
        // Rule order: alignment is judged before the row bound.
        {firstPlatform, 5000, 16, 1, 16,
         "OstrelSensorROI requires minCol to be a multiple of 32 pixels (16 ZMWs), was 16"},
        {offset, 7, 64, 1, 32, "OstrelSensorROI minRow is lower than Sensor ROI: minRow=7 physRowOffset=8"},
        {offset, 8, 32, 1, 32, "OstrelSensorROI minCol is lower than Sensor ROI: minCol=32"},
        {offset, 8, 64, 100, 256, "no error"},
        // Ends are true sums: a rectangle reaching past 32 bits is refused, not wrapped.
        {firstPlatform, 4294967295u, 0, 2, 32,
         "OstrelSensorROI maxRow is greater than Sensor ROI physicalRowMax: minRow=4294967295 "
         "maxRow=4294967297 "
         "physRowMax=1144"},
        {firstPlatform, 0, 4294967264u, 1, 64,
         "OstrelSensorROI maxCol (4294967328) is greater than Sensor ROI (2048)"},
    };
    for (const Case& c : cases) {
        const auto failure = FailureOf([&] {
            c.sensor.CheckProposedROI(RowPixels(c.minRow), ColPixels(c.minCol), RowPixels(c.numRows),
                                      ColPixels(c.numCols));
        });
        EXPECT_EQ(failure.message, c.message)
            << c.minRow << "," << c.minCol << "," << c.numRows << "," << c.numCols;
        // A refusal has to come from CheckProposedROI itself; without a failure the function name
        // stays empty.
        EXPECT_EQ(failure.function, c.message == "no error" ? "" : "CheckProposedROI");
    }
}

TEST(OstrelSensorROI, LayoutTakingConstructorAlwaysAlignsTo32)
{
    const Zelvor::Primary::ChipLayoutTolvek1 layout;
    // The layout's own alignment must differ from 32 here, or the final check could not tell a
    // fixed 32 from a copied value.
    ASSERT_EQ(layout.GetSensorROI().ColAlignment(), 1u);
    const OstrelSensorROI sensor(4, 32, 100, 64, &layout);
    EXPECT_EQ(sensor.PhysicalRowOffset(), 4u);
    EXPECT_EQ(sensor.PhysicalColOffset(), 32u);
    EXPECT_EQ(sensor.PhysicalRows(), 100u);
    EXPECT_EQ(sensor.PhysicalCols(), 64u);
    EXPECT_EQ(sensor.RowPixelsPerZmw(), 1u);
    EXPECT_EQ(sensor.ColPixelsPerZmw(), 1u);
    EXPECT_EQ(sensor.ColAlignment(), 32u);
}

TEST(OstrelSensorROI, TextForm)
{
    std::ostringstream os;
    os << firstPlatform << "|" << RowPixels(5) << "|" << ColPixels(7);
    EXPECT_EQ(os.str(), "region:(0,0) - (1144,2048) size:(1144,2048) unitcell:(1 x 2)|5pix|7pix");
    std::ostringstream offset;
    // The second corner is exclusive: 8 + 100 = 108 and 64 + 256 = 320. The alignment does not
    // appear in the text.
    OstrelSensorROI(8, 64, 100, 256, 1, 2, 1).ToStream(offset);
    EXPECT_EQ(offset.str(), "region:(8,64) - (108,320) size:(100,256) unitcell:(1 x 2)");
}
