/*
 * Prints levels padded for aligned columns; the boost.log overload forwards to the std::ostream
 * one, so both give the same text.
 */
#include "common/api/logging/LogLevel.h"

#include <boost/log/utility/formatting_ostream.hpp>

#include "common/api/logging/ZVLogger.h"

namespace Zelvor::Logging {

namespace {
constexpr int kLevelWidth = 8;
}

std::ostream& operator<<(std::ostream& out, LogLevel level)
{
    // The width lasts for one insertion, so each call sets it; INFO gets four trailing spaces.
    out.width(kLevelWidth);
    out.setf(std::ios_base::left, std::ios_base::adjustfield);
    return out << ZVLogger::ToString(level);
}

boost::log::formatting_ostream& operator<<(boost::log::formatting_ostream& out,
                                           const boost::log::to_log_manip<LogLevel, LogLevelTag>& manip)
{
    out.stream() << manip.get();
    return out;
}

}  // namespace Zelvor::Logging
