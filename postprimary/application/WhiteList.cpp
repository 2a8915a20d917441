#include "postprimary/application/WhiteList.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

[[noreturn]] void Fail(const std::string& message)
{
    throw std::invalid_argument{message};
}

bool IsBlank(const std::string& text)
{
    return text.find_first_not_of(" \t\n\v\f\r") == std::string::npos;
}

// Only blanks may follow the number.
bool RestIsBlank(std::istream& in)
{
    char c = 0;
    while (in.get(c))
        if (!std::isspace(static_cast<unsigned char>(c))) return false;
    return true;
}

// The integer a text holds, failing by exception. The whole text must be the
// number (blanks around it aside): "1e3" or "0x10" read up to their first
// letter would select hole 1 or 0, not the ZMW the user meant. `entry` is
// the list entry the text comes from, named in the message when the text is
// only a part of it.
int ToInt(const std::string& text, const std::string& entry)
{
    std::istringstream in(text);
    int value = 0;
    in >> value;
    if (!in.fail() && RestIsBlank(in)) return value;
    if (IsBlank(text) && text != entry) {
        // "-5": the minus reads as a range whose first number is missing.
        Fail("Error converting an empty text to integer in entry " + entry +
             " (hole numbers are written without a sign, and a range needs a number on each side of '-')");
    }
    if (text != entry) Fail("Error converting " + text + " to integer in entry " + entry);
    Fail("Error converting " + text + " to integer");
}

// Hands each item of the list to `add` as its first and last number, in the
// order written.
template <typename Add>
void ForEachItem(const std::string& text, Add add)
{
    size_t number = 0;
    for (const auto& token : SplitStringToArray(text, ',')) {
        ++number;
        if (IsBlank(token)) {
            Fail("Error parsing token (an empty entry, number " + std::to_string(number) +
                 " in the list: two commas in a row, or a comma first)");
        }
        const auto parts = SplitStringToArray(token, '-');
        if (parts.size() == 1) {
            const int value = ToInt(parts[0], token);
            add(value, value);
        } else if (parts.size() == 2) {
            const int first = ToInt(parts[0], token);
            const int last = ToInt(parts[1], token);
            // A reversed range would give nothing, and an empty list means no
            // white list at all: every ZMW would be processed.
            if (first > last) Fail("Error parsing token " + token);
            add(first, last);
        } else {
            Fail("Error parsing token " + token);
        }
    }
}

// A malformed list ends the process before any run starts.
template <typename Parse>
auto OrExit(Parse parse)
{
    try {
        return parse();
    } catch (const std::invalid_argument& e) {
        std::cerr << e.what() << std::endl;
        std::exit(1);
    }
}

}  // namespace

std::vector<std::string> SplitStringToArray(const std::string& text, char delimiter)
{
    std::vector<std::string> pieces;
    std::istringstream in(text);
    std::string piece;
    while (std::getline(in, piece, delimiter)) pieces.push_back(piece);
    return pieces;
}

int ConvertString2Int(const std::string& text)
{
    return OrExit([&text] { return ToInt(text, text); });
}

std::vector<int> ParseData(const std::string& text)
{
    return OrExit([&text] { return ParseWhiteList(text); });
}

std::vector<int> ParseWhiteList(const std::string& text)
{
    std::vector<int> numbers;
    ForEachItem(text, [&numbers](const int first, const int last) {
        // Counted in 64 bits so that a range ending at the largest int stops there.
        for (std::int64_t n = first; n <= last; ++n) numbers.push_back(static_cast<int>(n));
    });
    return numbers;
}

Zelvor::BAM::HoleNumberRanges ParseDataRanges(const std::string& text)
{
    return OrExit([&text] { return ParseWhiteListRanges(text); });
}

Zelvor::BAM::HoleNumberRanges ParseWhiteListRanges(const std::string& text)
{
    Zelvor::BAM::HoleNumberRanges ranges;
    ForEachItem(text, [&ranges](const int first, const int last) { ranges.Add(first, last); });
    return ranges;
}
