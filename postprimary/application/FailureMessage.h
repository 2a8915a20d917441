#pragma once

#include <exception>
#include <string>

namespace Zelvor::Primary::Postprimary {

// What the user is told when a failure ends the program: the exception's
// text without the line ends some texts carry at their end (a missing
// end-of-file block, a dataset filter that cannot be built), which would
// leave an empty line after it, and without the frames of the backtrace a
// fault of the program itself carries (ZVExceptionEx): those are for the
// run log. Standard error and the run log's last record say the same.
std::string FailureMessage(const std::exception& failure);
// The same for any failure; "unknown failure" for one that is no exception.
std::string FailureMessage(const std::exception_ptr& failure);
// The backtrace frames FailureMessage leaves out; empty when there are none.
std::string FailureFrames(const std::exception_ptr& failure);

}  // namespace Zelvor::Primary::Postprimary
