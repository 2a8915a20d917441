#include "postprimary/application/WhiteList.h"

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace {

[[noreturn]] void Fail(const std::string& message)
{
    throw std::invalid_argument{message};
}

// A leading integer as ConvertString2Int reads it, failing by exception.
int ToInt(const std::string& text)
{
    std::istringstream in(text);
    int value = 0;
    in >> value;
    if (in.fail()) Fail("Error converting " + text + " to integer");
    return value;
}

// Hands each item of the list to `add` as its first and last number, in the
// order written.
template <typename Add>
void ForEachItem(const std::string& text, Add add)
{
    for (const auto& token : SplitStringToArray(text, ',')) {
        const auto parts = SplitStringToArray(token, '-');
        if (parts.size() == 1) {
            const int number = ToInt(parts[0]);
            add(number, number);
        } else if (parts.size() == 2) {
            const int first = ToInt(parts[0]);
            const int last = ToInt(parts[1]);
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
    return OrExit([&text] { return ToInt(text); });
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
