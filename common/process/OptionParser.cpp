/*
 * Declares options, parses the arguments and fills values_. add_option keeps each option in opts_
 * and enters its names in two maps of pointers; add_option_group enters a group's names in the
 * same maps, so both are looked up alike. parse_args copies the arguments to remaining_, from
 * which the handlers take an option and its value and pass them to process_opt, while positional
 * arguments go to leftover_. Required options and defaults are settled after the arguments have
 * been read, so options and groups must be declared before parse_args.
 */
#include "common/process/OptionParser.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <stdexcept>

#include "common/process/OptionGroup.h"
#include "common/process/TextWrap.h"

namespace Zelvor::Process {

// Shared by all parsers, so replacing it affects every one of them. If a handler returns, the code
// after the failed check carries on.
std::function<void(int)> OptionParser::exitHandler_ = [](int status) { std::exit(status); };

namespace {

// The last path component of argv[0], as a shell's basename gives it.
std::string ProgramName(const std::string& argv0)
{
    if (argv0.empty()) return argv0;
    const auto lastNonSlash = argv0.find_last_not_of('/');
    // Nothing but slashes means the root. Otherwise trailing slashes are cut first, so "/usr/bin/"
    // gives "bin".
    if (lastNonSlash == std::string::npos) return "/";
    const std::string trimmed = argv0.substr(0, lastNonSlash + 1);
    const auto slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    // A text shorter than the prefix compares unequal, so no separate length check is needed.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Moves the most recently declared option to the front of the list.
void MoveLastToFront(std::list<Option>& opts)
{
    // Splicing relinks the node without copying it, which keeps the pointers in the name maps
    // valid. The list must not be empty.
    opts.splice(opts.begin(), opts, std::prev(opts.end()));
}

}  // namespace

void OptionParser::set_usage(const std::string& text)
{
    static const std::string prefix = "usage: ";
    std::string lowered = text.substr(0, prefix.size());
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // format_usage puts "Usage: " in front again, so a leading one in any letter case is dropped:
    // "USAGE: %prog FILE" is kept as "%prog FILE".
    usage_ = lowered == prefix ? text.substr(prefix.size()) : text;
}

OptionParser& OptionParser::set_description(const std::string& text)
{
    description_ = text;
    return *this;
}

OptionParser& OptionParser::set_epilog(const std::string& text)
{
    epilog_ = text;
    return *this;
}

OptionParser& OptionParser::set_version(const std::string& text)
{
    version_ = text;
    return *this;
}

OptionParser& OptionParser::set_prog(const std::string& text)
{
    prog_ = text;
    return *this;
}

OptionParser& OptionParser::set_add_help_option(bool flag)
{
    addHelpOption_ = flag;
    return *this;
}

OptionParser& OptionParser::set_add_version_option(bool flag)
{
    addVersionOption_ = flag;
    return *this;
}

OptionParser& OptionParser::set_interspersed_args(bool flag)
{
    interspersedArgs_ = flag;
    return *this;
}

OptionParser& OptionParser::set_parser_default(const std::string& dest, const std::string& text)
{
    defaults_[dest] = text;
    return *this;
}

Option& OptionParser::add_option(const std::string& name)
{
    return add_option(std::vector<std::string>{name});
}

Option& OptionParser::add_option(const std::string& name1, const std::string& name2)
{
    return add_option(std::vector<std::string>{name1, name2});
}

Option& OptionParser::add_option(const std::string& name1, const std::string& name2, const std::string& name3)
{
    return add_option(std::vector<std::string>{name1, name2, name3});
}

Option& OptionParser::add_option(const std::vector<std::string>& names)
{
    Option& option = opts_.emplace_back();
    std::string firstShort;
    bool haveShort = false;
    for (const auto& name : names) {
        if (StartsWith(name, "--")) {
            const std::string longName = name.substr(2);
            // The first long name decides the destination, even when a short name comes before it:
            // "-f", "--flank-length" gives "flank_length".
            if (option.dest_.empty()) {
                option.dest_ = longName;
                std::replace(option.dest_.begin(), option.dest_.end(), '-', '_');
            }
            option.longNames_.insert(longName);
            // A name declared again leads to the newer option from here on.
            optMapLong_[longName] = &option;
        } else {
            // Throws std::out_of_range for an empty name.
            const std::string shortName = name.substr(1, 1);
            if (!haveShort) {
                firstShort = shortName;
                haveShort = true;
            }
            option.shortNames_.insert(shortName);
            optMapShort_[shortName] = &option;
        }
    }
    if (option.dest_.empty()) option.dest_ = firstShort;
    return option;
}

void OptionParser::add_option_group(const OptionGroup& group)
{
    // Only the names declared so far are entered, so an option added to the group after this call
    // is not found by the parser.
    for (const auto& option : group.opts_) {
        for (const auto& name : option.shortNames_) optMapShort_[name] = &option;
        for (const auto& name : option.longNames_) optMapLong_[name] = &option;
    }
    groups_.push_back(&group);
}

const Values& OptionParser::parse_args(int argc, const char* const* argv)
{
    // A name from set_prog wins over argv[0]. argc must be at least 1, or the range below would
    // begin past its end.
    if (prog_.empty()) prog_ = ProgramName(argv[0]);
    return parse_args(std::vector<std::string>(argv + 1, argv + argc));
}

const Values& OptionParser::parse_args(const std::vector<std::string>& args)
{
    remaining_.assign(args.begin(), args.end());

    // The version option exists only if a version text was set by now. Help is moved to the front
    // after it, so the listing starts with --help, then --version.
    if (addVersionOption_ && !version_.empty()) {
        add_option("--version").action("version").help("show program's version number and exit");
        MoveLastToFront(opts_);
    }
    if (addHelpOption_) {
        add_option("-h", "--help").action("help").help("show this help message and exit");
        MoveLastToFront(opts_);
    }

    // Must come before the loop, because storing a value goes through check_is_allowed. The
    // groups' destinations are entered in this parser's values_ as well.
    allow_options(*this);
    for (const auto* group : groups_) group->allow_options(*this);

    static const std::string emDash = "\xE2\x80\x94";
    static const std::string enDash = "\xE2\x80\x93";
    while (!remaining_.empty()) {
        // A copy, because the handlers remove the front element and go on using the text.
        const std::string arg = remaining_.front();
        // Dashes pasted from a document look like "--" but would silently
        // become positional arguments.
        if (StartsWith(arg, emDash) || StartsWith(arg, enDash))
            error("argument \"" + arg + "\" starts with em-dash or en-dash. Replace with hyphen(s) please.");

        if (arg == "--") {
            remaining_.pop_front();
            leftover_.splice(leftover_.end(), remaining_);
            break;
        } else if (StartsWith(arg, "--")) {
            handle_long_opt(arg.substr(2));
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" fails the size test and becomes a positional argument.
            handle_short_opt(arg.substr(1, 1), arg);
        } else {
            remaining_.pop_front();
            leftover_.push_back(arg);
            // With interspersed arguments off, the first positional one ends the options: "in.txt
            // -v" leaves both in leftover_.
            if (!interspersedArgs_) {
                leftover_.splice(leftover_.end(), remaining_);
                break;
            }
        }
    }

    std::list<std::string> missing;
    // The missing options of the parser and its groups are collected first, so that one run
    // reports them together.
    check_options(missing, *this);
    for (const auto* group : groups_) group->check_options(missing, *this);
    if (!missing.empty()) {
        for (const auto& name : missing) std::cerr << "Option --" << name << " is required" << std::endl;
        exit(1);
    }

    // Fills only what neither the command line nor an option's own default has set. It cannot
    // satisfy a required option, as that check has already run.
    for (const auto& [dest, text] : defaults_) {
        values_.valueMap_.try_emplace(dest, text);
    }
    return values_;
}

std::vector<std::string> OptionParser::get_args() const
{
    return {leftover_.begin(), leftover_.end()};
}

void OptionParser::error(const std::string& message) const
{
    const std::string usage = get_usage();
    if (!usage.empty()) std::cerr << usage << '\n';
    std::cerr << prog_ << ": error: " << message << std::endl;
    exit(2);
}

void OptionParser::exit(std::function<void(int)> handler)
{
    exitHandler_ = std::move(handler);
}

void OptionParser::exit(int status)
{
    // A replaced handler may end the process without flushing the streams, so it is done here.
    std::cout.flush();
    std::cerr.flush();
    exitHandler_(status);
}

const Option* OptionParser::lookup_long_opt(const std::string& text) const
{
    std::vector<std::string> matches;
    // The map is sorted, so the names starting with text lie side by side from lower_bound on.
    // "--verb" finds "verbose" if no other name starts that way.
    for (auto it = optMapLong_.lower_bound(text); it != optMapLong_.end() && StartsWith(it->first, text);
         ++it)
        matches.push_back(it->first);

    if (matches.empty()) {
        error("no such option: --" + text);
        return nullptr;
    }
    if (matches.size() > 1)
        error("ambiguous option: --" + text + " (" +
              join_wrapped(", ", matches.begin(), matches.end(), str_wrap("", "")) + "?)");
    return optMapLong_.at(matches.front());
}

const Option* OptionParser::lookup_short_opt(const std::string& name) const
{
    const auto it = optMapShort_.find(name);
    if (it == optMapShort_.end()) {
        error("no such option: -" + name);
        return nullptr;
    }
    return it->second;
}

void OptionParser::handle_long_opt(const std::string& text)
{
    remaining_.pop_front();
    // Only the first "=" splits, so "--define=a=b" has the value "a=b".
    const auto equals = text.find('=');
    const bool haveEquals = equals != std::string::npos;
    const std::string opt = haveEquals ? text.substr(0, equals) : text;
    std::string value = haveEquals ? text.substr(equals + 1) : std::string();

    const Option* option = lookup_long_opt(opt);
    if (option == nullptr) return;
    if (option->nargs_ == 1) {
        // The next argument is the value whatever it looks like, so that
        // "--flankLength -1" works.
        bool given = haveEquals;
        if (!haveEquals && !remaining_.empty()) {
            value = remaining_.front();
            remaining_.pop_front();
            given = true;
        }
        // An empty value passes only if it was really given and the option allows it; when no
        // argument is left, given stays false.
        if (value.empty() && !(given && option->emptyValueAllowed_))
            error("--" + opt + " option requires an argument");
    } else if (haveEquals) {
        // "--silent=no" would otherwise switch it on.
        error("--" + opt + " option does not take a value");
    }
    process_opt(*option, "--" + opt, value);
}

void OptionParser::handle_short_opt(const std::string& name, const std::string& arg)
{
    remaining_.pop_front();
    const Option* option = lookup_short_opt(name);
    if (option == nullptr) return;

    std::string value;
    if (option->nargs_ != 1) {
        // "-ab" is "-a" then "-b".
        if (arg.size() > 2) remaining_.push_front("-" + arg.substr(2));
    } else {
        // Text attached to the name is the value and leaves the next argument alone: "-n5" and "-n
        // 5" both give "5".
        value = arg.substr(2);
        if (value.empty()) {
            if (remaining_.empty()) {
                error("-" + name + " option requires an argument");
            } else {
                value = remaining_.front();
                remaining_.pop_front();
            }
        }
    }
    process_opt(*option, "-" + name, value);
}

void OptionParser::allow_options(OptionParser& parser) const
{
    // Called on a group, this fills the values of the parser passed in, since that parser does the
    // storing.
    for (const auto& option : opts_) parser.values_.allowed_.insert(option.dest_);
}

void OptionParser::check_options(std::list<std::string>& missing, OptionParser& parser) const
{
    Values& values = parser.values_;
    for (const auto& option : opts_) {
        const std::string& d = option.dest_;
        values.check_is_allowed(d);
        // Defaults must not replace a value that is already set, and such an option is not missing
        // either.
        if (values.is_set(d)) continue;
        if (option.required_) {
            missing.push_back(d);
        } else if (option.action_ == "append" || option.action_ == "append_const") {
            // Makes sure a list exists, though empty, when the option was not given; default_ is
            // not used for these actions.
            values.listMap_.try_emplace(d);
        } else if (!option.default_.empty()) {
            values.valueMap_[d] = option.default_;
        }
    }
}

}  // namespace Zelvor::Process
