#pragma once

#include <stdexcept>
#include <string>

namespace Zelvor::BAM {

// Runs a standard number conversion or name lookup on a value. Their own
// words ("stoi", "map::at") tell a user nothing about which value of which
// field was wrong, so a failure is thrown again as the same kind of exception
// with the text that `describeInvalid` (no value could be read) or
// `describeOutOfRange` (the value does not fit, or the name is unknown) gives.
// Other exceptions pass unchanged.
template <typename Convert, typename DescribeInvalid, typename DescribeOutOfRange>
auto ConvertNamed(const Convert& convert, const DescribeInvalid& describeInvalid,
                  const DescribeOutOfRange& describeOutOfRange) -> decltype(convert())
{
    try {
        return convert();
    } catch (const std::out_of_range&) {
        throw std::out_of_range{describeOutOfRange()};
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument{describeInvalid()};
    }
}

// The same with one text for both kinds of failure.
template <typename Convert, typename Describe>
auto ConvertNamed(const Convert& convert, const Describe& describe) -> decltype(convert())
{
    return ConvertNamed(convert, describe, describe);
}

}  // namespace Zelvor::BAM
