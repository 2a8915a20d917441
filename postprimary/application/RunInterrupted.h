#pragma once

#include <stdexcept>

#include "postprimary/application/SignalWatcher.h"

namespace Zelvor::Primary::Postprimary {

// A run stopped by a signal; the program then ends with 128 + the signal's number.
class RunInterrupted : public std::runtime_error
{
public:
    explicit RunInterrupted(int signal)
        : std::runtime_error("Stopped by " + SignalWatcher::Name(signal) + "; no output was published"),
          signal_(signal)
    {
    }

    int Signal() const { return signal_; }

private:
    int signal_;
};

}  // namespace Zelvor::Primary::Postprimary
