#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace Zelvor::BAM {

// Dataset time formats, always in UTC.
//   dataset form: "%y%m%d_%H%M%S" followed by the milliseconds, when above 0,
//                 as a plain number (13:15:08.005 -> ..._1315085)
//   ISO 8601:     "%FT%T", ".mmm" when the milliseconds are above 0, then "Z"
namespace TimeUtils {

std::string ToDataSetFormat(const std::chrono::system_clock::time_point& tp);
std::string ToIso8601(const std::chrono::system_clock::time_point& tp);

}  // namespace TimeUtils

std::string CurrentTimestamp();
std::string ToDataSetFormat(const std::chrono::system_clock::time_point& tp);
std::string ToDataSetFormat(std::time_t secondsSinceEpoch);
std::string ToIso8601(const std::chrono::system_clock::time_point& tp);
std::string ToIso8601(std::time_t secondsSinceEpoch);

}  // namespace Zelvor::BAM
