#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zelvor::BAM {

// Frame counts (inter-pulse durations, pulse widths), with the lossy 8-bit
// codec that read-group descriptions call "CodecV1".
class Frames
{
public:
    Frames() = default;
    Frames(std::vector<uint16_t> frames) : data_{std::move(frames)} {}

    // One code per frame count; counts of 952 and above saturate to 255.
    static std::vector<uint8_t> Encode(const std::vector<uint16_t>& frames);

    // One frame count per code.
    static Frames Decode(const std::vector<uint8_t>& codes);

    // The largest frame count that has a code of its own.
    static constexpr uint16_t maxFrameCount = 952;
    // The code of one frame count (the nearest code, half-way counts going up).
    static uint8_t EncodeOne(uint16_t frames);
    // The frame count of one code.
    static uint16_t DecodeOne(uint8_t code);

    const std::vector<uint16_t>& Data() const { return data_; }
    std::vector<uint16_t>& Data() { return data_; }
    size_t size() const { return data_.size(); }
    bool empty() const { return data_.empty(); }

    friend bool operator==(const Frames&, const Frames&) = default;

private:
    std::vector<uint16_t> data_;
};

}  // namespace Zelvor::BAM
