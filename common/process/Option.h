#pragma once

#include <cstdint>
#include <list>
#include <set>
#include <sstream>
#include <string>

namespace Zelvor::Process {

class Option;
class OptionParser;

// What an option with the action "callback" calls for each occurrence.
class OptionCallback
{
public:
    virtual void operator()(const Option& option, const std::string& optionText, const std::string& value,
                            OptionParser& parser) = 0;
    virtual ~OptionCallback() = default;
};

// One declared command-line option. Everything is held as text; values are
// converted only when read (see Value). The setters return the option so that a
// declaration reads as one chain on what add_option returns.
class Option
{
public:
    Option() = default;
    virtual ~Option() = default;

    Option& action(const std::string& name);
    Option& action_store_true() { return action("store_true"); }
    Option& type(const std::string& name);
    Option& type_int() { return type("int"); }
    Option& type_float() { return type("float"); }
    Option& dest(const std::string& text);
    Option& help(const std::string& text);
    Option& metavar(const std::string& text);
    // An empty value (`--name ""`, `--name=`) is a value of its own, not a
    // missing one: for options where empty means "none".
    Option& allow_empty_value()
    {
        emptyValueAllowed_ = true;
        return *this;
    }

    template <typename T>
    Option& set_default(const T& value)
    {
        std::ostringstream text;
        text << value;
        default_ = text.str();
        return *this;
    }

    // The empty text when the value suits the option's type, otherwise the
    // message that names the option as it was typed.
    std::string check_type(const std::string& optionText, const std::string& value) const;

    // The names with their value placeholder, e.g. "  -o STRING, --output=STRING".
    std::string format_option_help(unsigned indent) const;
    // The whole help entry: names, then the help text wrapped at the help column.
    std::string format_help(unsigned indent) const;

    std::set<std::string> shortNames_;  // without the dash
    std::set<std::string> longNames_;   // without the two dashes
    std::string action_ = "store";
    std::string type_ = "string";
    std::string dest_;
    std::string default_;
    std::uint64_t nargs_ = 1;  // 1 for an option that takes a value, 0 for a switch
    std::string const_;
    std::list<std::string> choices_;
    std::string help_;
    std::string metavar_;
    OptionCallback* callback_ = nullptr;  // not owned
    bool required_ = false;
    bool emptyValueAllowed_ = false;
};

}  // namespace Zelvor::Process
