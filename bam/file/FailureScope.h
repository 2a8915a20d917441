#pragma once

#include <exception>

namespace Zelvor::BAM {

// Tells an object that finishes a file in its destructor whether it is being
// destroyed because something failed: an exception unwinding through its
// owner, or cleanup inside a handler. A file finished then could look
// complete without being so.
class FailureScope
{
public:
    FailureScope() : uncaughtAtConstruction_{std::uncaught_exceptions()} {}

    bool Failing() const
    {
        return std::uncaught_exceptions() > uncaughtAtConstruction_ || std::current_exception() != nullptr;
    }

private:
    int uncaughtAtConstruction_;
};

}  // namespace Zelvor::BAM
