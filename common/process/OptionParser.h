#pragma once

#include <functional>
#include <iostream>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "common/process/Option.h"
#include "common/process/Values.h"

namespace Zelvor::Process {

class OptionGroup;

// Turns the process arguments into option values and positional arguments:
// long options with "=" or a separate value and unique prefixes, grouped short
// switches, "--" ending the options. Every parse error prints the usage and one
// error line to standard error and ends the process through exitHandler_:
// status 0 after --help and --version, 1 for missing required options, 2 for
// every other error.
//
// The name maps point at options held here or in a group, so a parser may only
// be copied while no option is declared on it, and groups must outlive it.
class OptionParser
{
public:
    OptionParser() = default;
    virtual ~OptionParser() = default;

    void set_usage(const std::string& text);
    OptionParser& set_description(const std::string& text);
    OptionParser& set_epilog(const std::string& text);
    OptionParser& set_version(const std::string& text);
    OptionParser& set_prog(const std::string& text);
    OptionParser& set_add_help_option(bool flag);
    OptionParser& set_add_version_option(bool flag);
    OptionParser& set_interspersed_args(bool flag);
    OptionParser& set_parser_default(const std::string& dest, const std::string& text);

    Option& add_option(const std::string& name);
    Option& add_option(const std::string& name1, const std::string& name2);
    Option& add_option(const std::string& name1, const std::string& name2, const std::string& name3);
    Option& add_option(const std::vector<std::string>& names);
    void add_option_group(const OptionGroup& group);

    const Values& parse_args(int argc, const char* const* argv);
    const Values& parse_args(const std::vector<std::string>& args);
    std::vector<std::string> get_args() const;

    // Prints the usage and "prog: error: message" to standard error and calls
    // the exit handler with 2; returns only if a replaced handler returns.
    void error(const std::string& message) const;

    static void exit(std::function<void(int)> handler);
    static void exit(int status);

    // Null only when the lookup failed and a replaced exit handler returned.
    const Option* lookup_long_opt(const std::string& text) const;
    const Option* lookup_short_opt(const std::string& name) const;

    void handle_long_opt(const std::string& text);
    void handle_short_opt(const std::string& name, const std::string& arg);
    void allow_options(OptionParser& parser) const;
    void check_options(std::list<std::string>& missing, OptionParser& parser) const;
    void process_opt(const Option& option, const std::string& optionText, const std::string& value);

    std::string format_help() const;
    std::string format_option_help(unsigned indent) const;
    std::string get_usage() const;
    std::string format_usage(const std::string& text) const;
    std::string get_version() const;
    void print_help() const;
    void print_usage(std::ostream& out = std::cout) const;
    void print_version(std::ostream& out = std::cout) const;

protected:
    std::string usage_ = "%prog [options]";
    std::string version_;
    std::string description_;
    bool addHelpOption_ = true;
    bool addVersionOption_ = true;
    std::string prog_;
    std::string epilog_;
    bool interspersedArgs_ = true;
    Values values_;
    std::list<Option> opts_;  // a list, so that an option never moves once declared
    std::map<std::string, const Option*> optMapShort_;
    std::map<std::string, const Option*> optMapLong_;
    std::map<std::string, std::string> defaults_;
    std::list<const OptionGroup*> groups_;
    std::list<std::string> remaining_;
    std::list<std::string> leftover_;

private:
    std::string ReplaceProg(const std::string& text) const;
    static std::function<void(int)> exitHandler_;
};

}  // namespace Zelvor::Process
