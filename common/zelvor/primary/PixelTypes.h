#pragma once

#include <compare>
#include <cstdint>
#include <iosfwd>

namespace Zelvor::Primary {

// A pixel position or count along one sensor axis. Rows and columns are
// distinct types so that an interface taking both cannot have them swapped.
template <typename Axis>
class PixelCount
{
public:
    constexpr PixelCount() = default;
    constexpr explicit PixelCount(std::uint32_t value) : value_(value) {}

    constexpr std::uint32_t Value() const { return value_; }
    constexpr auto operator<=>(const PixelCount&) const = default;

private:
    std::uint32_t value_ = 0;
};

struct RowAxis;
struct ColAxis;
using RowPixels = PixelCount<RowAxis>;
using ColPixels = PixelCount<ColAxis>;

// Written as the number followed by "pix".
std::ostream& operator<<(std::ostream& os, RowPixels pixels);
std::ostream& operator<<(std::ostream& os, ColPixels pixels);

// One sensor pixel in absolute pixel numbers.
struct PixelCoord
{
    RowPixels row;
    ColPixels col;
};

}  // namespace Zelvor::Primary
