#pragma once

#include <string>
#include <vector>

namespace Zelvor::BAM {

// Splits text at every delimiter the way repeated line reading does: an empty
// piece between adjacent delimiters (or before a leading one) is kept, a
// trailing delimiter adds no empty piece, and empty text gives no pieces.
std::vector<std::string> Split(const std::string& text, char delimiter);

}  // namespace Zelvor::BAM
