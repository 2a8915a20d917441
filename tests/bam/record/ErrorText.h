#pragma once

#include <exception>
#include <string>

namespace Zelvor::Test {

// Runs f and returns the text of what it throws, or "" when it returns.
template <typename F>
std::string ErrorText(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace Zelvor::Test
