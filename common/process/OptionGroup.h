#pragma once

#include <string>

#include "common/process/OptionParser.h"

namespace Zelvor::Process {

// A titled block of options in the help. Options are declared on the group and
// made known to the parser by add_option_group; the parser then refers to the
// options the group owns, so the group must live as long as the parser is used.
class OptionGroup : public OptionParser
{
public:
    OptionGroup(const OptionParser& parser, std::string title, std::string description)
        : parser_(parser), title_(std::move(title)), groupDescription_(std::move(description))
    {
    }
    OptionGroup(const OptionGroup&) = delete;
    OptionGroup& operator=(const OptionGroup&) = delete;

    const OptionParser& parser() const { return parser_; }
    const std::string& title() const { return title_; }
    const std::string& group_description() const { return groupDescription_; }

private:
    const OptionParser& parser_;
    std::string title_;
    std::string groupDescription_;
};

}  // namespace Zelvor::Process
