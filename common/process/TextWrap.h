#pragma once

#include <cstdint>
#include <string>

namespace Zelvor::Process {

// Puts a fixed text before and after a string, e.g. quotes around a choice or
// dashes before an option name.
struct str_wrap
{
    str_wrap(std::string l, std::string r) : left(std::move(l)), right(std::move(r)) {}
    std::string operator()(const std::string& s) const { return left + s + right; }

    std::string left;
    std::string right;
};

// The help width: COLUMNS read as an unsigned number, 80 when unset or blank.
// Read afresh on every call so that each block of help follows the current value.
std::uint32_t HelpWidth();

// Breaks a text into lines at blanks, tabs and newlines so that, counting the
// indent, no line passes the width unless a single word alone is wider. Every
// line, the last one included, ends with a newline; lines after the first are
// always indented, the first only when indentFirst is set.
std::string wrap_text(const std::string& text, std::size_t indent, std::size_t width, bool indentFirst);

// The names in [first, last), each passed through wrap, joined by the separator.
template <typename Iterator>
std::string join_wrapped(const std::string& separator, Iterator first, Iterator last, const str_wrap& wrap)
{
    std::string out;
    for (Iterator it = first; it != last; ++it) {
        if (it != first) out += separator;
        out += wrap(*it);
    }
    return out;
}

}  // namespace Zelvor::Process
