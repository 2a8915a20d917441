#pragma once

#include <string>

namespace Zelvor::BAM {

// One field of a SAM header line: a tab, the tag, ':' and the value. Neither
// part is checked; callers that take text from outside check it themselves.
std::string MakeSamTag(std::string tag, std::string value);

}  // namespace Zelvor::BAM
