#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include "common/api/ZVExceptionEx.h"

namespace Zelvor::Test {

// What a located failure says: its own message (without the location and
// backtrace that what() adds) and the function it names.
struct Failure
{
    std::string message;
    std::string function;
};

inline Failure FailureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ZVExceptionEx<std::runtime_error>& e) {
        const std::string text = e.what();
        const std::size_t end = text.rfind("\" in " + e.Function() + " (");
        return {end == std::string::npos ? text : text.substr(1, end - 1), e.Function()};
    } catch (const std::exception& e) {
        return {std::string("not located: ") + e.what(), ""};
    }
    return {"no error", ""};
}

inline std::string MessageOf(const std::function<void()>& call)
{
    return FailureOf(call).message;
}

}  // namespace Zelvor::Test
