/*
 * Converts a value's text to int, float or bool through one stream-based template, so the three
 * share the same fallback to zero.
 */
#include "common/process/Value.h"

#include <sstream>

namespace Zelvor::Process {

namespace {

template <typename T>
T Convert(const std::string& text, bool valid)
{
    if (!valid) return T{};
    std::istringstream in(text);
    T value{};
    in >> value;
    // Overflow also sets fail, so an int text of 99999999999 gives 0, not the largest int.
    return in.fail() ? T{} : value;
}

}  // namespace

Value::operator int() const
{
    return Convert<int>(str_, valid_);
}

Value::operator float() const
{
    return Convert<float>(str_, valid_);
}

Value::operator bool() const
{
    return Convert<bool>(str_, valid_);
}

}  // namespace Zelvor::Process
