#pragma once

#include <list>
#include <map>
#include <set>
#include <string>

#include "common/process/Value.h"

namespace Zelvor::Process {

class OptionParser;

// The result of a parse: the value text of each destination (dest) that has
// one, the lists built by the append actions, and which dests the user gave.
// Only dests of declared options may be read or written, so that a misspelt
// dest in the caller fails loudly instead of reading as "not given".
class Values
{
public:
    // Creates an empty value text for d when it has none.
    std::string& operator[](const std::string& d);
    // No allowed check: a dest without a value reads as the empty text.
    const std::string& operator[](const std::string& d) const;

    Value get(const std::string& d) const;
    bool is_set(const std::string& d) const;
    bool is_set_by_user(const std::string& d) const;
    void is_set_by_user(const std::string& d, bool flag);
    void check_is_allowed(const std::string& d) const;

    // The values collected by the append actions for d (empty when none).
    const std::list<std::string>& all(const std::string& d) const;

private:
    friend class OptionParser;

    std::map<std::string, std::string> valueMap_;
    std::map<std::string, std::list<std::string>> listMap_;
    std::set<std::string> userSet_;
    std::set<std::string> allowed_;
};

}  // namespace Zelvor::Process
