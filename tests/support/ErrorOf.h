#pragma once

#include <exception>
#include <functional>
#include <string>

namespace Zelvor::Test {

// The text of the exception a call throws, or "no error".
inline std::string ErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace Zelvor::Test
