#include "bam/record/Frames.h"

#include <algorithm>
#include <array>

namespace Zelvor::BAM {

namespace {

// The codec's tables are computed at compile time, so there is nothing to
// build on first use and no thread can see them half built.
struct CodecV1Tables
{
    std::array<uint16_t, 256> framePoints{};
    uint16_t maxFramePoint = 0;
    std::array<uint8_t, 953> frameToCode{};
};

constexpr CodecV1Tables BuildCodecV1()
{
    CodecV1Tables tables;
    // Four runs of 64 points, run i with step 2^i: exact up to 63 and ever
    // coarser above.
    int start = 0;
    size_t index = 0;
    for (int run = 0; run < 4; ++run) {
        const double step = static_cast<double>(1 << run);
        for (int k = 0; k < 64; ++k) {
            tables.framePoints[index++] = static_cast<uint16_t>(static_cast<int>(step * k + start));
        }
        start = static_cast<int>(tables.framePoints[index - 1] + step);
    }
    for (const auto point : tables.framePoints) tables.maxFramePoint = std::max(tables.maxFramePoint, point);

    for (size_t i = 0; i + 1 < tables.framePoints.size(); ++i) {
        const int a = tables.framePoints[i];
        const int b = tables.framePoints[i + 1];
        if (b > a + 1) {
            // A count exactly half-way between two points goes up.
            const int mid = (a + b) / 2;
            for (int f = a; f < mid; ++f) tables.frameToCode[f] = static_cast<uint8_t>(i);
            for (int f = mid; f < b; ++f) tables.frameToCode[f] = static_cast<uint8_t>(i + 1);
        } else {
            tables.frameToCode[a] = static_cast<uint8_t>(i);
        }
    }
    tables.frameToCode[tables.maxFramePoint] = 255;
    return tables;
}

constexpr CodecV1Tables codecV1 = BuildCodecV1();
static_assert(codecV1.maxFramePoint == Frames::maxFrameCount && codecV1.frameToCode.size() == 953);

}  // namespace

uint8_t Frames::EncodeOne(uint16_t frames)
{
    return codecV1.frameToCode[std::min(frames, codecV1.maxFramePoint)];
}

uint16_t Frames::DecodeOne(uint8_t code)
{
    return codecV1.framePoints[code];
}

std::vector<uint8_t> Frames::Encode(const std::vector<uint16_t>& frames)
{
    std::vector<uint8_t> codes(frames.size());
    std::transform(frames.begin(), frames.end(), codes.begin(), EncodeOne);
    return codes;
}

Frames Frames::Decode(const std::vector<uint8_t>& codes)
{
    std::vector<uint16_t> frames(codes.size());
    std::transform(codes.begin(), codes.end(), frames.begin(), DecodeOne);
    return Frames{std::move(frames)};
}

}  // namespace Zelvor::BAM
