/*
 * Formats times as UTC text in the dataset form and in ISO 8601. The public functions all end in
 * one of the two TimeUtils formatters, which split the time into seconds and milliseconds, let
 * FormatUtc write the seconds and append the milliseconds when above 0. Times given as std::time_t
 * carry whole seconds, so their text has no fraction.
 */
#include "bam/dataset/TimeUtils.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace Zelvor::BAM {
namespace {

struct SplitTime
{
    std::time_t seconds;
    int64_t milliseconds;
};

// Truncating division, as the formats count whole seconds and milliseconds.
SplitTime Split(const std::chrono::system_clock::time_point& tp)
{
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
    // 2'005'000'000 ns gives 2 seconds and 5 milliseconds. Anything finer than a millisecond is
    // dropped, not rounded.
    return {static_cast<std::time_t>(ns / 1'000'000'000), (ns % 1'000'000'000) / 1'000'000};
}

std::string FormatUtc(const std::time_t seconds, const char* pattern)
{
    std::tm utc{};
    // gmtime_r fills the local struct, where gmtime would share one static buffer between threads.
    // It returns null when the year does not fit.
    if (gmtime_r(&seconds, &utc) == nullptr) throw std::runtime_error{"could not convert time to UTC"};
    std::array<char, 64> buffer{};
    // strftime returns 0 when the text does not fit. The two patterns used here need 13 and 19
    // characters for four-digit years, well below the 64 of the buffer.
    const size_t length = std::strftime(buffer.data(), buffer.size(), pattern, &utc);
    return std::string(buffer.data(), length);
}

std::chrono::system_clock::time_point FromSeconds(const std::time_t seconds)
{
    return std::chrono::system_clock::time_point{std::chrono::seconds{seconds}};
}

}  // namespace

namespace TimeUtils {

std::string ToDataSetFormat(const std::chrono::system_clock::time_point& tp)
{
    const auto [seconds, milliseconds] = Split(tp);
    std::string result = FormatUtc(seconds, "%y%m%d_%H%M%S");
    // Without padding the text varies in length, 13 characters for a whole second and 14 to 16
    // otherwise, so it cannot be cut at a fixed width.
    if (milliseconds > 0) result += std::to_string(milliseconds);
    return result;
}

std::string ToIso8601(const std::chrono::system_clock::time_point& tp)
{
    const auto [seconds, milliseconds] = Split(tp);
    std::string result = FormatUtc(seconds, "%FT%T");
    if (milliseconds > 0) {
        std::array<char, 8> fraction{};
        // Padding matters here because the digits are a decimal fraction: 5 ms must read ".005",
        // not ".5". The cast matches the int that %d expects.
        std::snprintf(fraction.data(), fraction.size(), ".%03d", static_cast<int>(milliseconds));
        result += fraction.data();
    }
    return result + "Z";
}

}  // namespace TimeUtils

// Two calls within the same millisecond return the same text, so it does not serve as a unique
// key.
std::string CurrentTimestamp()
{
    return TimeUtils::ToDataSetFormat(std::chrono::system_clock::now());
}

std::string ToDataSetFormat(const std::chrono::system_clock::time_point& tp)
{
    return TimeUtils::ToDataSetFormat(tp);
}

std::string ToDataSetFormat(const std::time_t secondsSinceEpoch)
{
    return TimeUtils::ToDataSetFormat(FromSeconds(secondsSinceEpoch));
}

std::string ToIso8601(const std::chrono::system_clock::time_point& tp)
{
    return TimeUtils::ToIso8601(tp);
}

std::string ToIso8601(const std::time_t secondsSinceEpoch)
{
    return TimeUtils::ToIso8601(FromSeconds(secondsSinceEpoch));
}

}  // namespace Zelvor::BAM
