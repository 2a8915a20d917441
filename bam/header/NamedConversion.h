#pragma once

#include <stdexcept>
#include <string>

namespace Zelvor::BAM {

// Runs a standard number conversion or name lookup on a header value. Their
// own words ("stoi", "map::at") tell a user nothing about which value of which
// field was wrong, so a failure is thrown again as the same kind of exception
// with the text that `describe` gives. Other exceptions pass unchanged.
template <typename Convert, typename Describe>
auto ConvertNamed(const Convert& convert, const Describe& describe) -> decltype(convert())
{
    try {
        return convert();
    } catch (const std::out_of_range&) {
        throw std::out_of_range{describe()};
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument{describe()};
    }
}

}  // namespace Zelvor::BAM
