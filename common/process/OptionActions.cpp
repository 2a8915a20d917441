/*
 * Carries out one recognised option after the parser has found it and its value. Storing actions
 * write text to valueMap_, the appending ones also add to listMap_, and both end by marking the
 * destination as set by the user. Help and version print and exit, and a callback option leaves
 * the work to its callback, so these return early.
 */
#include <cstdint>
#include <iostream>
#include <sstream>

#include "common/process/OptionParser.h"

namespace Zelvor::Process {

void OptionParser::process_opt(const Option& option, const std::string& optionText, const std::string& value)
{
    const std::string& d = option.dest_;
    const std::string& action = option.action_;
    auto store = [&](const std::string& text) {
        values_.check_is_allowed(d);
        values_.valueMap_[d] = text;
    };
    auto append = [&](const std::string& text) {
        // valueMap_ keeps the latest text, while listMap_ collects them all in order.
        store(text);
        values_.listMap_[d].push_back(text);
    };

    if (action == "store" || action == "append") {
        const std::string problem = option.check_type(optionText, value);
        if (!problem.empty()) error(problem);
        if (action == "store")
            store(value);
        else
            append(value);
    } else if (action == "store_const") {
        store(option.const_);
    } else if (action == "store_true") {
        store("1");
    } else if (action == "store_false") {
        store("0");
    } else if (action == "append_const") {
        append(option.const_);
    } else if (action == "count") {
        // The count is kept as text and read back first. Absent, empty or unreadable text counts
        // as 0, so "-v -v" stores "1", then "2".
        const auto it = values_.valueMap_.find(d);
        std::istringstream in(it == values_.valueMap_.end() || it->second.empty() ? "0" : it->second);
        std::int64_t count = 0;
        in >> count;
        if (in.fail()) count = 0;
        store(std::to_string(count + 1));
    } else if (action == "help") {
        std::cout << format_help();
        exit(0);
        return;
    } else if (action == "version") {
        print_version(std::cout);
        exit(0);
        return;
    } else if (action == "callback" && option.callback_ != nullptr) {
        values_.is_set_by_user(d, true);
        (*option.callback_)(option, optionText, value, *this);
        return;
    } else {
        error("bad action:" + action);
        return;
    }
    values_.is_set_by_user(d, true);
}

}  // namespace Zelvor::Process
