#pragma once

#include <stdexcept>

#include <boost/log/core/record_view.hpp>

namespace Zelvor::Logging {

// Overflow policy of a bounded asynchronous sink queue that refuses the record
// and lets the logging statement throw, so that a sink that cannot keep up is
// noticed instead of silently losing records or stalling the program.
class error_on_overflow
{
public:
    template <typename LockT>
    static bool on_overflow(const boost::log::record_view&, LockT&)
    {
        throw std::runtime_error("Log record queue overflow for asynchronous log sink!");
    }

    static void on_queue_space_available() {}
    static void interrupt() {}
};

}  // namespace Zelvor::Logging
