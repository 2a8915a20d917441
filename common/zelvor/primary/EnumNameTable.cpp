#include "common/zelvor/primary/EnumNameTable.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace Zelvor::Primary {

void ParseEnumDeclaration(const std::string& declaration, std::map<int, std::string>& map)
{
    std::string text = declaration;
    std::replace(text.begin(), text.end(), '=', ' ');

    std::vector<std::string> pieces;
    std::istringstream lines(text);
    for (std::string piece; std::getline(lines, piece, ',');) pieces.push_back(piece);

    int value = 0;
    for (const auto& piece : pieces) {
        std::string name;
        std::string valueText;
        std::istringstream words(piece);
        words >> name >> valueText;
        if (!valueText.empty()) value = static_cast<int>(std::stol(valueText));
        if (name == "GAP") continue;
        map[value] = name;
        ++value;
    }
}

}  // namespace Zelvor::Primary
