/*
 * Builds the help, usage and version texts and prints them. OptionParser::format_help puts usage,
 * version and description first, then its own options, the groups and the epilog; each option
 * entry comes from Option::format_help, which sets the help text beside or below the names.
 * HelpWidth gives the line width and is asked again for each piece of text. The placeholders %prog
 * and %default are filled in while the text is built, so the stored texts keep them.
 */
#include <algorithm>
#include <cctype>

#include "common/process/OptionGroup.h"
#include "common/process/OptionParser.h"
#include "common/process/TextWrap.h"

namespace Zelvor::Process {

namespace {

// Compared with the whole usage text. get_usage then returns an empty text, so error and
// print_usage print no usage either.
const std::string suppressUsage = "SUPPRESSUSAGE";
// An option whose help is exactly this text is left out of the listing but is still parsed.
const std::string suppressHelp = "SUPPRESSHELP";

// Replaces every occurrence of pattern, resuming after each inserted text so
// that a replacement holding the pattern is not expanded again.
std::string ReplaceAll(std::string text, const std::string& pattern, const std::string& replacement)
{
    for (auto pos = text.find(pattern); pos != std::string::npos;
         pos = text.find(pattern, pos + replacement.size())) {
        text.replace(pos, pattern.size(), replacement);
    }
    return text;
}

// Where the help of an option entry begins; 3 * width is meant to wrap like
// the unsigned 32-bit arithmetic it is.
std::uint32_t HelpColumn(std::uint32_t width)
{
    // Three tenths of the width, at most 36: 80 columns give 24, while 120 and 200 both give 36.
    return std::min<std::uint32_t>(3u * width / 10u, 36u);
}

}  // namespace

std::string Option::format_option_help(unsigned indent) const
{
    std::string shortSuffix;
    std::string longSuffix;
    // Only an option that takes a value shows a placeholder. Without a metavar the type name
    // serves: "int" gives "-n INT, --num=INT".
    if (nargs_ == 1) {
        std::string placeholder = metavar_;
        if (placeholder.empty()) {
            placeholder = type_;
            std::transform(placeholder.begin(), placeholder.end(), placeholder.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        }
        shortSuffix = " " + placeholder;
        longSuffix = "=" + placeholder;
    }

    std::string flags(indent, ' ');
    if (!shortNames_.empty()) {
        flags += join_wrapped(", ", shortNames_.begin(), shortNames_.end(), str_wrap("-", shortSuffix));
        if (!longNames_.empty()) flags += ", ";
    }
    if (!longNames_.empty())
        flags += join_wrapped(", ", longNames_.begin(), longNames_.end(), str_wrap("--", longSuffix));
    return flags;
}

std::string Option::format_help(unsigned indent) const
{
    const std::string flags = format_option_help(indent);
    const std::uint32_t width = HelpWidth();
    const std::uint32_t column = HelpColumn(width);

    std::string entry = flags;
    bool indentFirst = false;
    // At least two blanks must separate names and help. With column 24, names of up to 22
    // characters share the line; longer ones send the help to the next line, where indentFirst
    // makes wrap_text indent the first line too.
    if (flags.size() + 1 < column) {
        entry.append(column - flags.size(), ' ');
        if (help_.empty()) entry += '\n';
    } else {
        entry += '\n';
        indentFirst = true;
    }
    if (!help_.empty()) {
        std::string defaultText = default_;
        if (defaultText.empty()) {
            // For a switch without a default, %default shows the opposite of what the switch
            // stores.
            if (action_ == "store_true") defaultText = "false";
            if (action_ == "store_false") defaultText = "true";
        }
        entry += wrap_text(ReplaceAll(help_, "%default", defaultText), column, width, indentFirst);
    }
    return entry;
}

std::string OptionParser::format_option_help(unsigned indent) const
{
    std::string text;
    for (const auto& option : opts_) {
        if (option.help_ != suppressHelp) text += option.format_help(indent);
    }
    return text;
}

std::string OptionParser::format_help() const
{
    std::string text;
    // get_usage already ends in a newline, so this one adds a blank line.
    if (usage_ != suppressUsage) text += get_usage() + '\n';
    text += "Version:" + get_version() + "\n\n";
    if (!description_.empty()) text += wrap_text(description_, 0, HelpWidth(), true) + '\n';
    text += "Options:\n" + format_option_help(2);
    for (const auto* group : groups_) {
        text += "\n  " + group->title() + ":\n";
        if (!group->group_description().empty())
            text += wrap_text(group->group_description(), 4, HelpWidth(), true) + '\n';
        // A group keeps its options in its own opts_, so the listing above does not hold them.
        text += group->format_option_help(4);
    }
    if (!epilog_.empty()) text += '\n' + wrap_text(epilog_, 0, HelpWidth(), true);
    return text;
}

std::string OptionParser::get_usage() const
{
    if (usage_ == suppressUsage) return "";
    return format_usage(ReplaceProg(usage_));
}

std::string OptionParser::format_usage(const std::string& text) const
{
    return "Usage: " + text + '\n';
}

std::string OptionParser::get_version() const
{
    return ReplaceProg(version_);
}

void OptionParser::print_help() const
{
    std::cout << format_help();
}

void OptionParser::print_usage(std::ostream& out) const
{
    const std::string usage = get_usage();
    if (!usage.empty()) out << usage << '\n';
}

void OptionParser::print_version(std::ostream& out) const
{
    out << get_version() << '\n';
}

std::string OptionParser::ReplaceProg(const std::string& text) const
{
    // prog_ is empty until set_prog or parse_args with argv fills it; text built before that has
    // nothing in place of %prog.
    return ReplaceAll(text, "%prog", prog_);
}

}  // namespace Zelvor::Process
