#pragma once

#include <string>

namespace Zelvor::Process {

// One parsed value as text, converted on demand. A missing value, and a text
// that does not start with a number, convert to 0, 0.0 and false.
class Value
{
public:
    Value() = default;
    Value(std::string text, bool valid) : str_(std::move(text)), valid_(valid) {}

    operator int() const;
    operator float() const;
    // Read as a number: only a text starting with 1 is true ("true" is not).
    operator bool() const;

    const std::string& str() const { return str_; }
    bool valid() const { return valid_; }

private:
    std::string str_;
    bool valid_ = false;
};

}  // namespace Zelvor::Process
