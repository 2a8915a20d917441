/*
 * Cuts text into copied pieces in one forward scan.
 */
#include "bam/record/StringUtilities.h"

namespace Zelvor::BAM {

std::vector<std::string> Split(const std::string& text, const char delimiter)
{
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    // Ending once start reaches the size drops the trailing piece: "a,,b," gives a, an empty piece
    // and b.
    while (start < text.size()) {
        const auto end = text.find(delimiter, start);
        if (end == std::string::npos) {
            pieces.push_back(text.substr(start));
            break;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

}  // namespace Zelvor::BAM
