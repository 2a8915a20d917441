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
    try {
        return ToInt(text);
    } catch (const std::invalid_argument& e) {
        std::cerr << e.what() << std::endl;
        std::exit(1);
    }
}

std::vector<int> ParseData(const std::string& text)
{
    try {
        return ParseWhiteList(text);
    } catch (const std::invalid_argument& e) {
        std::cerr << e.what() << std::endl;
        std::exit(1);
    }
}

std::vector<int> ParseWhiteList(const std::string& text)
{
    std::vector<int> numbers;
    for (const auto& token : SplitStringToArray(text, ',')) {
        const auto parts = SplitStringToArray(token, '-');
        if (parts.size() == 1) {
            numbers.push_back(ToInt(parts[0]));
        } else if (parts.size() == 2) {
            const int first = ToInt(parts[0]);
            const int last = ToInt(parts[1]);
            // A reversed range would expand to nothing, and an empty list
            // means no white list at all: every ZMW would be processed.
            if (first > last) Fail("Error parsing token " + token);
            // Counted in 64 bits so that a range ending at the largest int stops there.
            for (std::int64_t n = first; n <= last; ++n) numbers.push_back(static_cast<int>(n));
        } else {
            Fail("Error parsing token " + token);
        }
    }
    return numbers;
}
