/*
 * Stores and looks up parse results by dest, answering missing entries with defaults instead of
 * errors. The accessors that call check_is_allowed throw for an undeclared dest before they touch
 * the stored data.
 */
#include "common/process/Values.h"

#include <stdexcept>

namespace Zelvor::Process {

std::string& Values::operator[](const std::string& d)
{
    check_is_allowed(d);
    // Inserts the empty text for a new dest, after which is_set and get treat it as having a
    // value.
    return valueMap_[d];
}

const std::string& Values::operator[](const std::string& d) const
{
    // Static because the caller receives a reference, which must outlive this call.
    static const std::string empty;
    const auto it = valueMap_.find(d);
    return it == valueMap_.end() ? empty : it->second;
}

Value Values::get(const std::string& d) const
{
    check_is_allowed(d);
    const auto it = valueMap_.find(d);
    return it == valueMap_.end() ? Value() : Value(it->second, true);
}

bool Values::is_set(const std::string& d) const
{
    check_is_allowed(d);
    return valueMap_.count(d) != 0;
}

bool Values::is_set_by_user(const std::string& d) const
{
    check_is_allowed(d);
    return userSet_.count(d) != 0;
}

void Values::is_set_by_user(const std::string& d, bool flag)
{
    if (flag)
        userSet_.insert(d);
    else
        userSet_.erase(d);
}

void Values::check_is_allowed(const std::string& d) const
{
    if (allowed_.count(d) == 0)
        throw std::runtime_error("option " + d + " not found in allowed set of options");
}

const std::list<std::string>& Values::all(const std::string& d) const
{
    static const std::list<std::string> empty;
    check_is_allowed(d);
    const auto it = listMap_.find(d);
    return it == listMap_.end() ? empty : it->second;
}

}  // namespace Zelvor::Process
