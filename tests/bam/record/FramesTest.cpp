/*
 * Checks the lossy one-byte coding of frame counts and the capping and printing of quality values.
 * The expected frame points are computed here independently of the codec, then compared with it
 * over the full range of codes. Further tests cover rounding between points, first use from
 * several threads at once, and the FASTQ characters.
 */
#include <gtest/gtest.h>

#include <thread>

#include "bam/record/Frames.h"
#include "bam/record/QualityValues.h"

using namespace Zelvor::BAM;

namespace {

// The frame points: four runs of 64 with steps 1, 2, 4 and 8.
std::vector<uint16_t> ExpectedFramePoints()
{
    // Each run starts one step of the previous run after its last point. The runs are 0 to 63, 64
    // to 190, 192 to 444 and 448 to 952.
    std::vector<uint16_t> points;
    uint16_t start = 0;
    for (uint16_t step : {1, 2, 4, 8}) {
        for (uint16_t k = 0; k < 64; ++k) points.push_back(static_cast<uint16_t>(start + step * k));
        start = static_cast<uint16_t>(points.back() + step);
    }
    return points;
}

std::vector<uint8_t> AllCodes()
{
    std::vector<uint8_t> codes(256);
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int i = 0; i < 256; ++i) codes[i] = static_cast<uint8_t>(i);
    return codes;
}

}  // namespace

TEST(Frames, EncodeTableAndDecodeOfTellingValues)
{
    const std::vector<uint16_t> frames = {0, 63, 64, 65, 100, 952, 953, 65535};
    const auto codes = Frames::Encode(frames);
    // 100 lies in the run with step 2, giving 64 + (100 - 64) / 2 = 82. From 952 upwards the code
    // stays at 255.
    EXPECT_EQ(codes, (std::vector<uint8_t>{0, 63, 64, 65, 82, 255, 255, 255}));
    // 65 comes back as 66: it is half-way between 64 and 66 and rounds up.
    EXPECT_EQ(Frames::Decode(codes).Data(), (std::vector<uint16_t>{0, 63, 64, 66, 100, 952, 952, 952}));
    EXPECT_EQ(Frames::Decode({127, 128, 191, 192, 255}).Data(),
              (std::vector<uint16_t>{190, 192, 444, 448, 952}));

    // frame count -> code, at the edges between points (half-way goes up)
    const std::vector<std::pair<uint16_t, uint8_t>> table = {
        {1, 1},     {65, 65},   {66, 65},   {67, 66},   {189, 127},  {190, 127}, {191, 128},
        {193, 128}, {194, 129}, {196, 129}, {443, 191}, {445, 191},  {446, 192}, {451, 192},
        {452, 193}, {456, 193}, {950, 255}, {951, 255}, {1000, 255},
    };
    // 446 is half-way between 444 and 448 and takes the upper code, 192, even though the step
    // changes there.
    for (const auto& [frame, code] : table) EXPECT_EQ(Frames::Encode({frame})[0], code) << frame;

    EXPECT_TRUE(Frames::Encode({}).empty());
    EXPECT_TRUE(Frames::Decode({}).empty());
}

TEST(Frames, EveryCodeRoundTripsAndEveryCountLandsOnTheNearestPoint)
{
    const auto points = ExpectedFramePoints();
    EXPECT_EQ(Frames::Decode(AllCodes()).Data(), points);
    EXPECT_EQ(Frames::Encode(points), AllCodes());

    for (uint32_t f = 0; f <= 952; ++f) {
        const uint16_t decoded = Frames::Decode(Frames::Encode({static_cast<uint16_t>(f)})).Data()[0];
        // The widest gap between points is 8, so the nearest one is at most 4 away. Counts above
        // 952 are left out because capping makes their error grow without that bound.
        EXPECT_LE(std::abs(static_cast<int>(decoded) - static_cast<int>(f)), 4) << f;
    }
}

TEST(Frames, ConcurrentFirstUseGivesCorrectCodesInEveryThread)
{
    const auto points = ExpectedFramePoints();
    // Sized before the threads start, so the references they hold stay valid, and each thread
    // writes only its own element.
    std::vector<std::vector<uint8_t>> results(8);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&result, &points] {
            for (int i = 0; i < 200; ++i)
                result = Frames::Encode(Frames::Decode(Frames::Encode(points)).Data());
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& result : results) EXPECT_EQ(result, AllCodes());
}

TEST(QualityValues, CapAtNinetyThreeAndPrintAsFastq)
{
    EXPECT_EQ(QualityValue{100}, 93);
    EXPECT_EQ(QualityValue{255}, QualityValue::MAX);
    EXPECT_EQ(QualityValue{40}, 40);
    const QualityValues values{0, 20, 93};
    // A value is printed as '!' (33) plus itself: 20 gives 53, which is '5', and 93 gives 126,
    // '~', the last printable character.
    EXPECT_EQ(values.Fastq(), "!5~");
    EXPECT_EQ(QualityValues{}.Fastq(), "");
    EXPECT_EQ(QualityValues(values.begin() + 1, values.end()).Fastq(), "5~");

    const QualityValues parsed = QualityValues::FromFastq("!I~ ");
    EXPECT_EQ(parsed, (QualityValues{0, 40, 93, 93}));  // ' ' wraps below '!' and is capped
}
