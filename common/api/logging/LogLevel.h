#pragma once

#include <ostream>

#include <boost/log/utility/formatting_ostream_fwd.hpp>
#include <boost/log/utility/manipulators/to_log.hpp>

namespace Zelvor::Logging {

// The severity scale. Any int is a valid level: numbers without a name are
// carried and printed as numbers.
enum class LogLevel : int
{
    TRACE = 0,
    DEBUG = 10,
    DEBUG2 = 12,
    DEBUG3 = 13,
    DEBUG4 = 14,
    DEBUG5 = 15,
    DEBUG6 = 16,
    DEBUG7 = 17,
    DEBUG8 = 18,
    DEBUG9 = 19,
    INFO = 20,
    NOTICE = 30,
    WARN = 40,
    ERROR = 50,
    CRITICAL = 60,
    FATAL = 70,
};

// Selects the formatting-stream output of a level through boost.log's to_log.
struct LogLevelTag
{
};

// The level's name (or number) left-justified in eight columns; the left
// adjustment stays set on the stream.
std::ostream& operator<<(std::ostream& out, LogLevel level);

boost::log::formatting_ostream& operator<<(boost::log::formatting_ostream& out,
                                           const boost::log::to_log_manip<LogLevel, LogLevelTag>& manip);

}  // namespace Zelvor::Logging
