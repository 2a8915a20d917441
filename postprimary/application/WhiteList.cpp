#include "postprimary/application/WhiteList.h"

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>

namespace {

[[noreturn]] void Fail(const std::string& message)
{
    std::cerr << message << std::endl;
    std::exit(1);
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
    std::istringstream in(text);
    int value = 0;
    in >> value;
    if (in.fail()) Fail("Error converting " + text + " to integer");
    return value;
}

std::vector<int> ParseData(const std::string& text)
{
    std::vector<int> numbers;
    for (const auto& token : SplitStringToArray(text, ',')) {
        const auto parts = SplitStringToArray(token, '-');
        if (parts.size() == 1) {
            numbers.push_back(ConvertString2Int(parts[0]));
        } else if (parts.size() == 2) {
            const int first = ConvertString2Int(parts[0]);
            const int last = ConvertString2Int(parts[1]);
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
