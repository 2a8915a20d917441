#pragma once

#include <exception>
#include <string>
#include <utility>

namespace Zelvor {

// Where a ZVExceptionEx was raised, for a handler that catches it by its
// standard base and cannot name its type.
class ZVExceptionLocation
{
public:
    ZVExceptionLocation(std::string function, std::string file, int line, std::string backtrace)
        : function_(std::move(function)),
          file_(std::move(file)),
          line_(line),
          backtrace_(std::move(backtrace))
    {
    }
    virtual ~ZVExceptionLocation() = default;

    const std::string& Function() const { return function_; }
    const std::string& File() const { return file_; }
    int Line() const { return line_; }
    // The frames as what() ends with them; empty when none were taken.
    const std::string& BackTrace() const { return backtrace_; }

private:
    std::string function_;
    std::string file_;
    int line_;
    std::string backtrace_;
};

// An exception that says where it was raised. The whole description lives in
// what() so that handlers catching the standard base still see the location
// and the innermost frames; the parts are kept for callers that want them.
template <typename E>
class ZVExceptionEx : public E, public ZVExceptionLocation
{
public:
    ZVExceptionEx(const std::string& message, const std::string& file, int line, const std::string& function,
                  const std::string& backtrace)
        : E(Compose("\"" + message + "\" in ", function, file, line, backtrace)),
          ZVExceptionLocation(function, file, line, backtrace)
    {
    }

    // For a raiser that handles another exception and keeps its text.
    ZVExceptionEx(const std::string& message, const std::exception& inner, const std::string& file, int line,
                  const std::string& function, const std::string& backtrace)
        : E(Compose("\"" + message + "\" (original exception \"" + inner.what() + "\") in ", function, file,
                    line, backtrace)),
          ZVExceptionLocation(function, file, line, backtrace)
    {
    }

private:
    static std::string Compose(const std::string& head, const std::string& function, const std::string& file,
                               int line, const std::string& backtrace)
    {
        return head + function + " (" + file + ":" + std::to_string(line) + ")" + backtrace;
    }
};

}  // namespace Zelvor
